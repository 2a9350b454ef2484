/*
 * Summarises a view's lines for the clerk: how many lines each issue holds back, and which columns
 * a section offers for mapping. Both scan all lines and change nothing.
 */
#include <algorithm>
#include <map>

#include "base/utf8.h"
#include "review/book.h"

namespace tolvo::review {

std::vector<CauseGroup> View::IssuesByCause() const {
  std::map<std::string, int64_t> counts;
  for (const Line& line : Lines) {
    // Excluded lines carry an issue text too, so they're skipped by their flag.
    if (!line.Excluded && !line.Issue.empty()) ++counts[line.Issue];
  }
  std::vector<CauseGroup> groups;
  for (auto& [cause, count] : counts) groups.push_back(CauseGroup{cause, count});
  // The map already orders causes by bytes; a stable sort keeps that for ties.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const CauseGroup& a, const CauseGroup& b) { return a.Count > b.Count; });
  return groups;
}

std::vector<ColumnCandidate> View::CandidateColumns(std::string_view group) const {
  const Texts* headers = nullptr;
  size_t width = 0;
  for (const Line& line : Lines) {
    if (line.Group != group) continue;
    // The strict comparison keeps the first of equally wide header rows.
    if (headers == nullptr || line.Headers.size() > headers->size()) headers = &line.Headers;
    width = std::max(width, line.Raw.size());
  }
  if (headers == nullptr) return {};
  // Rows and headers may differ in width: 3 header cells over rows of 5 give five columns, the
  // last two without a header.
  width = std::max(width, headers->size());

  std::vector<ColumnCandidate> out;
  for (size_t j = 1; j <= width; ++j) {
    ColumnCandidate c;
    c.Letter = Letter(static_cast<int>(j));
    if (j <= headers->size()) c.Header = std::string(TrimSpace((*headers)[j - 1]));
    for (const Line& line : Lines) {
      // Lines are scanned in order, so the examples are the first three distinct texts.
      if (c.Examples.size() == 3) break;
      if (line.Group != group || j > line.Raw.size()) continue;
      std::string example(TrimSpace(line.Raw[j - 1]));
      if (example.empty() ||
          std::find(c.Examples.begin(), c.Examples.end(), example) != c.Examples.end()) {
        continue;
      }
      c.Examples.push_back(std::move(example));
    }
    // A column with neither header nor example is left out, so letters may skip.
    if (!c.Header.empty() || !c.Examples.empty()) out.push_back(std::move(c));
  }
  return out;
}

}  // namespace tolvo::review
