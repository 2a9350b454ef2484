/*
 * Renders text as a double-quoted ASCII-escaped literal for messages. Quote walks the input one
 * decoded rune at a time and either escapes it or copies its original bytes, asking IsPrint, a
 * binary search over a table of ranges, about runes that have no short escape.
 */
#include "base/quote.h"

#include <algorithm>

#include "base/unicode_print_table.h"
#include "base/utf8.h"

namespace tolvo {

namespace {

constexpr char kHex[] = "0123456789abcdef";

void appendHex(std::string& out, uint32_t v, int digits) {
  // Highest digit first: two digits shift by 4, then 0, so 0x1f gives "1f".
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

}  // namespace

bool IsPrint(char32_t r) {
  if (r < 0x80) return r >= 0x20 && r < 0x7F;
  const CodeRange* end = kPrintRanges + kPrintRangeCount;
  // Finds the first range starting after r, so only the one before it can hold r; this needs the
  // table sorted by lo.
  const CodeRange* it = std::upper_bound(kPrintRanges, end, r,
                                         [](char32_t v, const CodeRange& c) { return v < c.lo; });
  if (it == kPrintRanges) return false;
  --it;
  return r <= it->hi;
}

std::string Quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    Rune r = DecodeRune(s, i);
    // Size 1 marks an undecodable byte; a genuine U+FFFD takes three bytes and goes on to the
    // switch.
    if (r.value == kRuneError && r.size == 1) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(s[i]), 2);
      i += 1;
      continue;
    }
    const char32_t c = r.value;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\a':
        out += "\\a";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\v':
        out += "\\v";
        break;
      default:
        if (IsPrint(c)) {
          out.append(s.substr(i, r.size));
        } else if (c < 0x20 || c == 0x7F) {
          out += "\\x";
          appendHex(out, c, 2);
        } else if (c < 0x10000) {
          out += "\\u";
          appendHex(out, c, 4);
        } else {
          out += "\\U";
          appendHex(out, c, 8);
        }
    }
    i += r.size;
  }
  out += '"';
  return out;
}

}  // namespace tolvo
