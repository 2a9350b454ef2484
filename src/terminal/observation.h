// Observation: what the screen check concluded about one host screen.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tolvo::terminal {

// Only the four states between the blocked ones and UNKNOWN are verified
// against evidence; everything else blocks live entry.
enum class ScreenState {
  BlockedInputInhibited,
  BlockedModalOrWindow,
  F7MeterPrompt,
  EditLoaded,
  LookupError,
  LookupReady,
  Unknown,
};

// The state's text: "BLOCKED_INPUT_INHIBITED", ..., "UNKNOWN".
std::string_view StateName(ScreenState state);

struct Observation {
  std::string Program;
  ScreenState State = ScreenState::Unknown;
  bool EvidenceVerified = false;
  std::string EvidenceSource;
  std::string StatusMessage;
  std::string ServiceType;
  std::string MeterNumber;
  std::string AccountNumber;
  std::string NewReading;
  std::string Reason;
  std::string LookupMonth;
  std::string Summary;
};

// The serialised form: "program", "state", "evidenceVerified", then the texts
// left out when empty, then "summary".
json::Value ToJSON(const Observation& obs);

// A check's answer: the observation is always filled for display; Err carries
// every outcome that is not a verified screen.
struct ScreenCheck {
  Observation Obs;
  Status Err;
};

}  // namespace tolvo::terminal
