// Package paths: the one rule for which entry names and relationship targets
// may be used at all.
#pragma once

#include <string>
#include <string_view>

namespace tolvo::xlsx {

// unsafePath reports whether a package path must be refused: empty, a
// backslash, NUL or colon, a leading "/", an empty, "." or ".." segment, or a
// name that lexical cleaning would change. One trailing "/" (a directory
// entry) is allowed.
bool unsafePath(std::string_view name);

// cleanPath is the usual lexical slash-path cleaning: repeated slashes
// collapsed, "." segments removed, ".." resolved against the segment before
// it; "" cleans to ".".
std::string cleanPath(std::string_view path);

}  // namespace tolvo::xlsx
