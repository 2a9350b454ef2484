/*
 * Supplies the compiled-in key and feed address and builds the update status texts, keeping no
 * state. None of the texts consults the settings, so the caller must pick the one that fits the
 * situation.
 */
#include "update/settings.h"

#include "base/strings.h"
#include "update/build_settings.h"
#include "update/target.h"

namespace tolvo::update {

UpdateSettings BuildSettings() {
  return UpdateSettings{generated::kReleasePublicKey, generated::kUpdateFeedURL};
}

std::string InitialUpdateStatus() {
  return Str("Build ", static_cast<long long>(kRunningBuild),
             ". No release public key is configured. Unsigned packages cannot be staged.");
}

std::string NoUpdateWaitingStatus() {
  return Str("Build ", static_cast<long long>(kRunningBuild), ". No signed update waiting.");
}

std::string PausedUpdateStatus(const Error& err) { return Str("Update paused. ", err.message()); }

}  // namespace tolvo::update
