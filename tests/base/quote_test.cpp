#include "base/quote.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

TEST(Quote, EscapesAsMessagesShowThem) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", "\"plain\""},
      {"", "\"\""},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1b\x7f", 3), R"("\x00\x1b\x7f")"},
      {"\xff"
       "ok\xc3",
       R"("\xffok\xc3")"},                      // invalid UTF-8 bytes, one by one
      {"\xc2\xa0", R"("\u00a0")"},              // no-break space is not printable
      {"\xe2\x80\x8b", R"("\u200b")"},          // zero width space (format)
      {"\xc2\x85", R"("\u0085")"},              // C1 control
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},  // tag character above U+FFFF
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},  // an encoded surrogate is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(Quote(c.in), c.want) << c.want;
}

}  // namespace
}  // namespace tolvo
