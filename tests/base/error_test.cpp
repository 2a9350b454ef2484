#include "base/error.h"

#include <gtest/gtest.h>

#include "base/result.h"
#include "base/utf8.h"

namespace tolvo {
namespace {

TEST(Error, WrapKeepsCauseAndKind) {
  Error missing("open state.json: no such file or directory", &kNotExist);
  Error wrapped = Wrap("corrupt state file", Wrap("load", missing));
  EXPECT_EQ(wrapped.message(),
            "corrupt state file: load: open state.json: no such file or directory");
  EXPECT_TRUE(IsNotExist(wrapped));
  EXPECT_FALSE(Is(wrapped, kCanceled));
  EXPECT_FALSE(IsNotExist(Error("open state.json: no such file or directory")));
  Status st = Fail(wrapped);
  EXPECT_FALSE(st.has_value());
  EXPECT_EQ(st.error().cause()->cause()->message(), missing.message());
}

// Every code point up to the last listed one: exactly the listed characters
// are white space (U+180E, U+200B and U+FEFF, once or sometimes called
// spaces, are not).
TEST(WhiteSpace, IsExactlyTheListedCharacters) {
  auto listed = [](char32_t r) {
    return (r >= 0x09 && r <= 0x0D) || r == 0x20 || r == 0x85 || r == 0xA0 || r == 0x1680 ||
           (r >= 0x2000 && r <= 0x200A) || r == 0x2028 || r == 0x2029 || r == 0x202F ||
           r == 0x205F || r == 0x3000;
  };
  for (char32_t r = 0; r <= 0x3000; ++r) {
    EXPECT_EQ(IsSpace(r), listed(r)) << std::hex << uint32_t(r);
  }
  for (char32_t r : {0x180E, 0x200B, 0xFEFF, 0x10FFFF}) {
    EXPECT_FALSE(IsSpace(r)) << std::hex << uint32_t(r);
  }
}

TEST(WhiteSpace, TrimsUnicodeSpaceOnly) {
  EXPECT_EQ(TrimSpace("\xc2\xa0\t a b\xe3\x80\x80\xe2\x80\xa9 "), "a b");
  EXPECT_EQ(TrimSpace("\xe2\x80\x8bx"), "\xe2\x80\x8bx");  // U+200B is not white space
  EXPECT_EQ(TrimSpace("   "), "");
  EXPECT_TRUE(HasEdgeSpace("x\xe2\x80\x8a"));
  EXPECT_FALSE(HasEdgeSpace("x y"));
  EXPECT_FALSE(HasEdgeSpace(""));
}

}  // namespace
}  // namespace tolvo
