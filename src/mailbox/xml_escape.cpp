/*
 * Makes text fit for XML element content or a quoted attribute value, decoding one rune at a time,
 * writing markup and white-space controls as references and replacing what XML cannot carry with
 * U+FFFD.
 */
#include <string>
#include <string_view>

#include "base/utf8.h"
#include "mailbox/soap.h"

namespace tolvo::mailbox {

namespace {

// The gaps shut out the other control characters below 0x20, the surrogates, and U+FFFE and
// U+FFFF.
bool allowedInXML(char32_t r) {
  return r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

}  // namespace

std::string xmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    Rune r = DecodeRune(text, i);
    std::string_view raw = text.substr(i, r.size);
    i += r.size;
    switch (r.value) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      case '"':
        out += "&#34;";
        continue;
      case '\'':
        out += "&#39;";
        continue;
      // A parser turns a literal tab or line feed in an attribute into a space, and a literal
      // carriage return into a line feed; references survive.
      case '\t':
        out += "&#x9;";
        continue;
      case '\n':
        out += "&#xA;";
        continue;
      case '\r':
        out += "&#xD;";
        continue;
      default:
        break;
    }
    // An invalid byte decodes as U+FFFD of size 1; a real U+FFFD is three bytes.
    bool invalid = r.value == kRuneError && r.size == 1;
    if (invalid || !allowedInXML(r.value)) {
      AppendUTF8(out, kRuneError);
    } else {
      out += raw;
    }
  }
  return out;
}

}  // namespace tolvo::mailbox
