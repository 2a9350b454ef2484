// The preview document: the one thing review hands to the ledger.
//
// A preview carries the eligible rows of one revision of one reviewed
// workbook, with counts over the whole workbook. ValidatePreview decides
// whether the ledger accepts it; every import and run starts there.
//
// The file format: docs/formats.md, "Preview document".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace tolvo::ledger {

// The only mode a preview may carry.
inline constexpr std::string_view kPreviewMode = "OFFLINE PREVIEW ONLY";
// Upper bound on the source rows one preview may describe.
inline constexpr int64_t kMaxPreviewRows = 20000;

struct PreviewSource {
  std::string Name;    // "name": workbook file name as the clerk sees it
  std::string SHA256;  // "sha256": 64 hex characters of the workbook bytes

  bool operator==(const PreviewSource&) const = default;
};

struct PreviewCounts {
  int64_t Excluded = 0;  // "excluded", left out when 0
  int64_t Total = 0;     // "total"
  int64_t Ready = 0;     // "ready"
  int64_t Held = 0;      // "held"

  bool operator==(const PreviewCounts&) const = default;
};

struct PreviewRow {
  std::string EventKey;    // "eventKey"
  std::string SourceCell;  // "sourceCell", e.g. "Interim!F3"
  std::string Account;     // "account"
  std::string Service;     // "service"
  std::string Meter;       // "meter"
  std::string Period;      // "period", "2026-11"
  std::string Event;       // "event"
  std::string Reading;     // "reading", 1 to 20 ASCII digits
  std::string Reason;      // "reason", may be empty
  std::string ReviewNote;  // "reviewNote", may be empty, may span lines

  bool operator==(const PreviewRow&) const = default;
};

struct Preview {
  std::string Operator;          // "operator", left out when empty
  std::string Lane;              // "lane", left out when empty
  std::string Mode;              // "mode"
  PreviewSource Source;          // "source"
  int64_t Revision = 0;          // "revision"
  PreviewCounts Counts;          // "counts"
  std::vector<PreviewRow> Rows;  // "rows", eligible rows in source order

  bool operator==(const Preview&) const = default;
};

// JSON records, members in declaration order.
json::Value ToJSON(const PreviewSource& s);
json::Value ToJSON(const PreviewCounts& c);
json::Value ToJSON(const PreviewRow& r);
// A preview without rows writes "rows" as null, like any list never filled.
json::Value ToJSON(const Preview& p);
// A list of rows; an empty list is written as null.
json::Value RowsToJSON(const std::vector<PreviewRow>& rows);

// Decoding: member names matched exactly first, else regardless of ASCII
// case; unknown members ignored; null leaves a field empty. An error names
// the field whose value has the wrong type.
Result<PreviewRow> PreviewRowFromJSON(const json::Value& v);
// Rows from an array, or none from null.
Result<std::vector<PreviewRow>> RowsFromJSON(const json::Value& v);
Result<Preview> PreviewFromJSON(const json::Value& v);
// ParsePreview decodes a preview document from JSON text.
Result<Preview> ParsePreview(std::string_view text);

// ValidatePreview returns OK when the ledger accepts the preview, else the
// first rule it breaks. It never changes the preview.
Status ValidatePreview(const Preview& p);

// ValidRowForLane reports whether the row is acceptable as an eligible row of
// a preview for that lane: validRowForEnv(envForLane(lane), row).
bool ValidRowForLane(std::string_view lane, const PreviewRow& row);
// validRowForEnv applies the row rules with the given environment word.
bool validRowForEnv(std::string_view env, const PreviewRow& row);

}  // namespace tolvo::ledger
