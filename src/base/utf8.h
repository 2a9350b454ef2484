// UTF-8 decoding and the white space every message and rule uses.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvo {

inline constexpr char32_t kRuneError = 0xFFFD;

struct Rune {
  char32_t value;  // kRuneError for an invalid byte
  size_t size;     // bytes consumed: 1 for an invalid byte, 0 only at the end
};

// DecodeRune decodes the character at `pos`. An invalid or truncated
// sequence, a surrogate or an overlong form yields {kRuneError, 1}.
Rune DecodeRune(std::string_view s, size_t pos = 0);
// DecodeLastRune decodes the character that ends at s.size().
Rune DecodeLastRune(std::string_view s);
bool ValidUTF8(std::string_view s);
void AppendUTF8(std::string& out, char32_t r);

// White space: tab, line feed, vertical tab, form feed, carriage return,
// space, U+0085, U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F,
// U+205F and U+3000.
bool IsSpace(char32_t r);
namespace detail {
std::string_view trimSpaceDecoded(std::string_view s);
}  // namespace detail
// TrimSpace removes leading and trailing white space. Most texts start and
// end with printable ASCII, which no white space can be: they are returned
// here without a call (the reader trims every cell value).
inline std::string_view TrimSpace(std::string_view s) {
  if (!s.empty() && s.front() > 0x20 && s.front() < 0x7F && s.back() > 0x20 && s.back() < 0x7F) {
    return s;
  }
  return detail::trimSpaceDecoded(s);
}
// HasEdgeSpace reports whether s begins or ends with white space.
bool HasEdgeSpace(std::string_view s);

// ASCII letter case.
std::string ToUpperASCII(std::string_view s);
std::string ToLowerASCII(std::string_view s);
bool EqualFoldASCII(std::string_view a, std::string_view b);

}  // namespace tolvo
