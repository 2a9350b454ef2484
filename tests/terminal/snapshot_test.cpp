#include "terminal/snapshot.h"

#include <gtest/gtest.h>

#include <string>

namespace tolvo::terminal {
namespace {

TEST(DecodeSnapshotTest, AcceptedForms) {
  auto s = DecodeSnapshot(
      " \r\n\t{\"ROWS\":[\"  RK417P  "
      "\",\"\"],\"CursorRow\":3,\"cursorcol\":17,\"inputInhibited\":true,"
      "\"InhibitReason\":-1,\"windowBlocked\":true,\"extra\":{\"nested\":[1,2]},\"more\":null}"
      "\r\n");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->Rows, (std::vector<std::string>{"  RK417P  ", ""}));
  EXPECT_EQ(s->CursorRow, 3);
  EXPECT_EQ(s->CursorCol, 17);
  EXPECT_TRUE(s->InputInhibited);
  EXPECT_EQ(s->InhibitReason, -1);
  EXPECT_TRUE(s->WindowBlocked);

  // Code-page bytes of letters outside ASCII (as Windows PowerShell writes
  // them to a pipe) do not make the screen unreadable.
  s = DecodeSnapshot("{\"rows\":[\"M\x84\x84r\xe4\", \"ok \xc3\xa4\"]}");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_EQ(s->Rows,
            (std::vector<std::string>{"M\xef\xbf\xbd\xef\xbf\xbdr\xef\xbf\xbd", "ok \xc3\xa4"}));

  // Missing members and nulls leave the zero values.
  s = DecodeSnapshot(R"({"rows":null,"windowBlocked":null})");
  ASSERT_TRUE(s) << s.error().message();
  EXPECT_TRUE(s->Rows.empty());
  EXPECT_FALSE(s->WindowBlocked);
  EXPECT_EQ(s->InhibitReason, 0);
}

TEST(DecodeSnapshotTest, RefusedForms) {
  const std::string good = R"({"rows":["a"],"cursorRow":1,"cursorCol":1})";
  const std::string cases[] = {
      "",
      "   \n",
      "garbage",
      "WARNING: profile loaded\n" + good,
      good + "\nextra",
      good + good,
      "[]",
      "\"rows\"",
      "null",
      R"({"rows":"one row"})",
      R"({"rows":[1,2]})",
      R"({"cursorRow":1.5})",
      R"({"cursorRow":"1"})",
      R"({"inputInhibited":"true"})",
      R"({"inhibitReason":true})",
      R"({"windowBlocked":1})",
      // A byte that is not UTF-8 is still not JSON outside a text.
      "{\"rows\":[\"a\"]\xff}",
      R"({"rows":["a"],)",
      std::string(kSnapshotLimit + 1, ' ') + good,
  };
  for (const auto& text : cases) {
    auto s = DecodeSnapshot(text);
    ASSERT_FALSE(s) << text.substr(0, 80);
    EXPECT_EQ(s.error().message(), "unreadable PCOMM screen snapshot") << text.substr(0, 80);
  }
}

}  // namespace
}  // namespace tolvo::terminal
