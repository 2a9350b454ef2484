/*
 * Decodes, validates and writes UTF-8, and builds white space trimming and ASCII case handling
 * beside it. DecodeRune is the base: validation, backward decoding and trimming all go through it
 * and advance by the size it returns. That size is at least 1 before the end of the text, so their
 * loops always move on.
 */
#include "base/utf8.h"

namespace tolvo {

Rune DecodeRune(std::string_view s, size_t pos) {
  if (pos >= s.size()) return {kRuneError, 0};
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1};
  size_t need;
  char32_t r;
  char32_t min;
  // 0xC0 and 0xC1 could only start overlong forms, and bytes above 0xF4 would exceed U+10FFFF, so
  // neither is accepted as a first byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, r = b0 & 0x07, min = 0x10000;
  } else {
    return {kRuneError, 1};
  }
  for (size_t i = 1; i <= need; ++i) {
    if (pos + i >= s.size()) return {kRuneError, 1};
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return {kRuneError, 1};
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    r = (r << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {kRuneError, 1};
  return {r, need + 1};
}

Rune DecodeLastRune(std::string_view s) {
  if (s.empty()) return {kRuneError, 0};
  // A character is at most four bytes: try each possible start.
  size_t start = s.size() - 1;
  const size_t limit = s.size() >= 4 ? s.size() - 4 : 0;
  while (start > limit && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  Rune r = DecodeRune(s, start);
  // The decoded character must end exactly at the end of the text. For "A" followed by a stray
  // 0x80, decoding finds only the "A", so the last byte is reported as invalid on its own.
  if (start + r.size != s.size()) return {kRuneError, 1};
  return r;
}

bool ValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s, i);
    if (r.value == kRuneError && r.size == 1) return false;
    i += r.size;
  }
  return true;
}

void AppendUTF8(std::string& out, char32_t r) {
  // Surrogates and values above U+10FFFF are written as U+FFFD, so the output gains only
  // well-formed sequences.
  if (r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) r = kRuneError;
  if (r < 0x80) {
    out += static_cast<char>(r);
  } else if (r < 0x800) {
    out += static_cast<char>(0xC0 | (r >> 6));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else if (r < 0x10000) {
    out += static_cast<char>(0xE0 | (r >> 12));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (r >> 18));
    out += static_cast<char>(0x80 | ((r >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((r >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (r & 0x3F));
  }
}

bool IsSpace(char32_t r) {
  switch (r) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

namespace detail {

std::string_view trimSpaceDecoded(std::string_view s) {
  size_t begin = 0;
  while (begin < s.size()) {
    Rune r = DecodeRune(s, begin);
    // An invalid byte decodes to U+FFFD, which is not white space, so trimming stops there and
    // keeps it.
    if (!IsSpace(r.value)) break;
    begin += r.size;
  }
  size_t end = s.size();
  // Looking only at the part after begin keeps the two ends from crossing; text that is all white
  // space gives an empty view.
  while (end > begin) {
    Rune r = DecodeLastRune(s.substr(begin, end - begin));
    if (!IsSpace(r.value)) break;
    end -= r.size;
  }
  // The result points into the caller's text and is valid only as long as that text is.
  return s.substr(begin, end - begin);
}

}  // namespace detail

bool HasEdgeSpace(std::string_view s) { return !s.empty() && TrimSpace(s).size() != s.size(); }

std::string ToUpperASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool EqualFoldASCII(std::string_view a, std::string_view b) {
  // ASCII folding never changes the length, so texts of different sizes cannot match. Bytes
  // outside A to Z must be identical.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace tolvo
