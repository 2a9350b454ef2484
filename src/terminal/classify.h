// Screen classification: which billing-host screen a capture shows, and
// whether its layout is one verified against evidence. Nothing here talks to
// the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "terminal/observation.h"

namespace tolvo::terminal {

// The host program each lane expects: "TEST" -> "RK417P", "FINAL" -> "RK482P";
// empty for any other lane.
std::string_view ExpectedProgram(std::string_view lane);

// Classify finds the one program id in the title (rows 1 and 2 joined by a
// line feed) and checks it against the lane's program.
Result<std::string> Classify(std::string_view title, std::string_view lane);

// ClassifyScreen names the state of a captured screen for the lane. The
// cursor position is carried by captures but decides nothing, so it is not
// taken here.
ScreenCheck ClassifyScreen(const std::vector<std::string>& rows, bool inputInhibited,
                           int64_t inhibitReason, bool windowBlocked, std::string_view lane);

}  // namespace tolvo::terminal
