/*
 * Turns the conclusion of a screen check into output. ToJSON builds one JSON object from an
 * Observation and takes the state's text from StateName, so enum values and their written names
 * meet in a single switch.
 */
#include "terminal/observation.h"

namespace tolvo::terminal {

std::string_view StateName(ScreenState state) {
  switch (state) {
    case ScreenState::BlockedInputInhibited:
      return "BLOCKED_INPUT_INHIBITED";
    case ScreenState::BlockedModalOrWindow:
      return "BLOCKED_MODAL_OR_WINDOW";
    case ScreenState::F7MeterPrompt:
      return "F7_METER_PROMPT";
    case ScreenState::EditLoaded:
      return "EDIT_LOADED";
    case ScreenState::LookupError:
      return "LOOKUP_ERROR";
    case ScreenState::LookupReady:
      return "LOOKUP_READY";
    // Shares the final return with values outside the enum. Leaving out a default label lets a
    // compiler warn when a new state has no case.
    case ScreenState::Unknown:
      break;
  }
  return "UNKNOWN";
}

json::Value ToJSON(const Observation& obs) {
  json::Value v = json::Value::Object();
  v.set("program", obs.Program);
  v.set("state", StateName(obs.State));
  v.set("evidenceVerified", obs.EvidenceVerified);
  v.setOmitEmpty("evidenceSource", obs.EvidenceSource);
  v.setOmitEmpty("statusMessage", obs.StatusMessage);
  v.setOmitEmpty("serviceType", obs.ServiceType);
  v.setOmitEmpty("meterNumber", obs.MeterNumber);
  v.setOmitEmpty("accountNumber", obs.AccountNumber);
  v.setOmitEmpty("newReading", obs.NewReading);
  v.setOmitEmpty("reason", obs.Reason);
  v.setOmitEmpty("lookupMonth", obs.LookupMonth);
  v.set("summary", obs.Summary);
  return v;
}

}  // namespace tolvo::terminal
