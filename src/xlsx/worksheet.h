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
// Bytes of warning text one workbook may produce, for the same reason: a
// warning may quote a long number-format code once per cell, and merged
// ranges repeat one warning on every row they cover.
inline constexpr int64_t kWarningBudget = int64_t{256} << 20;

// What a workbook may still produce, shared by all its worksheets.
struct Budget {
  int64_t Cells = kCellBudget;
  int64_t TextBytes = kTextBudget;
  int64_t WarningBytes = kWarningBudget;

  // chargeWarning counts a warning, written `times` times, against the
  // budget; the error, once the budget is exceeded, fails the worksheet the
  // warning belongs to.
  Status chargeWarning(std::string_view warning, int64_t times = 1);
};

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

// readWorksheet is parseWorksheet before merged ranges are applied: the rows
// and the ranges in document order.
struct WorksheetContent {
  std::vector<Row> Rows;
  std::vector<MergeRange> Merges;
};
Result<WorksheetContent> readWorksheet(std::string_view partName, std::string_view bytes,
                                       const SharedStrings& shared, const StyleTable& styles,
                                       Budget& budget);

// applyMerges appends the merged-cells warning to the rows under every range
// that holds data, in the order of the ranges; every warning written is
// charged to `budget`. Rows must be sorted by index, as a worksheet gives
// them. Time is O((rows + cells + ranges) log n) plus the warnings written.
Status applyMerges(std::vector<Row>& rows, const std::vector<MergeRange>& merges, Budget& budget);

}  // namespace tolvo::xlsx
