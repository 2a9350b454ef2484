// Small text helpers shared by every component.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tolvo {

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

// ParseInt64 accepts an optional sign and decimal digits only.
bool ParseInt64(std::string_view s, int64_t& out);

}  // namespace tolvo
