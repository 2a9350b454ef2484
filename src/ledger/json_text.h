// The documents' strings, written fast (internal).
//
// Most texts of a store are short printable ASCII, with quotes inside every
// event key; AppendJSONText writes those itself and hands everything else to
// base's one encoder, so its output is always exactly json::AppendString's.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/json.h"

namespace tolvo::ledger {
namespace jsontext {

// Eight bytes at a time, with exact per-byte tests (no carry crosses a byte):
// the high bit of each byte of the result is set when the test holds for
// that byte.
inline constexpr uint64_t kOnes = 0x0101010101010101ULL;
inline constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
inline constexpr uint64_t kHigh = 0x8080808080808080ULL;

// zeroBytes marks the bytes that are 0.
inline uint64_t zeroBytes(uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }
// equalBytes marks the bytes equal to c.
inline uint64_t equalBytes(uint64_t x, unsigned char c) { return zeroBytes(x ^ (kOnes * c)); }
// belowSpace marks the bytes below 0x20.
inline uint64_t belowSpace(uint64_t x) { return ~(((x & kLow7) + kOnes * 0x60) | x) & kHigh; }

// hardBytes marks what json::AppendString changes beyond a backslash:
// controls, `<`, `>`, `&` and every byte from 0x80 on (UTF-8 is checked there).
inline uint64_t hardBytes(uint64_t x) {
  return (x & kHigh) | belowSpace(x) | equalBytes(x, '<') | equalBytes(x, '>') | equalBytes(x, '&');
}
inline bool hardByte(unsigned char b) {
  return b < 0x20 || b >= 0x80 || b == '<' || b == '>' || b == '&';
}
inline bool escapedByte(unsigned char b) { return b == '"' || b == '\\'; }

}  // namespace jsontext

// AppendJSONText writes exactly what json::AppendString writes.
inline void AppendJSONText(std::string& out, std::string_view s) {
  using namespace jsontext;
  const size_t n = s.size();
  const char* p = s.data();
  size_t escapes = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    if (hardBytes(x) != 0) {
      json::AppendString(out, s);
      return;
    }
    escapes += static_cast<size_t>(std::popcount(equalBytes(x, '"') | equalBytes(x, '\\')));
  }
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (hardByte(b)) {
      json::AppendString(out, s);
      return;
    }
    escapes += escapedByte(b) ? 1 : 0;
  }
  // One growth for the whole text, then plain stores.
  const size_t at = out.size();
  out.resize(at + n + escapes + 2);
  char* d = out.data() + at;
  *d++ = '"';
  if (escapes == 0) {
    std::memcpy(d, p, n);
    d += n;
  } else {
    for (size_t j = 0; j < n; ++j) {
      if (escapedByte(static_cast<unsigned char>(p[j]))) *d++ = '\\';
      *d++ = p[j];
    }
  }
  *d = '"';
}

}  // namespace tolvo::ledger
