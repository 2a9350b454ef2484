/*
 * Runs UserName and UserDataFolder against tables of environment values, with an absent optional
 * standing for an unset variable. The EnvVar objects live for one loop pass and must be built
 * before the call, since the result is expected to follow the environment at that moment.
 */
#include "platform/user.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "testing/scratch_dir.h"

namespace tolvo::platform {
namespace {

using testing::EnvVar;

TEST(UserName, FallsBackWhenEmptyOrUnset) {
  struct Case {
    std::optional<std::string> user;
    std::string want;
  } cases[] = {
      {"alice", "alice"},
      {"", "local-reviewer"},
      {std::nullopt, "local-reviewer"},
  };
  for (const auto& c : cases) {
    EnvVar user("USER", c.user);
    EXPECT_EQ(UserName(), c.want) << c.user.value_or("<unset>");
  }
}

TEST(UserDataFolder, PrefersAbsoluteXdgThenHome) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string want;  // empty: the unavailable error
  } cases[] = {
      {"/x/data", "/h", "/x/data/Tolvo-v5/Desktop"},
      {std::nullopt, "/h", "/h/.local/share/Tolvo-v5/Desktop"},
      {"", "/h", "/h/.local/share/Tolvo-v5/Desktop"},
      {"relative/data", "/h", "/h/.local/share/Tolvo-v5/Desktop"},
      {"relative/data", "relative/home", ""},
      {std::nullopt, std::nullopt, ""},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    EnvVar xdg("XDG_DATA_HOME", c.xdg);
    EnvVar home("HOME", c.home);
    auto got = UserDataFolder();
    SCOPED_TRACE(c.xdg.value_or("<unset>") + " / " + c.home.value_or("<unset>"));
    // An empty want cannot be a real folder, so it marks the error case: with "relative/data" and
    // "relative/home" neither value is absolute, and nothing is left to build a path from.
    if (c.want.empty()) {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().message(), "Windows local application data folder is unavailable");
    } else {
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_EQ(got->string(), c.want);
    }
  }
}

}  // namespace
}  // namespace tolvo::platform
