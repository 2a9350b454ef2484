// Updating a view after more changes instead of building it again.
//
// A line's result depends on its own cells, its section's header row and
// mapping, its own edit and exclusion, and the lane; the only effect one
// line has on another is the duplicate key. So a change touches the line it
// names (or every line of the section it re-maps), and through the keys
// those lines gain or lose, every other line holding such a key.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "review/book.h"
#include "review/replay.h"

namespace tolvo::review {
namespace {

// Beyond this many changed lines the preview's rows are gathered afresh
// rather than patched one insertion at a time.
constexpr size_t kPatchedRows = 64;

// rowOf is the reader's row a line was made from: the sheet at the position
// its section id starts with, the row with its index.
const xlsx::Row* rowOf(const Workbook& read, const Line& line) {
  size_t p = 0;
  size_t colon = line.Group.find(':');
  if (colon == 0 || colon == std::string::npos || colon > 9) return nullptr;
  for (size_t k = 0; k < colon; ++k) {
    char c = line.Group[k];
    if (c < '0' || c > '9') return nullptr;
    p = p * 10 + static_cast<size_t>(c - '0');
  }
  if (p >= read.Sheets.size()) return nullptr;
  const std::vector<xlsx::Row>& rows = read.Sheets[p].Rows;
  auto it = std::lower_bound(rows.begin(), rows.end(), line.Index,
                             [](const xlsx::Row& r, int64_t index) { return r.Index < index; });
  if (it == rows.end() || it->Index != line.Index) return nullptr;
  return &*it;
}

// The key a line adds to the duplicate count, or null.
const std::string* countedKey(const Line& line) {
  return !line.Excluded && !line.Row.EventKey.empty() ? &line.Row.EventKey : nullptr;
}

bool sameKey(const std::string* a, const std::string* b) {
  return a == b || (a != nullptr && b != nullptr && *a == *b);
}

// Again evaluates lines of a view afresh under the book's final changes.
class Again {
 public:
  Again(const Workbook& read, const Replay& changes, std::string_view lane)
      : read_(read), changes_(changes), lane_(lane) {}

  // The line as the build makes it, before duplicate keys; false when the
  // line was not made from this reading.
  bool evaluate(const Line& before, Line& out) {
    const xlsx::Row* row = rowOf(read_, before);
    if (row == nullptr || row->Cells != before.Raw) return false;
    out.ID = before.ID;
    out.Group = before.Group;
    out.Section = before.Section;
    out.Sheet = before.Sheet;
    out.Index = before.Index;
    out.Raw = before.Raw;
    out.Headers = before.Headers;
    out.Warnings = before.Warnings.Leading().Followed(row->Warnings);
    // Mappings are only ever replaced, so a section without one now had none
    // before either and its lines were evaluated under its own.
    auto found = mappings_.find(before.Group);
    if (found == mappings_.end()) {
      auto override = changes_.mappings.find(before.Group);
      std::string written = override != changes_.mappings.end() ? override->second : before.Map;
      Result<Mapping> parsed = parseMapping(written);
      found = mappings_.emplace(before.Group, Section{std::move(written), std::move(parsed)}).first;
    }
    settleLine(out, found->second.written, found->second.parsed, changes_, lane_);
    return true;
  }

