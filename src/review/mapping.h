// Column mapping: which sheet column holds each of the seven reading fields.
//
// Workbooks title the same column in many ways (Account No, Acct,
// account_number), so header texts are normalised and matched against a
// fixed synonym table. A clerk can also type a mapping: seven tokens in field
// order, column letters or "-", separated by spaces or commas.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tolvo::review {

// The mapping fields, in the order of a written mapping. Only the reason
// (the last) may be absent.
inline constexpr int kFieldCount = 7;
inline constexpr std::array<std::string_view, kFieldCount> kFields = {
    "account", "service", "meter", "period", "event", "new reading", "reason"};
inline constexpr int kReadingField = 5;  // zero-based position of "new reading"
inline constexpr int kReasonField = 6;

// Highest column a mapping may name (SR).
inline constexpr int kMaxColumn = 512;

// The mapping of a section that has no header row.
inline constexpr std::string_view kNoMapping = "- - - - - - -";

// Seven 1-based column numbers in field order; the reason may be 0 (absent).
using Mapping = std::array<int, kFieldCount>;

// normalize folds "_", "-" and "." to spaces, lower-cases, collapses white
// space and maps known synonyms to their field name.
std::string normalize(std::string_view header);

// AutoMapping is the result of autoMap: the written mapping (seven tokens,
// upper-case letters or "-", single spaces) and whether the row is a header
// row (at least three fields matched by some cell).
struct AutoMapping {
  std::string Map;
  bool Header = false;
};

// autoMap detects a header row and maps each field to the one cell whose
// normalised text is the field's name ("-" when none or several match).
// (The documented name of this operation, auto, is a C++ keyword.)
AutoMapping autoMap(const std::vector<std::string>& cells);

// parseMapping reads a written mapping; errors:
//   "enter seven letters in field order, using - for an absent reason"
//   "choose unique columns for all required fields"
Result<Mapping> parseMapping(std::string_view written);

// column returns the 1-based number of column letters (case-insensitive,
// 1 to 3 letters, at most 512), or 0 when the token is not such letters.
int column(std::string_view token);

// Letter returns the letters of a 1-based column (1 -> A, 27 -> AA); empty
// for 0 or less.
std::string Letter(int column);

// ColumnCandidate is one column offered to the clerk when a section cannot be
// mapped automatically (see View::CandidateColumns).
struct ColumnCandidate {
  std::string Letter;                 // column letters
  std::string Header;                 // trimmed header cell, may be empty
  std::vector<std::string> Examples;  // up to 3 distinct non-empty cell texts

  bool operator==(const ColumnCandidate&) const = default;
};

}  // namespace tolvo::review
