/*
 * Checks the helpers that shorten and pad text, format mail dates and choose the window scale,
 * each with fixed input and without opening a window. Lengths count characters, not bytes, so that
 * columns line up with accented letters. Only the date test changes shared state, the process's
 * time zone, and it restores that before it ends.
 */
#include "desktop/text_format.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "desktop/desktop.h"
#include "desktop/window.h"

namespace tolvo::desktop {
namespace {

TEST(ShortTest, CollapsesTrimsAndCuts) {
  struct Case {
    std::string in;
    int n;
    std::string want;
  } cases[] = {
      {"a   b", 10, "a b"},
      {"  a\t\r\nb  ", 10, "a b"},
      {"abcdefghijklmnopqrstuvwxyz0123", 14, "abcdefghijklm\u2026"},
      {"abcdefghijklmn", 14, "abcdefghijklmn"},
      // Characters, not bytes: five two-byte letters fit in five.
      {"\u00e4\u00e4\u00e4\u00e4\u00e4", 5, "\u00e4\u00e4\u00e4\u00e4\u00e4"},
      {"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4", 5, "\u00e4\u00e4\u00e4\u00e4\u2026"},
      {"", 5, ""},
      {"   ", 5, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Short(c.in, c.n), c.want);
    // The ellipsis counts towards the limit: 30 characters cut to 14 give 13 letters and the
    // ellipsis.
    EXPECT_LE(CharCount(Short(c.in, c.n)), c.n);
  }
}

TEST(PadRightTest, CountsCharacters) {
  EXPECT_EQ(PadRight("ab", 4), "ab  ");
  EXPECT_EQ(PadRight("\u00e4b", 4), "\u00e4b  ");
  EXPECT_EQ(PadRight("abcdef", 4), "abcdef");
}

TEST(MailDateTest, MillisecondsInLocalTimeOtherTextUnchanged) {
  const char* old = std::getenv("TZ");
  // Copied at once, because setenv may invalidate the pointer from getenv.
  std::string saved = old ? old : "";
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(MailDate("1762351380000"), "05 Nov 2025 14:03");
  EXPECT_EQ(MailDate("12345"), "12345");
  EXPECT_EQ(MailDate("100000000000"), "100000000000");
  EXPECT_EQ(MailDate("Wed, 5 Nov"), "Wed, 5 Nov");
  EXPECT_EQ(MailDate("-1762351380000"), "-1762351380000");
  EXPECT_EQ(MailDate(""), "");
  EXPECT_EQ(MailDate("99999999999999999"), "99999999999999999");
  if (old) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(ScaleTest, CappedAndFloored) {
  EXPECT_DOUBLE_EQ(ScaleFor({0, 0, 1920, 1040}), 1.25);
  EXPECT_DOUBLE_EQ(ScaleFor({0, 0, 1280, 720}), (720.0 - 65) / 724);
  // Height alone would give (480 - 65) / 724, about 0.57, so the width is what pushes this one to
  // the floor.
  EXPECT_DOUBLE_EQ(ScaleFor({0, 0, 640, 480}), 0.55);
  EXPECT_DOUBLE_EQ(ScaleFor({100, 50, 100 + 1182, 50 + 789}), 1.0);
}

}  // namespace
}  // namespace tolvo::desktop
