/*
 * Turns errno values into the program's own errors, naming the operation and path.
 */
#include "platform/posix/sys_error.h"

#include <cerrno>
#include <system_error>

#include "base/strings.h"
#include "base/utf8.h"

namespace tolvo::platform::posix {

// Only a lone leading capital is lowered: "No such file" becomes "no such file", while a text
// opening with two capitals keeps both.
std::string errnoText(int err) {
  std::string text = std::error_code(err, std::generic_category()).message();
  // Messages in this system are lower case; the C library capitalises.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z' &&
      !(text.size() > 1 && text[1] >= 'A' && text[1] <= 'Z')) {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

Error sysError(std::string_view op, const std::filesystem::path& path, int err) {
  std::string message = Str(op, " ", path.string(), ": ", errnoText(err));
  // ENOENT alone carries a kind; other codes, ENOTDIR included, get a null one.
  return Error(std::move(message), err == ENOENT ? &kNotExist : nullptr);
}

bool hasNul(const std::filesystem::path& path) {
  return path.native().find('\0') != std::string::npos;
}

Error invalidPath(std::string_view op, const std::filesystem::path& path) {
  // No system call has failed here, so EINVAL is supplied.
  return sysError(op, path, EINVAL);
}

}  // namespace tolvo::platform::posix
