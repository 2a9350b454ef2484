// Drawn fields: how a value read from a workbook is put into a line of a
// list or a label.
//
// A value may carry characters that draw as nothing or reorder what follows
// them (a right-to-left override can make the reading 5001 look like 1005,
// a zero-width space can make two meters look alike). The pages show every
// such character as a visible code, and isolate each field so that whatever
// direction its text has, it cannot move the fields beside it.
#pragma once

#include <string>
#include <string_view>

namespace tolvo::desktop {

// ShowInvisible replaces each format character (general category Cf, which
// holds every bidirectional control: U+061C, U+200E-U+200F, U+202A-U+202E,
// U+2066-U+2069) with "<U+XXXX>" (upper-case hexadecimal, at least four
// digits). Everything else, including bytes that are not valid UTF-8, is
// kept as it is.
std::string ShowInvisible(std::string_view text);

// Isolate wraps a shown field in U+2066 (left-to-right isolate) and U+2069
// (pop directional isolate). A field of plain ASCII cannot reorder anything
// and is returned unchanged, so plain workbooks draw byte for byte as before.
std::string Isolate(std::string_view shown);

// IsolatePadded is Isolate followed by the spaces that left-align the field
// in `width` characters, counted on the shown text (the isolate marks take
// no room).
std::string IsolatePadded(std::string_view shown, int width);

// AppendField appends IsolatePadded(Short(ShowInvisible(raw), n), width)
// (n > 0) to `out`. A list line holds several fields and a list thousands of
// lines, so plain ASCII fields, nearly all of them, skip the intermediate
// texts.
void AppendField(std::string& out, std::string_view raw, int n, int width);

}  // namespace tolvo::desktop
