// Quote renders text the way every %q in a message does.
#pragma once

#include <string>
#include <string_view>

namespace tolvo {

// Quote returns the text in double quotes; `"` and `\` escaped with a
// backslash; \a \b \f \n \r \t \v for those controls; every other byte below
// 0x20, 0x7F and every byte that is not part of valid UTF-8 as \xhh; a
// character that is not printable (general categories L, M, N, P, S and the
// ASCII space) as \uhhhh, or \Uhhhhhhhh above U+FFFF; everything else unchanged.
std::string Quote(std::string_view s);

// IsPrint reports whether the character is printable in the sense above.
bool IsPrint(char32_t r);

}  // namespace tolvo
