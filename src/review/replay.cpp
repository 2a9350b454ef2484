/*
 * Folds a change list, oldest first, into the mappings, edits and exclusions in force, and applies
 * that state to one line at a time.
 */
#include "review/replay.h"

#include <algorithm>

namespace tolvo::review {

bool inSection(std::string_view lineID, std::string_view sectionID) {
  // The strict size test keeps the index of the slash in range and rules out the section id
  // itself.
  return lineID.size() > sectionID.size() && lineID.substr(0, sectionID.size()) == sectionID &&
         lineID[sectionID.size()] == '/';
}

Replay replay(const std::vector<Change>& changes) {
  Replay r;
  for (const Change& c : changes) {
    if (c.Action == kActionEdit) {
      r.edits[c.Row] = Override{c.Reading, c.Reason, c.Note};
      // An edit brings an excluded line back, while an exclusion leaves the edit stored. Edit,
      // exclude, edit therefore ends included with the second edit.
      r.exclusions.erase(c.Row);
    } else if (c.Action == kActionExclude) {
      r.exclusions.insert(c.Row);
    } else if (c.Action == kActionRestore) {
      r.exclusions.erase(c.Row);
      r.edits.erase(c.Row);
    } else if (c.Action == kActionMap) {
      r.mappings[c.Row] = c.Reading;
      // A new mapping moves every column, so edits and exclusions made under
      // the old one no longer mean what the clerk saw.
      std::erase_if(r.edits, [&](const auto& e) { return inSection(e.first, c.Row); });
      std::erase_if(r.exclusions, [&](const std::string& id) { return inSection(id, c.Row); });
    }
  }
  return r;
}

void settleLine(Line& line, const std::string& written, const Result<Mapping>& parsed,
                const Replay& changes, std::string_view lane) {
  auto edit = changes.edits.find(line.ID);
  line.evaluateParsed(written, parsed, edit != changes.edits.end() ? &edit->second : nullptr, lane);
  line.Excluded = changes.exclusions.contains(line.ID);
  // Set after the evaluation, so exclusion overrides whatever issue the line had.
  if (line.Excluded) line.Issue = std::string(kIssueExcluded);
}

}  // namespace tolvo::review
