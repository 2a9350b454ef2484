/*
 * Maps letter case and tests character classes for Unicode text by binary search in sorted tables.
 * ASCII is answered by direct comparisons and does not reach the tables. The text functions walk
 * UTF-8 one character at a time, decode it with DecodeRune and hand each character to the matching
 * single-character function.
 */
#include "base/unicode_case.h"

#include <algorithm>

#include "base/unicode_case_table.h"
#include "base/utf8.h"

namespace tolvo {
namespace {

char32_t mapRune(const CaseMapping* table, size_t count, char32_t r) {
  const CaseMapping* end = table + count;
  const CaseMapping* it =
      std::lower_bound(table, end, r, [](const CaseMapping& m, char32_t v) { return m.from < v; });
  return it != end && it->from == r ? it->to : r;
}

bool inRanges(const CodeRange* table, size_t count, char32_t r) {
  const CodeRange* end = table + count;
  const CodeRange* it =
      std::upper_bound(table, end, r, [](char32_t v, const CodeRange& c) { return v < c.lo; });
  // upper_bound finds the first range that starts after r, so only the range before it can hold r.
  // If there is none before it, r lies below the whole table.
  return it != table && r <= (it - 1)->hi;
}

template <char32_t (*Map)(char32_t)>
std::string mapText(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t pos = 0; pos < s.size();) {
    unsigned char b = static_cast<unsigned char>(s[pos]);
    if (b < 0x80) {
      out += static_cast<char>(Map(b));
      ++pos;
      continue;
    }
    Rune r = DecodeRune(s, pos);
    // The size tells a bad byte from a genuine U+FFFD in the text, which decodes to the same value
    // but takes three bytes.
    if (r.value == kRuneError && r.size == 1) {
      out += s[pos];  // not UTF-8: kept as it is
    } else {
      AppendUTF8(out, Map(r.value));
    }
    pos += r.size;
  }
  return out;
}

}  // namespace

char32_t ToUpperRune(char32_t r) {
  if (r < 0x80) return r >= 'a' && r <= 'z' ? r - 'a' + 'A' : r;
  return mapRune(kUpperMap, kUpperMapCount, r);
}

char32_t ToLowerRune(char32_t r) {
  if (r < 0x80) return r >= 'A' && r <= 'Z' ? r - 'A' + 'a' : r;
  return mapRune(kLowerMap, kLowerMapCount, r);
}

std::string ToUpperUnicode(std::string_view s) { return mapText<ToUpperRune>(s); }
std::string ToLowerUnicode(std::string_view s) { return mapText<ToLowerRune>(s); }

bool IsWordRune(char32_t r) {
  if (r < 0x80) {
    return (r >= 'a' && r <= 'z') || (r >= 'A' && r <= 'Z') || (r >= '0' && r <= '9') || r == '_';
  }
  return inRanges(kWordRanges, kWordRangesCount, r);
}

bool IsFormatRune(char32_t r) {
  // U+00AD, the soft hyphen, is the lowest format character, so smaller values skip the search.
  return r >= 0xAD && inRanges(kFormatRanges, kFormatRangesCount, r);
}

bool HasFormatRune(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    if (static_cast<unsigned char>(s[pos]) < 0x80) {
      ++pos;
      continue;
    }
    Rune r = DecodeRune(s, pos);
    // An invalid byte arrives here as U+FFFD, which is not a format character, and the scan moves
    // on by one byte.
    if (IsFormatRune(r.value)) return true;
    pos += r.size;
  }
  return false;
}

}  // namespace tolvo
