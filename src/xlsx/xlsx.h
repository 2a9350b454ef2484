// The hardened workbook reader: the bytes of an XLSX workbook become sheets of
// rows of cell texts.
//
// Every workbook is hostile input. Anything that could run code (macros), reach
// outside the file (external links, URL targets, unsafe paths) or exhaust
// memory or time (oversized input, too many entries, decompression bombs, too
// many rows, columns, cells, shared strings or merged ranges) refuses the whole
// workbook with an error beginning "xlsx: ". Anything that only makes a value
// untrustworthy (a formula, an unsupported number format, a hidden row or
// sheet, a merged area over data) is a warning text on the affected row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/limits.h"
#include "base/result.h"

namespace tolvo::xlsx {

// Input limit of Read: 12 MiB. Callers reading a file should read at most one
// byte more so an oversize file reaches Read's own size check.
inline constexpr int64_t kMaxInputBytes = kWorkbookLimit;

// Row is one row of a sheet.
struct Row {
  // 1-based row number; strictly increasing within a sheet.
  int64_t Index = 0;
  // Position i holds the text of zero-based column i (A is 0). The list ends at
  // the last column that has a value or a warning; gaps hold the empty text.
  std::vector<std::string> Cells;
  // Warnings in the order they arose (for example "B7: ISO date cell").
  std::vector<std::string> Warnings;
};

// Sheet is one sheet of the workbook, in workbook order.
struct Sheet {
  // The name exactly as declared in the workbook part.
  std::string Name;
  // Never absent: an empty list when the worksheet has no rows.
  std::vector<Row> Rows;
};

// Read reads every sheet of the workbook, in workbook order, or returns the
// first error (and no sheets). A worksheet that cannot be read becomes one
// warning row while the other sheets are still read. Pure and thread-safe.
Result<std::vector<Sheet>> Read(std::string_view bytes);

// Cell references. Columns count from 0 (A is 0, Z is 25, AA is 26).

// colIndex takes 1 to 3 upper-case letters; error "bad column %q" otherwise.
Result<int> colIndex(std::string_view letters);

// colName returns the letters of a zero-based column (0 -> A, 26 -> AA).
std::string colName(int column);

// colLetters writes the same letters into out without allocating (the
// reader labels every cell) and returns their count; 0 for a negative column.
inline constexpr int kMaxColLetters = 7;  // enough for any int column
int colLetters(int column, char (&out)[kMaxColLetters]);

struct CellRef {
  int Column = 0;   // zero-based
  int64_t Row = 0;  // 1-based, no upper bound
};

// splitRef splits a reference such as AB12; error "bad cell reference %q".
Result<CellRef> splitRef(std::string_view ref);

}  // namespace tolvo::xlsx
