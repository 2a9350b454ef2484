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

// parseWorksheet reads one worksheet part; `budget` is the workbook's cell
// budget, decremented for every cell element.
Result<std::vector<Row>> parseWorksheet(std::string_view partName, std::string_view bytes,
                                        const SharedStrings& shared, const StyleTable& styles,
                                        int64_t& budget);

// applyMerges appends the merged-cells warning to the rows under every range
// that holds data.
Status applyMerges(std::string_view partName, std::vector<Row>& rows,
                   const std::vector<MergeRange>& merges);

}  // namespace tolvo::xlsx
