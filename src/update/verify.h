// Verify: the one check every package passes before any step trusts it.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "update/manifest.h"
#include "update/target.h"

namespace tolvo::update {

// Verify checks, in order and stopping at the first failure: the manifest's
// form, the trusted key, the signature over SigningPayload, the OS word
// (`expectedOS`, which also selects the image format: "windows" a PE image,
// "linux" an ELF image), the architecture, a build newer than `runningBuild`,
// the size, the SHA-256, and the image's format and machine. Nothing about the
// manifest is examined before its signature is known to be good.
Result<Manifest> Verify(std::string_view manifestBytes, std::string_view image,
                        std::string_view publicKey, int64_t runningBuild,
                        std::string_view expectedArch, std::string_view expectedOS = kTargetOS);

// checkImage is Verify's last step: the image must be of the format of `os`
// and built for the machine of `arch`.
Status checkImage(std::string_view image, std::string_view os, std::string_view arch);

}  // namespace tolvo::update
