#include <algorithm>

#include "base/strings.h"
#include "xlsx/worksheet.h"

namespace tolvo::xlsx {
namespace {

// firstRow is the first row with an index of at least r (rows are sorted).
std::vector<Row>::iterator firstRow(std::vector<Row>& rows, int64_t r) {
  return std::lower_bound(rows.begin(), rows.end(), r,
                          [](const Row& row, int64_t v) { return row.Index < v; });
}

bool rowAffected(const Row& row, const MergeRange& m, const std::string& firstLetters) {
  for (int64_t c = m.c1; c <= m.c2 && c < static_cast<int64_t>(row.Cells.size()); ++c) {
    if (!row.Cells[static_cast<size_t>(c)].empty()) return true;
  }
  // A formula cell has no value but is data all the same.
  for (const std::string& w : row.Warnings) {
    if (w.starts_with(firstLetters) && w.find("formula") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

Status applyMerges(std::string_view partName, std::vector<Row>& rows,
                   const std::vector<MergeRange>& merges) {
  int64_t span = 0;
  for (const MergeRange& m : merges) {
    if (m.c1 == m.c2 && m.r1 == m.r2) continue;
    const int64_t last = std::min(m.r2, kMaxRows);
    auto begin = firstRow(rows, m.r1);
    auto end = firstRow(rows, last + 1);
    if (begin >= end) continue;
    span += end - begin;
    if (span > kMaxMergedRowSpan) {
      return Fail(Str("xlsx: merged ranges span too many rows in ", partName));
    }
    const std::string firstLetters = colName(m.c1);
    bool affected = false;
    for (auto it = begin; it != end && !affected; ++it)
      affected = rowAffected(*it, m, firstLetters);
    if (!affected) continue;
    const std::string warning =
        Str("merged cells ", firstLetters, m.r1, ":", colName(m.c2), m.r2, " affect data");
    for (auto it = begin; it != end; ++it) it->Warnings.push_back(warning);
  }
  return OK();
}

}  // namespace tolvo::xlsx
