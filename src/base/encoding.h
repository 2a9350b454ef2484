// Hexadecimal, strict Base64, SHA-256 and random identities.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tolvo {

// HexValue is the value of a hexadecimal digit in either letter case, or -1.
inline constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lower-case hexadecimal.
std::string HexEncode(std::string_view bytes);
// Either letter case; "encoding/hex: odd length hex string" or
// "encoding/hex: invalid byte: U+0067 'g'".
Result<std::string> HexDecode(std::string_view text);

// Standard alphabet with padding.
std::string Base64Encode(std::string_view bytes);
// Strict: standard alphabet, correct padding, zero pad bits, nothing else
// (no white space, no line breaks); "illegal base64 data at input byte %d".
Result<std::string> Base64Decode(std::string_view text);

using Digest = std::array<uint8_t, 32>;
Digest Sha256(std::string_view bytes);
// SHA-256 as 64 lower-case hexadecimal characters.
std::string Sha256Hex(std::string_view bytes);

// RandomBytes from the operating system's secure source (OpenSSL RAND_bytes).
Result<std::string> RandomBytes(size_t n);
// NewRandomID: 16 random bytes as 32 lower-case hexadecimal characters.
Result<std::string> NewRandomID();

}  // namespace tolvo
