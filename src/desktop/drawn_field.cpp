#include "desktop/drawn_field.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "base/utf8.h"
#include "desktop/text_format.h"

namespace tolvo::desktop {

namespace {

struct range {
  char32_t lo, hi;
};

// General category Cf of UnicodeData.txt (Unicode 15), as ranges; the test
// compares it with the system's UnicodeData.txt when that file is present.
constexpr range kFormatRanges[] = {
    {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},     {0x6DD, 0x6DD},
    {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool isASCII(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

bool IsFormatCharacter(char32_t r) {
  auto it = std::upper_bound(std::begin(kFormatRanges), std::end(kFormatRanges), r,
                             [](char32_t v, const range& x) { return v < x.lo; });
  return it != std::begin(kFormatRanges) && r <= std::prev(it)->hi;
}

std::string ShowInvisible(std::string_view text) {
  if (isASCII(text)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    Rune r = DecodeRune(text, pos);
    if (r.size == 1 && r.value == kRuneError) {
      out += text[pos];  // an invalid byte stays what it was
    } else if (IsFormatCharacter(r.value)) {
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
  for (int n = CharCount(shown); n < width; ++n) out += ' ';
  return out;
}

}  // namespace tolvo::desktop
