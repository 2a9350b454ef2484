#include <algorithm>

#include "base/quote.h"
#include "base/strings.h"
#include "xlsx/xlsx.h"

namespace tolvo::xlsx {

Result<int> colIndex(std::string_view letters) {
  if (letters.empty() || letters.size() > 3) return Fail(Str("bad column ", Quote(letters)));
  int value = 0;
  for (char c : letters) {
    if (c < 'A' || c > 'Z') return Fail(Str("bad column ", Quote(letters)));
    value = value * 26 + (c - 'A' + 1);
  }
  return value - 1;
}

int colLetters(int column, char (&out)[kMaxColLetters]) {
  // Bijective base 26: there is no zero digit, so step down by one per place.
  long long n = static_cast<long long>(column) + 1;
  int count = 0;
  while (n > 0) {
    --n;
    out[count++] = static_cast<char>('A' + n % 26);
    n /= 26;
  }
  std::reverse(out, out + count);
  return count;
}

std::string colName(int column) {
  char letters[kMaxColLetters];
  return std::string(letters, static_cast<size_t>(colLetters(column, letters)));
}

Result<CellRef> splitRef(std::string_view ref) {
  // Every cell of a worksheet passes here, so the letters are read in the
  // same pass instead of through colIndex (same rule: 1 to 3 of A to Z).
  size_t n = 0;
  int col = 0;
  while (n < ref.size() && ref[n] >= 'A' && ref[n] <= 'Z') {
    col = col * 26 + (ref[n] - 'A' + 1);
    if (++n > 3) return Fail(Str("bad cell reference ", Quote(ref)));
  }
  std::string_view rowPart = ref.substr(n);
  auto bad = [&] { return Fail(Str("bad cell reference ", Quote(ref))); };
  if (n == 0 || rowPart.empty()) return bad();
  if (rowPart.size() >= 2 && rowPart.front() == '0') return bad();
  // Up to 18 digits cannot overflow, so only longer rows pay the check.
  const bool mayOverflow = rowPart.size() > 18;
  int64_t row = 0;
  for (char c : rowPart) {
    if (c < '0' || c > '9') return bad();  // also refuses "+" and "-"
    if (mayOverflow && row > (INT64_MAX - (c - '0')) / 10) return bad();
    row = row * 10 + (c - '0');
  }
  if (row <= 0) return bad();
  return CellRef{col - 1, row};
}

}  // namespace tolvo::xlsx
