// Ranges of printable code points (general categories L, M, N, P, S), sorted.
#pragma once

#include <cstddef>

namespace tolvo {

struct CodeRange {
  char32_t lo, hi;
};
extern const CodeRange kPrintRanges[];
extern const size_t kPrintRangeCount;

}  // namespace tolvo
