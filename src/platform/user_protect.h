// User-bound authenticated encryption (DPAPI's user scope on Windows).
//
// On POSIX: AES-256-GCM under a 256-bit key kept for the user in
// $XDG_CONFIG_HOME/tolvo-v5/ (default ~/.config/tolvo-v5/), created on first
// use (folder 0700, key file 0600). A key file that is not the user's own or
// that others may read or write is refused. The blob is a version byte, a
// 12-byte nonce, the ciphertext and the 16-byte tag; the version byte and the
// caller's `context` are authenticated with it.
//
// The file format: docs/formats.md, "Protected record".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tolvo::platform {

// ProtectForUser encrypts the bytes so that only the same user can read them.
Result<std::string> ProtectForUser(std::string_view plaintext, std::string_view context);

// UnprotectForUser returns the plaintext of a blob made by ProtectForUser
// under the same context; a damaged blob or another user's blob fails with
// "the data is invalid". The text has room for kPlaintextSlack more bytes
// (capacity), so a parser that reads past the end can take it as it is
// instead of copying a whole document.
inline constexpr size_t kPlaintextSlack = 64;
Result<std::string> UnprotectForUser(std::string_view blob, std::string_view context);

}  // namespace tolvo::platform
