// Errors of system calls, worded like "open <path>: no such file or directory".
// Private to the POSIX implementation.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tolvo::platform::posix {

// errnoText is the lower-case description of an errno value.
std::string errnoText(int err);
// sysError builds "<op> <path>: <description>", of kind kNotExist for ENOENT.
Error sysError(std::string_view op, const std::filesystem::path& path, int err);
// hasNul reports a path the system would silently cut short at a NUL.
bool hasNul(const std::filesystem::path& path);
// invalidPath is the error for such a path.
Error invalidPath(std::string_view op, const std::filesystem::path& path);

}  // namespace tolvo::platform::posix
