/*
 * Checks two values derived from the Windows environment: the user's name and the program's data
 * folder. Each case sets one variable through WideEnvVar, calls the function and compares the
 * result. An unset or empty variable gives a fixed name in the first test but an error in the
 * second.
 */
#include "platform/user.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "scratch.h"

namespace tolvo::platform {
namespace {

using testing::WideEnvVar;

TEST(UserName, ComesFromUsernameWithFallback) {
  struct Case {
    std::optional<std::wstring> user;
    std::string want;
  } cases[] = {
      {L"alice", "alice"},
      {L"J\u00f6rg M\u00fcller", "J\xc3\xb6rg M\xc3\xbcller"},  // outside ASCII, kept whole
      {L"", "local-reviewer"},
      {std::nullopt, "local-reviewer"},
  };
  for (const auto& c : cases) {
    // Restored at the end of each pass, so no case sees the value of the one before.
    WideEnvVar user(L"USERNAME", c.user);
    EXPECT_EQ(UserName(), c.want) << c.want;
  }
}

TEST(UserDataFolder, NeedsAnAbsoluteLocalAppData) {
  struct Case {
    std::optional<std::wstring> local;
    std::wstring want;  // empty: the unavailable error
  } cases[] = {
      {L"C:\\Users\\alice\\AppData\\Local", L"C:\\Users\\alice\\AppData\\Local\\Tolvo-v5\\Desktop"},
      {L"\\\\server\\share\\alice", L"\\\\server\\share\\alice\\Tolvo-v5\\Desktop"},
      // Names inside and outside Windows-1252 arrive whole, not in the ANSI code page.
      {L"C:\\Users\\J\u00fcrgen\\\u0141\u00f3d\u017a\\\u691c\u91dd",
       L"C:\\Users\\J\u00fcrgen\\\u0141\u00f3d\u017a\\\u691c\u91dd\\Tolvo-v5\\Desktop"},
      {L"relative\\data", L""},
      {L"C:relative", L""},  // relative to the current folder of drive C
      {L"", L""},
      {std::nullopt, L""},
  };
  for (const auto& c : cases) {
    WideEnvVar local(L"LOCALAPPDATA", c.local);
    SCOPED_TRACE(std::filesystem::path(c.local.value_or(L"<unset>")).string());
    auto got = UserDataFolder();
    // An empty want can mark the error because every successful case ends in Tolvo-v5\Desktop.
    if (c.want.empty()) {
      ASSERT_FALSE(got) << got->string();
      EXPECT_EQ(got.error().message(), "Windows local application data folder is unavailable");
    } else {
      ASSERT_TRUE(got) << got.error().message();
      // Comparing the native UTF-16 text keeps code page conversion out of the check.
      EXPECT_EQ(got->native(), c.want);
    }
  }
}

}  // namespace
}  // namespace tolvo::platform
