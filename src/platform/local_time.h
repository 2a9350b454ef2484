// The machine's local time zone.
#pragma once

#include "base/timestamp.h"

namespace tolvo::platform {

// FormatLocal writes the time in the local time zone with a strftime pattern.
std::string FormatLocal(Time t, const char* pattern);

}  // namespace tolvo::platform
