/*
 * Derives the user's name and data folder from environment variables, with unset and empty treated
 * alike.
 */
#include "platform/user.h"

#include <cstdlib>

namespace tolvo::platform {
namespace {

std::string_view env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string_view(v) : std::string_view();
}

}  // namespace

std::string UserName() {
  std::string_view name = env("USER");
  return std::string(name.empty() ? kDefaultUserName : name);
}

Result<std::filesystem::path> UserDataFolder() {
  std::filesystem::path xdg(env("XDG_DATA_HOME"));
  // A relative value is ignored, not resolved: XDG_DATA_HOME=data with HOME=/home/u gives
  // /home/u/.local/share/Tolvo-v5/Desktop.
  if (!xdg.empty() && xdg.is_absolute()) return xdg / "Tolvo-v5" / "Desktop";
  std::filesystem::path home(env("HOME"));
  if (!home.empty() && home.is_absolute()) {
    return home / ".local" / "share" / "Tolvo-v5" / "Desktop";
  }
  return Fail(std::string(kDataFolderUnavailable));
}

}  // namespace tolvo::platform
