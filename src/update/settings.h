// The build-time update settings and the update status texts the desktop shows.
#pragma once

#include <string>

#include "base/error.h"

namespace tolvo::update {

struct UpdateSettings {
  // Standard Base64 (with padding) of the 32-byte Ed25519 release public key;
  // empty leaves updates disabled.
  std::string ReleasePublicKey;
  // The https feed; empty reads a package from the local incoming folder.
  std::string UpdateFeedURL;
};

// BuildSettings holds the values compiled in (CMake cache variables
// TOLVO_RELEASE_PUBLIC_KEY and TOLVO_UPDATE_FEED_URL).
UpdateSettings BuildSettings();

// "Build 50001. No release public key is configured. Unsigned packages cannot be staged."
std::string InitialUpdateStatus();
// "Build 50001. No signed update waiting."
std::string NoUpdateWaitingStatus();
// "Update paused. " followed by the error's message.
std::string PausedUpdateStatus(const Error& err);

}  // namespace tolvo::update
