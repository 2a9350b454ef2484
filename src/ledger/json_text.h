// The documents' strings, written fast (internal).
//
// Most texts of a store are short printable ASCII, with quotes inside every
// event key; AppendJSONText writes those itself and hands everything else to
// base's one encoder, so its output is always exactly json::AppendString's.
#pragma once

#include <cstddef>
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
// markedBytes counts the bytes a test marked: each mark moved to the low bit
// of its byte, then all eight summed into the top byte (at most 8, no carry).
// Without a population-count instruction in the target this beats the
// library call std::popcount becomes.
inline size_t markedBytes(uint64_t marks) {
  return static_cast<size_t>(((marks >> 7) * kOnes) >> 56);
}

}  // namespace jsontext

// PlainJSONTextSize is the size of the JSON string of `s` when it is
// written here (plain text: quotes and backslashes escaped, nothing else
// changed), or kNotPlain when json::AppendString has to write it.
inline constexpr size_t kNotPlain = static_cast<size_t>(-1);
inline size_t PlainJSONTextSize(std::string_view s) {
  using namespace jsontext;
  const size_t n = s.size();
  const char* p = s.data();
  size_t escapes = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    if (hardBytes(x) != 0) return kNotPlain;
    escapes += markedBytes(equalBytes(x, '"') | equalBytes(x, '\\'));
  }
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (hardByte(b)) return kNotPlain;
    escapes += escapedByte(b) ? 1 : 0;
  }
  return n + escapes + 2;
}

// WritePlainJSONText writes the JSON string of a plain text at `d`, which
// has room for the PlainJSONTextSize(s) bytes it writes.
inline void WritePlainJSONText(char* d, std::string_view s, size_t size) {
  const size_t n = s.size();
  *d++ = '"';
  if (size == n + 2) {
    std::memcpy(d, s.data(), n);
    d += n;
  } else {
    for (char c : s) {
      if (jsontext::escapedByte(static_cast<unsigned char>(c))) *d++ = '\\';
      *d++ = c;
    }
  }
  *d = '"';
}

// AppendJSONText writes exactly what json::AppendString writes.
inline void AppendJSONText(std::string& out, std::string_view s) {
  const size_t size = PlainJSONTextSize(s);
  if (size == kNotPlain) {
    json::AppendString(out, s);
    return;
  }
  // One growth for the whole text, then plain stores.
  const size_t at = out.size();
  out.resize(at + size);
  WritePlainJSONText(out.data() + at, s, size);
}

}  // namespace tolvo::ledger