 private:
  struct Section {
    std::string written;
    Result<Mapping> parsed;
  };
  const Workbook& read_;
  const Replay& changes_;
  std::string_view lane_;
  std::unordered_map<std::string, Section> mappings_;
};

}  // namespace

Result<ViewUpdate> Book::Update(const Workbook& read, const View& before) const {
  const ledger::Preview& was = before.Preview;
  if (!readingOf(read) || was.Source.SHA256 != ID || was.Lane != Mode || was.Revision < 1 ||
      was.Revision > Version || before.Lines.empty()) {
    return Fail("source or revision mismatch");
  }
  const Replay changes = replay(Changes);
  std::unordered_set<std::string_view> namedLines;
  std::unordered_set<std::string_view> namedSections;
  for (size_t c = static_cast<size_t>(was.Revision - 1); c < Changes.size(); ++c) {
    const Change& change = Changes[c];
    if (change.Action == kActionMap) {
      namedSections.insert(change.Row);
    } else if (change.Action == kActionEdit || change.Action == kActionExclude ||
               change.Action == kActionRestore) {
      namedLines.insert(change.Row);
    }
  }

  ViewUpdate out;
  out.Revision = Version;
  out.Name = Name;
  Again again(read, changes, Mode);
  const std::vector<Line>& lines = before.Lines;
  // The lines the changes name, evaluated again.
  std::vector<ViewUpdate::Changed> named;
  if (!namedLines.empty() || !namedSections.empty()) {
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!namedLines.contains(lines[i].ID) && !namedSections.contains(lines[i].Group)) continue;
      ViewUpdate::Changed& c = named.emplace_back();
      c.Index = i;
      if (!again.evaluate(lines[i], c.Value)) return Fail("source or revision mismatch");
    }
  }

  // The keys counted differently now, and how often each is counted.
  std::unordered_map<std::string_view, int> moved;
  for (const ViewUpdate::Changed& c : named) {
    const std::string* old = countedKey(lines[c.Index]);
    const std::string* now = countedKey(c.Value);
    if (sameKey(old, now)) continue;
    if (old != nullptr) moved.emplace(*old, 0);
    if (now != nullptr) moved.emplace(*now, 0);
  }
  // Lines the changes did not name whose key moved: their duplicate mark
  // may come or go, so they are evaluated again too.
  std::vector<size_t> others;
  if (!moved.empty()) {
    size_t next = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const Line* line = &lines[i];
      bool isNamed = next < named.size() && named[next].Index == i;
      if (isNamed) line = &named[next++].Value;
      const std::string* key = countedKey(*line);
      if (key == nullptr) continue;
      auto counted = moved.find(*key);
      if (counted == moved.end()) continue;
      ++counted->second;
      if (!isNamed) others.push_back(i);
    }
  }
  out.Lines.reserve(named.size() + others.size());
  size_t n = 0;
  size_t o = 0;
  while (n < named.size() || o < others.size()) {
    if (o == others.size() || (n < named.size() && named[n].Index < others[o])) {
      out.Lines.push_back(std::move(named[n++]));
      continue;
    }
    ViewUpdate::Changed& c = out.Lines.emplace_back();
    c.Index = others[o++];
    if (!again.evaluate(lines[c.Index], c.Value)) return Fail("source or revision mismatch");
  }
  for (ViewUpdate::Changed& c : out.Lines) {
    const std::string* key = countedKey(c.Value);
    if (key == nullptr) continue;
    auto counted = moved.find(*key);
    // A key that did not move is as often counted as before, so the line is
    // a duplicate exactly when it was one.
    bool duplicate =
        counted != moved.end() ? counted->second > 1 : lines[c.Index].Issue == kIssueDuplicate;
    if (duplicate) c.Value.Issue = std::string(kIssueDuplicate);
  }
  return out;
}

void ViewUpdate::ApplyTo(View& view) && {
  ledger::Preview& preview = view.Preview;
  int64_t excluded = preview.Counts.Excluded;
  if (Lines.size() <= kPatchedRows) {
    // The preview's rows follow the eligible lines in order; pos is the
    // place of line i's row.
    size_t pos = 0;
    size_t next = 0;
    for (size_t i = 0; i < view.Lines.size() && next < Lines.size(); ++i) {
      Line& old = view.Lines[i];
      const bool wasEligible = old.Issue.empty();
      if (Lines[next].Index != i) {
        if (wasEligible) ++pos;
        continue;
      }
      Line& now = Lines[next++].Value;
      const bool eligible = now.Issue.empty();
      auto at = preview.Rows.begin() + static_cast<ptrdiff_t>(pos);
      if (wasEligible && eligible) {
        *at = now.Row;
      } else if (wasEligible) {
        preview.Rows.erase(at);
      } else if (eligible) {
        preview.Rows.insert(at, now.Row);
      }
      if (eligible) ++pos;
      excluded += static_cast<int64_t>(now.Excluded) - static_cast<int64_t>(old.Excluded);
      old = std::move(now);
    }
  } else {
    for (Changed& c : Lines) {
      Line& old = view.Lines[c.Index];
      excluded += static_cast<int64_t>(c.Value.Excluded) - static_cast<int64_t>(old.Excluded);
      old = std::move(c.Value);
    }
    preview.Rows.clear();
    for (const Line& line : view.Lines) {
      if (line.Issue.empty()) preview.Rows.push_back(line.Row);
    }
  }
  preview.Revision = Revision;
  preview.Source.Name = std::move(Name);
  preview.Counts.Excluded = excluded;
  preview.Counts.Ready = static_cast<int64_t>(preview.Rows.size());
  preview.Counts.Held = preview.Counts.Total - preview.Counts.Ready;
  Lines.clear();
}

}  // namespace tolvo::review
