// The rules a preview must meet before the ledger accepts it.
#include <string_view>
#include <unordered_set>

#include "base/encoding.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "ledger/event_key.h"
#include "ledger/preview.h"

namespace tolvo::ledger {
namespace {

constexpr size_t kMaxFieldBytes = 160;
constexpr size_t kMaxReadingBytes = 20;
constexpr size_t kMaxReasonBytes = 512;
constexpr size_t kMaxNoteBytes = 1024;

// The explicit length 3 keeps the NUL in the search set. Built from the bare literal, the view
// would end before it and a field containing NUL would pass.
bool hasLineBreakOrNul(std::string_view s) {
  return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool cleanField(std::string_view s) {
  return !s.empty() && s.size() <= kMaxFieldBytes && !HasEdgeSpace(s) && !hasLineBreakOrNul(s);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// validPeriod: exactly "YYYY-MM" with the month 01 to 12.
bool validPeriod(std::string_view p) {
  // The length test comes first because every index below relies on there being seven characters.
  if (p.size() != 7 || p[4] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6}) {
    if (!isDigit(p[i])) return false;
  }
  int month = (p[5] - '0') * 10 + (p[6] - '0');
  return month >= 1 && month <= 12;
}

// Ready must equal the rows present and Held the remainder, so with Total 10 and 7 rows, Held is 3
// and Excluded may be 0 to 3. Held cannot be negative here, which also keeps the row count from
// exceeding Total.
bool countsMatch(const PreviewCounts& c, int64_t rows) {
  if (c.Excluded < 0 || c.Held < c.Excluded) return false;
  if (c.Total < 1 || c.Total > kMaxPreviewRows) return false;
  if (c.Ready != rows || c.Held != c.Total - rows) return false;
  if (rows >= 1) return true;
  // No eligible rows is acceptable only when the clerk excluded every row.
  return c.Ready == 0 && c.Excluded == c.Held && c.Held == c.Total;
}

}  // namespace

bool validRowForEnv(std::string_view env, const PreviewRow& row) {
  for (const std::string* field :
       {&row.Account, &row.Service, &row.Meter, &row.Period, &row.Event, &row.SourceCell}) {
    if (!cleanField(*field)) return false;
  }
  if (!validPeriod(row.Period)) return false;
  if (row.Reading.empty() || row.Reading.size() > kMaxReadingBytes) return false;
  // Reason and ReviewNote skip cleanField because both may be empty. A note may also contain line
  // breaks; only its length is limited.
  if (hasLineBreakOrNul(row.Reason) || row.Reason.size() > kMaxReasonBytes) return false;
  if (row.ReviewNote.size() > kMaxNoteBytes) return false;
  // Digits only, so a sign, decimal point or space fails, while leading zeros pass.
  for (char c : row.Reading) {
    if (!isDigit(c)) return false;
  }
  // The key is recomputed from the row's own identity fields, so changing one of them without
  // updating EventKey fails the row. A key that cannot be computed fails it too. Reading and
  // SourceCell are not inputs to the key.
  auto key = ComputeEventKeyWithContext(kChannel, env, row.Account, row.Service, row.Meter,
                                        row.Period, row.Event);
  return key && *key == row.EventKey;
}

// Applies the same row rules as ValidatePreview to a single row; duplicates can only be found
// there, across the whole preview.
bool ValidRowForLane(std::string_view lane, const PreviewRow& row) {
  return validRowForEnv(envForLane(lane), row);
}

Status ValidatePreview(const Preview& p) {
  if (p.Mode != kPreviewMode) {
    return Fail(Str("invalid mode ", Quote(p.Mode), ": expected ", Quote(kPreviewMode)));
  }
  if (p.Revision < 1)
    return Fail(Str("invalid preview revision ", static_cast<long long>(p.Revision)));
  if (TrimSpace(p.Source.Name).empty()) return Fail("source.name is required");
  if (p.Source.SHA256.size() != 64) return Fail("source.sha256 must be 64 hex characters");
  if (auto decoded = HexDecode(p.Source.SHA256); !decoded) {
    return Fail(Wrap("source.sha256 invalid hex", decoded.error()));
  }
  // Passing this also caps the number of rows at kMaxPreviewRows, before the sets below reserve
  // space for them.
  if (!countsMatch(p.Counts, static_cast<int64_t>(p.Rows.size()))) {
    return Fail(
        "counts must match 1-20000 source rows with a nonempty eligible subset or all rows "
        "excluded");
  }
  const std::string env = envForLane(p.Lane);
  // The sets hold views into the strings of p.Rows, so the rows must stay unchanged while the sets
  // are in use.
  std::unordered_set<std::string_view> keys, cells;
  keys.reserve(p.Rows.size());
  cells.reserve(p.Rows.size());
  for (size_t i = 0; i < p.Rows.size(); ++i) {
    const PreviewRow& row = p.Rows[i];
    const unsigned long long number = i + 1;
    if (!validRowForEnv(env, row)) {
      return Fail(Str("invalid key, cell, identity or reading on eligible row ", number));
    }
    // Insertion reports false for a value already present. Comparison is by exact bytes, so "B2"
    // and "b2" count as different cells.
    if (!keys.insert(row.EventKey).second || !cells.insert(row.SourceCell).second) {
      return Fail(Str("duplicate event or source cell on eligible row ", number));
    }
  }
  return OK();
}

}  // namespace tolvo::ledger
