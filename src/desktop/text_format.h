// Text shaping for controls and list lines.
#pragma once

#include <string>
#include <string_view>

namespace tolvo::desktop {

// Short collapses every run of white space to one space, trims the ends, and
// cuts a result longer than n characters (code points) to its first n - 1
// followed by "…". The result never exceeds n characters.
std::string Short(std::string_view text, int n);

// PadRight left-aligns text in a field of `width` characters, like "%-Ns":
// shorter texts get trailing spaces, longer ones are kept whole.
std::string PadRight(std::string_view text, int width);

// CharCount counts code points; an invalid byte counts as one.
int CharCount(std::string_view text);

// ToCRLF turns every line feed into a carriage return and line feed
// (a text that already has CR LF keeps it).
std::string ToCRLF(std::string_view text);

}  // namespace tolvo::desktop
