/*
 * Formats a time, cut to whole seconds, in the machine's zone.
 */
#include "platform/local_time.h"

#include <ctime>

namespace tolvo::platform {

std::string FormatLocal(Time t, const char* pattern) {
  const std::time_t secs = static_cast<std::time_t>(
      std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
  std::tm tm{};
  localtime_r(&secs, &tm);
  char buf[128];
  // A result over 127 characters gives 0, hence an empty string.
  size_t n = std::strftime(buf, sizeof buf, pattern, &tm);
  return std::string(buf, n);
}

}  // namespace tolvo::platform
