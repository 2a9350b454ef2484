// Small text helpers shared by every component.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tolvo {

// ResizeForOverwrite sets the text's size to n, leaving the bytes past its old
// size unset, for a buffer whose every byte is written before it is read:
// clearing a buffer of megabytes first is a pass over memory for nothing.
// The size kept is n itself, not the one the operation is handed: when
// resize_and_overwrite has to grow the text, this standard library hands it
// the grown capacity instead, and the text would end up longer than asked.
inline void ResizeForOverwrite(std::string& s, size_t n) {
  s.resize_and_overwrite(n, [n](char*, size_t) { return n; });
}

// EqualShort is a == b for the short texts a parser compares many times over
// (names, cell references, cell types): up to 8 bytes it compares two words
// of each that cover the text (they overlap when it is shorter than both
// together), with neither a loop nor a call, and reads no byte outside
// either text; longer texts are compared by memcmp.
[[gnu::always_inline]] inline bool EqualShort(std::string_view a, std::string_view b) {
  const size_t n = a.size();
  if (n != b.size()) return false;
  const char* x = a.data();
  const char* y = b.data();
  const auto word = [](const char* p, auto w) {
    std::memcpy(&w, p, sizeof w);
    return w;
  };
  if (n >= 4) {
    if (n > 8) return std::memcmp(x, y, n) == 0;
    return word(x, uint32_t{}) == word(y, uint32_t{}) &&
           word(x + n - 4, uint32_t{}) == word(y + n - 4, uint32_t{});
  }
  if (n >= 2) {
    return word(x, uint16_t{}) == word(y, uint16_t{}) &&
           word(x + n - 2, uint16_t{}) == word(y + n - 2, uint16_t{});
  }
  return n == 0 || x[0] == y[0];
}

// Concat of any mix of text and integers, so messages read like their formats:
// Str("invalid preview revision ", revision).
namespace detail {
inline void strAppend(std::string& out, std::string_view s) { out += s; }
inline void strAppend(std::string& out, const char* s) { out += s; }
inline void strAppend(std::string& out, const std::string& s) { out += s; }
inline void strAppend(std::string& out, char c) { out += c; }
void strAppend(std::string& out, long long v);
void strAppend(std::string& out, unsigned long long v);
inline void strAppend(std::string& out, int v) { strAppend(out, static_cast<long long>(v)); }
inline void strAppend(std::string& out, long v) { strAppend(out, static_cast<long long>(v)); }
inline void strAppend(std::string& out, unsigned v) {
  strAppend(out, static_cast<unsigned long long>(v));
}
inline void strAppend(std::string& out, unsigned long v) {
  strAppend(out, static_cast<unsigned long long>(v));
}
void strAppend(std::string& out, bool) = delete;
}  // namespace detail

template <class... Args>
std::string Str(const Args&... args) {
  std::string out;
  (detail::strAppend(out, args), ...);
  return out;
}

namespace detail {
bool parseInt64General(std::string_view s, int64_t& out);
}  // namespace detail

// ParseInt64 accepts an optional sign and decimal digits only. Up to 18 plain
// digits cannot overflow: they are read here, without the general parser's
// sign and range handling (shared-string indexes, row numbers).
inline bool ParseInt64(std::string_view s, int64_t& out) {
  if (!s.empty() && s.size() <= 18) {
    int64_t v = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + (s[i] - '0');
    if (i == s.size()) {
      out = v;
      return true;
    }
  }
  return detail::parseInt64General(s, out);
}

}  // namespace tolvo
