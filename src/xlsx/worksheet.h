// Worksheets: the row stream, its limits and ordering rules, and merged
// ranges.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "xlsx/cells.h"
#include "xlsx/xlsx.h"

namespace tolvo::xlsx {

inline constexpr int64_t kMaxRows = 20000;
inline constexpr int kMaxColumns = 512;
inline constexpr int64_t kMaxMergedRanges = 100000;
inline constexpr int64_t kCellBudget = 2000000;
// Bytes of cell text one workbook may produce. One shared string may be
// referenced by every cell, so without this a small package could expand into
// gigabytes of text.
inline constexpr int64_t kTextBudget = int64_t{256} << 20;

// What a workbook may still produce, shared by all its worksheets.
struct Budget {
  int64_t Cells = kCellBudget;
  int64_t TextBytes = kTextBudget;
};
// Rows that merged ranges may span in one worksheet, summed over its ranges.
// Without it, overlapping ranges over every row would make applyMerges
// produce billions of warnings.
inline constexpr int64_t kMaxMergedRowSpan = 2000000;

struct MergeRange {
  int c1 = 0;
  int64_t r1 = 0;
  int c2 = 0;
  int64_t r2 = 0;
};

// parseWorksheet reads one worksheet part; `budget` is the workbook's, its
// cell count decremented for every cell element and its text bytes for every
// cell text kept.
Result<std::vector<Row>> parseWorksheet(std::string_view partName, std::string_view bytes,
                                        const SharedStrings& shared, const StyleTable& styles,
                                        Budget& budget);

// applyMerges appends the merged-cells warning to the rows under every range
// that holds data.
Status applyMerges(std::string_view partName, std::vector<Row>& rows,
                   const std::vector<MergeRange>& merges);

}  // namespace tolvo::xlsx
