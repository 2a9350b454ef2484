#include <algorithm>
#include <array>
#include <limits>

#include "base/strings.h"
#include "xlsx/worksheet.h"

namespace tolvo::xlsx {
namespace {

constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
// Column letters of a range run to three (ZZZ), beyond the cell columns.
constexpr int kMaxLetterColumn = 26 + 26 * 26 + 26 * 26 * 26;

// firstRow is the first row with an index of at least r (rows are sorted).
std::vector<Row>::iterator firstRow(std::vector<Row>& rows, int64_t r) {
  return std::lower_bound(rows.begin(), rows.end(), r,
                          [](const Row& row, int64_t v) { return row.Index < v; });
}

// ColumnMinima holds, per cell column, the lowest row index seen with a value
// there, and answers the lowest over a run of columns.
class ColumnMinima {
 public:
  ColumnMinima() { tree_.fill(kNone); }
  void lower(int col, int64_t row) {
    size_t i = static_cast<size_t>(col) + kMaxColumns;
    tree_[i] = std::min(tree_[i], row);
    for (i /= 2; i >= 1; i /= 2) tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);
  }
  int64_t lowest(int from, int to) const {  // inclusive
    int64_t best = kNone;
    size_t lo = static_cast<size_t>(from) + kMaxColumns;
    size_t hi = static_cast<size_t>(to) + kMaxColumns + 1;
    for (; lo < hi; lo /= 2, hi /= 2) {
      if (lo & 1) best = std::min(best, tree_[lo++]);
      if (hi & 1) best = std::min(best, tree_[--hi]);
    }
    return best;
  }

 private:
  std::array<int64_t, 2 * kMaxColumns> tree_;
};

// formulaColumns calls `mark` for every column whose letters a formula
// warning begins with. A range's first column counts as data when one of the
// row's warnings begins with its letters and mentions "formula" (a formula
// cell has no value but is data all the same). That is a prefix test on the
// warning's leading capital letters, so one warning marks every column named
// by a prefix of them (AB3: marks both A and AB).
template <typename Mark>
void formulaColumns(const std::string& w, Mark mark) {
  if (w.find("formula") == std::string::npos) return;
  int col = 0;
  for (size_t i = 0; i < w.size() && i < 3 && w[i] >= 'A' && w[i] <= 'Z'; ++i) {
    col = col * 26 + (w[i] - 'A' + 1);
    mark(col - 1);
  }
}

// affectedRanges tells for every range whether a row under it holds data. It
// depends only on the rows as read: the warnings applyMerges appends begin
// with "merged", which no column's letters prefix. Ranges are answered by
// first row, from the bottom up, while the rows at or below it are added, so
// each cell and warning is looked at once.
std::vector<bool> affectedRanges(const std::vector<Row>& rows,
                                 const std::vector<MergeRange>& merges) {
  std::vector<bool> affected(merges.size(), false);
  std::vector<size_t> order;
  order.reserve(merges.size());
  for (size_t i = 0; i < merges.size(); ++i) {
    const MergeRange& m = merges[i];
    if (!(m.c1 == m.c2 && m.r1 == m.r2)) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](size_t a, size_t b) { return merges[a].r1 > merges[b].r1; });

  ColumnMinima cells;
  std::vector<int64_t> formulas(kMaxLetterColumn, kNone);
  size_t next = rows.size();  // rows[next..] are added (or lie below every range)
  // Rows below the bottom row of every range answer no range: any index they
  // add is past every range's last row. A title merged over the first row
  // then costs one row, not the whole sheet.
  int64_t bottom = 0;
  for (size_t i : order) bottom = std::max(bottom, std::min(merges[i].r2, kMaxRows));
  while (next > 0 && rows[next - 1].Index > bottom) --next;
  for (size_t i : order) {
    const MergeRange& m = merges[i];
    while (next > 0 && rows[next - 1].Index >= m.r1) {
      const Row& row = rows[--next];
      for (size_t c = 0; c < row.Cells.size() && c < static_cast<size_t>(kMaxColumns); ++c) {
        if (!row.Cells[c].empty()) cells.lower(static_cast<int>(c), row.Index);
      }
      for (const std::string& w : row.Warnings) {
        formulaColumns(w, [&](int col) {
          formulas[static_cast<size_t>(col)] =
              std::min(formulas[static_cast<size_t>(col)], row.Index);
        });
      }
    }
    const int64_t last = std::min(m.r2, kMaxRows);
    int64_t first = kNone;
    if (m.c1 < kMaxColumns) first = cells.lowest(m.c1, std::min(m.c2, kMaxColumns - 1));
    if (m.c1 >= 0 && m.c1 < kMaxLetterColumn) {
      first = std::min(first, formulas[static_cast<size_t>(m.c1)]);
    }
    affected[i] = first <= last;
  }
  return affected;
}

}  // namespace

Status applyMerges(std::vector<Row>& rows, const std::vector<MergeRange>& merges, Budget& budget) {
  const std::vector<bool> affected = affectedRanges(rows, merges);
  // The rows each affected range covers, as positions in `rows`.
  std::vector<std::pair<size_t, size_t>> spans(merges.size());
  // Count the warnings every row will get first, so that each row's list
  // grows once: hundreds of ranges over every row would otherwise leave most
  // lists with twice the room they use.
  std::vector<int64_t> added(rows.size() + 1, 0);
  for (size_t i = 0; i < merges.size(); ++i) {
    if (!affected[i]) continue;
    const MergeRange& m = merges[i];
    spans[i] = {static_cast<size_t>(firstRow(rows, m.r1) - rows.begin()),
                static_cast<size_t>(firstRow(rows, std::min(m.r2, kMaxRows) + 1) - rows.begin())};
    ++added[spans[i].first];
    --added[spans[i].second];
  }
  int64_t running = 0;
  for (size_t r = 0; r < rows.size(); ++r) {
    running += added[r];
    if (running > 0)
      rows[r].Warnings.reserve(rows[r].Warnings.size() + static_cast<size_t>(running));
  }
  for (size_t i = 0; i < merges.size(); ++i) {
    if (!affected[i]) continue;
    const MergeRange& m = merges[i];
    const std::string warning =
        Str("merged cells ", colName(m.c1), m.r1, ":", colName(m.c2), m.r2, " affect data");
    auto end = rows.begin() + static_cast<std::ptrdiff_t>(spans[i].second);
    for (auto it = rows.begin() + static_cast<std::ptrdiff_t>(spans[i].first); it < end; ++it) {
      if (Status st = budget.chargeWarning(warning); !st.has_value()) return st;
      it->Warnings.push_back(warning);
    }
  }
  return OK();
}

}  // namespace tolvo::xlsx
