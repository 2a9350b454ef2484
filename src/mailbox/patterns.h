// The three fixed patterns, compiled once and read-only afterwards, so any
// thread may match against them.
#pragma once

#include <string_view>

namespace tolvo::mailbox {

bool matchFolder(std::string_view s);
bool matchMessageID(std::string_view s);
bool matchPart(std::string_view s);

}  // namespace tolvo::mailbox
