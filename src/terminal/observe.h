// ObserveScreen: capture the screen of a PCOMM host session through a child
// PowerShell and classify it. Nothing is ever typed into the session.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/result.h"
#include "terminal/observation.h"

namespace tolvo::terminal {

// A hung PowerShell or automation object is killed after this long; with two
// executables to try, one check ends within about twice this.
inline constexpr std::chrono::milliseconds kCaptureTimeout{10000};

// SessionLetter trims the text and upper-cases it; anything but one letter
// A to Z is "use a single PCOMM session letter".
Result<std::string> SessionLetter(std::string_view session);

// The two PowerShell executables in the order they are tried: the 32-bit one
// (SysWOW64) first, then the native one (System32). Empty when systemRoot is.
std::vector<std::string> PowerShellCandidates(std::string_view systemRoot);

// ObserveScreen runs the capture script for the session under the SystemRoot
// of this process's environment and classifies the screen for the lane. On a
// capture failure the observation holds only the state UNKNOWN. Each attempt
// gets `attemptTimeout`, shortened by the caller's context.
ScreenCheck ObserveScreen(const Context& ctx, std::string_view session, std::string_view lane,
                          std::chrono::milliseconds attemptTimeout = kCaptureTimeout);

}  // namespace tolvo::terminal
