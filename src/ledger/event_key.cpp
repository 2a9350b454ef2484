/*
 * Builds the text that identifies a billing event and the hash over the values posted for it. A
 * lane is first reduced to an environment word, which becomes one element of the key; the finished
 * key is then an input of the payload hash.
 */
#include "ledger/event_key.h"

#include "base/encoding.h"
#include "base/json.h"
#include "base/utf8.h"

namespace tolvo::ledger {

// For example " final " gives "FINAL", while "prod" and "" both give "DEMO".
std::string envForLane(std::string_view lane) {
  std::string word = ToUpperASCII(TrimSpace(lane));
  if (word == "TEST" || word == "FINAL") return word;
  return "DEMO";
}

Result<std::string> ComputeEventKeyWithContext(std::string_view channel, std::string_view env,
                                               std::string_view account, std::string_view service,
                                               std::string_view meter, std::string_view period,
                                               std::string_view event) {
  // Only emptiness is tested, so a component of one space passes and makes a different key.
  if (channel.empty() || env.empty() || account.empty() || service.empty() || meter.empty() ||
      period.empty() || event.empty()) {
    return Fail(
        "eventKey components (channel, env, account, service, meter, period, event) must be "
        "non-empty");
  }
  // JSON quoting keeps the element boundaries: "ab","c" and "a","bc" give different keys.
  return json::StringArray({kKeyVersion, channel, env, account, service, meter, period, event});
}

Result<std::string> ComputeEventKeyForLane(std::string_view lane, std::string_view account,
                                           std::string_view service, std::string_view meter,
                                           std::string_view period, std::string_view event) {
  return ComputeEventKeyWithContext(kChannel, envForLane(lane), account, service, meter, period,
                                    event);
}

// Empty values are accepted here, and each keeps its place in the array.
std::string ComputePayloadHash(std::string_view eventKey, std::string_view reading,
                               std::string_view reason, std::string_view reviewNote) {
  return Sha256Hex(json::StringArray({eventKey, reading, reason, reviewNote}));
}

}  // namespace tolvo::ledger
