// Line evaluation: one data row under review, and the single reason it is
// withheld from the preview (its issue), or none when it is eligible.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "ledger/preview.h"
#include "review/mapping.h"
#include "review/texts.h"

namespace tolvo::review {

// The issue vocabulary. The review page groups and counts lines by these
// exact texts.
inline constexpr std::string_view kIssueTotals = "Totals row";
inline constexpr std::string_view kIssueCheckColumns = "Check columns";
inline constexpr std::string_view kIssueUnsafe = "Unsafe source";
inline constexpr std::string_view kIssueMissingIdentity = "Missing identity";
inline constexpr std::string_view kIssueCheckPeriod = "Check period";
inline constexpr std::string_view kIssueBlankReading = "Blank reading";
inline constexpr std::string_view kIssueBadReading = "Bad reading";
inline constexpr std::string_view kIssueCheckFields = "Check fields";
inline constexpr std::string_view kIssueDuplicate = "Duplicate key";
inline constexpr std::string_view kIssueExcluded = "Excluded";

inline constexpr std::string_view kKindTotals = "totals";
inline constexpr std::string_view kKindData = "data";

// The line warning, after the cell's name, of a cell whose text holds a
// bidirectional control or another invisible format character.
inline constexpr std::string_view kInvisibleWarning = "invisible or bidirectional character";

// Readings are whole numbers of at most this many digits.
inline constexpr size_t kMaxReadingDigits = 20;

// Override carries a line's latest edit: it replaces the workbook's reading
// and reason (even when empty) and supplies the review note.
struct Override {
  std::string Reading;
  std::string Reason;
  std::string Note;
};

struct Line {
  std::string ID;       // section id, "/", row index
  std::string Group;    // section id
  std::string Section;  // "Main", "INTERIM" or "DEVIATION"
  std::string Sheet;
  int64_t Index = 0;             // 1-based row in the sheet
  std::vector<std::string> Raw;  // cells as read, untrimmed
  // The section's header row cells, and the header row's warnings followed
  // by the row's own: the header part is shared by the section's lines.
  Texts Headers;
  Texts Warnings;
  std::string Map;        // written mapping in force
  std::string Original;   // trimmed reading cell from the workbook
  std::string RawReason;  // trimmed reason cell from the workbook
  std::string Issue;      // empty when eligible
  std::string Kind;       // "totals" or "data"
  bool Excluded = false;
  ledger::PreviewRow Row;  // candidate preview row

  // evaluate fills Map, Kind, Original, RawReason, Row and Issue from the
  // position fields and Raw, Warnings. `edit` may be null. A mapped cell as
  // read, the sheet name, or the edit's reason or note holding a
  // bidirectional control or another format character (general category Cf)
  // appends "<cell>: invisible or bidirectional character" to Warnings, so the
  // line is withheld as "Unsafe source"; evaluate a line once.
  void evaluate(std::string_view map, const Override* edit, std::string_view lane);
  // evaluateParsed is evaluate with `parsed` = parseMapping(map), so a book
  // build parses each section's mapping once instead of once per line.
  void evaluateParsed(std::string_view map, const Result<Mapping>& parsed, const Override* edit,
                      std::string_view lane);
};

// HeaderWarningCount is how many of the line's Warnings are its section's
// header-row warnings (they lead the list and every line of the section shares
// them); the rest are the line's own.
inline size_t HeaderWarningCount(const Line& line) { return line.Warnings.SharedCount(); }

// isTotalsRow judges the first non-blank cell only: COUNT, TOTAL, TOTALS,
// SUMMARY, SUBTOTAL, SUB-TOTAL, GRAND TOTAL, or "TOTAL ", "TOTAL:",
// "SUBTOTAL ", "GRAND TOTAL" at its start (any letter case).
bool isTotalsRow(const std::vector<std::string>& cells);

// value is the trimmed text of the 1-based column, or empty when the column
// is 0, negative or beyond the row.
std::string value(const std::vector<std::string>& raw, int column);

// digits: not empty and only the ASCII digits 0 to 9.
bool digits(std::string_view s);

// isMonth: four-digit year, "-", two-digit month 01 to 12, nothing else.
bool isMonth(std::string_view period);

// ToJSON writes every field of the line with lower camel case keys; "row"
// carries the preview row's own keys.
json::Value ToJSON(const Line& line);

}  // namespace tolvo::review
