// Markup escaping for the XML our own tools write (the built-in samples,
// test workbooks): `&`, `<`, `>` and `"` become entities, every other byte
// stays as it is. Header-only, so the build-time sample generator can use it
// without linking anything. (The mail client's escaper is a different,
// stricter one with its own fixed output.)
#pragma once

#include <string>
#include <string_view>

namespace tolvo {

inline std::string EscapeXML(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

}  // namespace tolvo
