// The read-workbook document writer against the shared JSON encoder: the
// same bytes for every kind of text, however the pieces fall.
#include "tools/sheets_json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sheets_document.h"

namespace tolvo::tools {
namespace {

using xlsx::testing::EncodedSheets;

std::string written(const std::vector<xlsx::Sheet>& sheets, size_t* pieces = nullptr) {
  std::string out;
  size_t n = 0;
  EXPECT_TRUE(WriteSheetsJSON(sheets, [&](std::string_view piece) {
    out.append(piece);
    ++n;
    return true;
  }));
  if (pieces) *pieces = n;
  return out;
}

TEST(SheetsJSON, SameBytesAsTheSharedEncoder) {
  // Texts around the sizes where the writer changes its way: a 16-byte
  // block, the direct-write limit, and the buffer itself; each plain, with
  // a byte to escape, and with a byte to check or replace at either end.
  std::vector<std::string> texts = {"",
                                    "a",
                                    "ACCT-1",
                                    "\"",
                                    "\\",
                                    "a\"b\\c",
                                    "<",
                                    "x>",
                                    "&amp;",
                                    "\t\n\r\x01\x1f",
                                    "\x7f",
                                    "\xc3\xa4",
                                    "\xe2\x80\xa8 \xe2\x80\xa9",
                                    "\xff",
                                    "\xc3",
                                    "bad \xed\xa0\x80 surrogate",
                                    "\xef\xbf\xbd"};
  for (size_t n : {15, 16, 17, 31, 32, 33, 1023, 1024, 1025, 70000, 140000}) {
    texts.push_back(std::string(n, 'p'));
    texts.push_back(std::string(n - 1, 'q') + "\"");
    texts.push_back(std::string("\"").append(n - 1, 'q'));
    texts.push_back(std::string(n - 1, 'r') + "<");
    texts.push_back(std::string("\x80").append(n - 1, 'r'));
    texts.push_back(std::string(n, '"'));
  }
  for (const std::string& t : texts) {
    const std::vector<xlsx::Sheet> sheets = {
        {t, {{1, {t}, {}}, {2, {"", t, t}, {t}}, {7, {}, {t, "w"}}}}, {"Empty", {}}};
    EXPECT_EQ(written(sheets), EncodedSheets(sheets)) << "text of " << t.size() << " bytes";
  }
  EXPECT_EQ(written({}), EncodedSheets({}));
}

TEST(SheetsJSON, ManyRowsGoOutInPieces) {
  std::vector<xlsx::Sheet> sheets(3);
  for (size_t s = 0; s < sheets.size(); ++s) {
    sheets[s].Name = "Sheet " + std::to_string(s);
    for (int64_t i = 1; i <= 20000; ++i) {
      sheets[s].Rows.push_back(
          {i,
           {std::to_string(100000 + i), "WATER", "M-" + std::to_string(i),
            i % 7 == 0 ? "quote \" here" : "routine"},
           i % 11 == 0 ? std::vector<std::string>{"A1: hidden"} : std::vector<std::string>{}});
    }
  }
  size_t pieces = 0;
  EXPECT_EQ(written(sheets, &pieces), EncodedSheets(sheets));
  EXPECT_GT(pieces, 10u);
}

TEST(SheetsJSON, StopsWhenTheSinkRefuses) {
  // Rows larger than the writer's buffer, so it also hands pieces over in
  // the middle of a row.
  std::vector<xlsx::Sheet> sheets(1);
  for (int64_t i = 1; i <= 50; ++i) {
    sheets[0].Rows.push_back({i, std::vector<std::string>(20, std::string(2000, '<')), {}});
  }
  for (int refuseAt : {1, 2, 5}) {
    int calls = 0;
    EXPECT_FALSE(WriteSheetsJSON(sheets, [&](std::string_view) { return ++calls < refuseAt; }));
    EXPECT_EQ(calls, refuseAt) << "no piece after the refused one";
  }
}

}  // namespace
}  // namespace tolvo::tools
