// Unicode letter case and the character classes that outside text is judged
// by, from tables generated out of the Unicode Character Database.
//
// Only the rules that compare outside text the way a person reads it use
// these (header texts, sheet names, totals and section words, program
// titles); everything that is a protocol or file-format word stays with the
// ASCII helpers of base/utf8.h.
#pragma once

#include <string>
#include <string_view>

namespace tolvo {

// The simple (one character to one character) upper-case and lower-case
// mappings; a character without one maps to itself.
char32_t ToUpperRune(char32_t r);
char32_t ToLowerRune(char32_t r);

// ToUpperUnicode and ToLowerUnicode map every character of UTF-8 text; bytes
// that are not valid UTF-8 are kept as they are.
std::string ToUpperUnicode(std::string_view s);
std::string ToLowerUnicode(std::string_view s);

// IsWordRune: a letter, mark or decimal digit of any script, or "_".
bool IsWordRune(char32_t r);

// IsFormatRune: general category Cf, which holds the bidirectional controls
// (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069) and the other
// invisible format characters (zero-width space and joiners, soft hyphen,
// byte order mark, ...).
bool IsFormatRune(char32_t r);
// HasFormatRune reports whether UTF-8 text holds such a character.
bool HasFormatRune(std::string_view s);

}  // namespace tolvo
