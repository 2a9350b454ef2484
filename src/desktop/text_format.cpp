/*
 * Shapes UTF-8 text for display, stepping by decoded code point wherever length matters so that a
 * cut or a padded width never splits a multi-byte character.
 */
#include "desktop/text_format.h"

#include "base/utf8.h"

namespace tolvo::desktop {

int CharCount(std::string_view text) {
  int n = 0;
  for (size_t pos = 0; pos < text.size();) {
    pos += DecodeRune(text, pos).size;
    ++n;
  }
  return n;
}

std::string Short(std::string_view text, int n) {
  std::string collapsed;
  bool inSpace = false;
  for (size_t pos = 0; pos < text.size();) {
    Rune r = DecodeRune(text, pos);
    if (IsSpace(r.value)) {
      inSpace = true;
    } else {
      // The space is written only once another character follows, which drops leading and trailing
      // runs.
      if (inSpace && !collapsed.empty()) collapsed += ' ';
      inSpace = false;
      collapsed.append(text.substr(pos, r.size));
    }
    pos += r.size;
  }
  // Without this exit, the ellipsis alone would already exceed a limit of zero.
  if (n <= 0) return "";
  if (CharCount(collapsed) <= n) return collapsed;
  std::string out;
  int kept = 0;
  // With n = 5, "ab cdefg" keeps "ab c" and the ellipsis becomes the fifth character.
  for (size_t pos = 0; pos < collapsed.size() && kept < n - 1; ++kept) {
    size_t size = DecodeRune(collapsed, pos).size;
    out.append(collapsed, pos, size);
    pos += size;
  }
  out += "\u2026";
  return out;
}

std::string PadRight(std::string_view text, int width) {
  std::string out(text);
  for (int n = CharCount(text); n < width; ++n) out += ' ';
  return out;
}

std::string ToCRLF(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

}  // namespace tolvo::desktop
