// Tables generated from the Unicode Character Database by
// scripts/gen-unicode-case-table, all sorted by code point. Callers use the
// functions of base/unicode_case.h instead.
#pragma once

#include <cstddef>

#include "base/unicode_print_table.h"

namespace tolvo {

// One simple (one-to-one) case mapping.
struct CaseMapping {
  char32_t from, to;
};
extern const CaseMapping kUpperMap[];
extern const size_t kUpperMapCount;
extern const CaseMapping kLowerMap[];
extern const size_t kLowerMapCount;

// General category Cf: format characters, bidirectional controls included.
extern const CodeRange kFormatRanges[];
extern const size_t kFormatRangesCount;
// General categories L, M and Nd: letters, marks and decimal digits.
extern const CodeRange kWordRanges[];
extern const size_t kWordRangesCount;

}  // namespace tolvo
