// The protected record: a file that only the same user can read back.
//
// Layout: the 9-byte ASCII marker "TOLVO5DP1", then the opaque blob of the
// platform's user-bound encryption. Nothing else is stored.
//
// The file format: docs/formats.md, "Protected record".
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tolvo::safeio {

inline constexpr std::string_view kMarker = "TOLVO5DP1";
// Largest plaintext or blob accepted: 1 GiB.
inline constexpr size_t kMaxPayload = size_t{1} << 30;

// Protect returns the record bytes for the plaintext; it does not touch the
// disk. Empty input or input over 1 GiB fails with "invalid local record".
Result<std::string> Protect(std::string_view plaintext);

// Unprotect returns the plaintext of record bytes (marker included).
Result<std::string> Unprotect(std::string_view record);

// Read reads a whole record file and returns its plaintext. A read failure is
// returned unchanged (IsNotExist tells a missing file); a file without the
// marker fails with "protected record missing or unreadable"; a file that is
// the marker alone with "invalid local record".
Result<std::string> Read(const std::filesystem::path& path);

}  // namespace tolvo::safeio
