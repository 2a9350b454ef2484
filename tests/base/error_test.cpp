#include "base/error.h"

#include <gtest/gtest.h>

#include "base/result.h"
#include "base/utf8.h"

namespace tolvo {
namespace {

TEST(Error, WrapKeepsCauseAndKind) {
  Error missing("open state.json: no such file or directory", &kNotExist);
  Error wrapped = Wrap("corrupt state file", Wrap("load", missing));
  EXPECT_EQ(wrapped.message(), "corrupt state file: load: open state.json: no such file or directory");
  EXPECT_TRUE(IsNotExist(wrapped));
  EXPECT_FALSE(Is(wrapped, kCanceled));
  EXPECT_FALSE(IsNotExist(Error("open state.json: no such file or directory")));
  Status st = Fail(wrapped);
  EXPECT_FALSE(st.has_value());
  EXPECT_EQ(st.error().cause()->cause()->message(), missing.message());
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
