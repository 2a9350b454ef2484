// The user: name and per-user data folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tolvo::platform {

inline constexpr std::string_view kDefaultUserName = "local-reviewer";
inline constexpr std::string_view kDataFolderUnavailable =
    "Windows local application data folder is unavailable";

// UserName is the login name (USERNAME on Windows, USER on POSIX), or
// "local-reviewer" when it is empty or unset.
std::string UserName();

// UserDataFolder is where the desktop keeps its data: on POSIX
// $XDG_DATA_HOME/Tolvo-v5/Desktop, else $HOME/.local/share/Tolvo-v5/Desktop
// (LOCALAPPDATA\Tolvo-v5\Desktop on Windows). Neither set to an absolute
// path: "Windows local application data folder is unavailable". The folder is
// not created here.
Result<std::filesystem::path> UserDataFolder();

}  // namespace tolvo::platform
