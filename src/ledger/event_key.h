// The identity of a billing event (the event key) and the hash that binds
// the values posted for it (the payload hash). Pure functions.
//
// The file format: docs/formats.md, "Preview document".
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tolvo::ledger {

// The channel word of every key this system makes.
inline constexpr std::string_view kChannel = "SIMULATED";
// The key format version, first element of every key.
inline constexpr std::string_view kKeyVersion = "1";

// envForLane: the lane trimmed and upper-cased; "TEST" and "FINAL" stand for
// themselves, anything else (empty included) is "DEMO".
std::string envForLane(std::string_view lane);

// ComputeEventKeyWithContext is the compact JSON array
// ["1",channel,env,account,service,meter,period,event]. Any empty argument
// fails; arguments are used exactly as given.
Result<std::string> ComputeEventKeyWithContext(std::string_view channel, std::string_view env,
                                               std::string_view account, std::string_view service,
                                               std::string_view meter, std::string_view period,
                                               std::string_view event);

// ComputeEventKeyForLane: ComputeEventKeyWithContext(kChannel, envForLane(lane), ...).
Result<std::string> ComputeEventKeyForLane(std::string_view lane, std::string_view account,
                                           std::string_view service, std::string_view meter,
                                           std::string_view period, std::string_view event);

// ComputePayloadHash: SHA-256, as 64 lower-case hex characters, of the
// compact JSON array [eventKey,reading,reason,reviewNote].
std::string ComputePayloadHash(std::string_view eventKey, std::string_view reading,
                               std::string_view reason, std::string_view reviewNote);

}  // namespace tolvo::ledger
