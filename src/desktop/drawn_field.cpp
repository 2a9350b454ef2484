/*
 * Turns a raw value into text that keeps its place in a list line. Format characters become
 * visible codes, the cut text is wrapped in isolate marks, and spaces fill its column. ASCII
 * passes the first two steps unchanged, and AppendField skips them for short, evenly spaced ASCII.
 */
#include "desktop/drawn_field.h"

#include <algorithm>
#include <cstdio>

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "desktop/text_format.h"

namespace tolvo::desktop {

namespace {

bool isASCII(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string ShowInvisible(std::string_view text) {
  if (isASCII(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    Rune r = DecodeRune(text, pos);
    // A real U+FFFD takes three bytes, so size 1 marks a failed decode.
    if (r.size == 1 && r.value == kRuneError) {
      out += text[pos];  // an invalid byte stays what it was
    } else if (IsFormatRune(r.value)) {
      char code[16];
      std::snprintf(code, sizeof code, "<U+%04X>", static_cast<unsigned>(r.value));
      out += code;
    } else {
      out.append(text.substr(pos, r.size));
    }
    pos += r.size;
  }
  return out;
}

std::string Isolate(std::string_view shown) {
  if (isASCII(shown)) return std::string(shown);
  return "\u2066" + std::string(shown) + "\u2069";
}

std::string IsolatePadded(std::string_view shown, int width) {
  std::string out = Isolate(shown);
  // Counts the shown text, not `out`, whose two marks would use up two columns.
  for (int n = CharCount(shown); n < width; ++n) out += ' ';
  return out;
}

namespace {

// plainShort: ASCII that Short leaves as it is, being no longer than n and
// having no white space but single spaces between words.
bool plainShort(std::string_view s, int n) {
  if (s.size() > static_cast<size_t>(n)) return false;
  // Starting as if after a space refuses a leading space too; the final test refuses a trailing
  // one.
  char before = ' ';
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80 || (c >= '\t' && c <= '\r')) return false;
    if (c == ' ' && before == ' ') return false;
    before = c;
  }
  return before != ' ' || s.empty();
}

}  // namespace

void AppendField(std::string& out, std::string_view raw, int n, int width) {
  if (!plainShort(raw, n)) {
    out += IsolatePadded(Short(ShowInvisible(raw), n), width);
    return;
  }
  out += raw;
  // Bytes equal characters here, as plainShort admits only ASCII: "5001" in width 13 gets nine
  // spaces.
  if (raw.size() < static_cast<size_t>(width))
    out.append(static_cast<size_t>(width) - raw.size(), ' ');
}

}  // namespace tolvo::desktop
