#include "mailbox/patterns.h"

#include <re2/re2.h>

namespace tolvo::mailbox {

namespace {

struct Patterns {
  RE2 folder{"^[A-Za-z0-9][A-Za-z0-9 _./-]{0,127}$"};
  RE2 messageID{"^[A-Za-z0-9_-]{1,64}$"};
  RE2 part{"^[0-9]+(\\.[0-9]+)*$"};
};

// Built on first use (thread-safe initialisation) and never changed after;
// RE2 matching on a const object is safe from many threads.
const Patterns& patterns() {
  static const Patterns p;
  return p;
}

bool match(const RE2& re, std::string_view s) { return RE2::PartialMatch(s, re); }

}  // namespace

bool matchFolder(std::string_view s) { return match(patterns().folder, s); }
bool matchMessageID(std::string_view s) { return match(patterns().messageID, s); }
bool matchPart(std::string_view s) { return match(patterns().part, s); }

}  // namespace tolvo::mailbox
