// The effect of a book's change list, as the build and the view update both
// apply it: the last mapping per section, the latest edit and the exclusion
// of each line.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "review/book.h"
#include "review/line.h"

namespace tolvo::review {

struct Replay {
  std::unordered_map<std::string, std::string> mappings;  // section id -> mapping
  std::unordered_map<std::string, Override> edits;        // line id -> latest edit
  std::set<std::string> exclusions;                       // line ids
};

// replay applies the changes oldest first; unknown actions are ignored.
Replay replay(const std::vector<Change>& changes);

// inSection: the line id belongs to the section id ("0:3/7" to "0:3", not to
// "0:30").
bool inSection(std::string_view lineID, std::string_view sectionID);

// settleLine evaluates a line whose position fields, Raw, Headers and
// Warnings (its header's and its row's) are set, with the section mapping in
// force (`written`, parsed as `parsed`) and the line's edit and exclusion
// from `changes`. Duplicate keys are the caller's: they depend on every line.
void settleLine(Line& line, const std::string& written, const Result<Mapping>& parsed,
                const Replay& changes, std::string_view lane);

}  // namespace tolvo::review
