// RFC 3339 time stamps in UTC.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tolvo {

using Time = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

// FormatRFC3339 writes UTC with up to nine fraction digits, trailing zeros
// removed, no point when the fraction is zero, and "Z":
// "2026-11-03T08:15:00.5Z".
std::string FormatRFC3339(Time t);
// ParseRFC3339 reads "YYYY-MM-DDTHH:MM:SS[.fraction](Z|+hh:mm|-hh:mm)".
Result<Time> ParseRFC3339(std::string_view s);
// Now is the system clock.
Time Now();

}  // namespace tolvo
