#include "platform/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/strings.h"

namespace tolvo::platform {

// POSIX streams have no text mode and no console encoding: nothing to change.
void UseBinaryStandardStreams() {}

Result<bool> WriteIfConsole(StandardStream, std::string_view) { return false; }

Status WriteStandardError(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail(Str("write standard error: ", std::strerror(n < 0 ? errno : EIO)));
    text.remove_prefix(static_cast<size_t>(n));
  }
  return OK();
}

}  // namespace tolvo::platform
