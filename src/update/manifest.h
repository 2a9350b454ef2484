// The update manifest: what a published build claims about its image, and the
// exact bytes the publisher's signature covers.
//
// The file format: docs/formats.md, "Update manifest and package".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tolvo::update {

struct Manifest {
  int64_t Build = 0;
  std::string OS;
  std::string Arch;
  int64_t Size = 0;
  std::string SHA256;
  std::string Signature;

  bool operator==(const Manifest&) const = default;
};

// SigningPayload is "tolvo-update-v1\n" followed by build, OS, arch, size and
// SHA-256 joined by line feeds, with no final line feed.
std::string SigningPayload(const Manifest& m);

// ParseManifest decodes exactly one JSON object with the six lower-case keys,
// each once, and nothing after it but white space. On error the caller gets no
// manifest.
Result<Manifest> ParseManifest(std::string_view bytes);

// checkDuplicateKeys is the token-level pass behind ParseManifest: the
// top-level object's keys must be lower case, unique, and all six present.
Status checkDuplicateKeys(std::string_view bytes);

// ManifestJSON is the manifest as a JSON object with the six keys in order.
json::Value ManifestJSON(const Manifest& m);

}  // namespace tolvo::update
