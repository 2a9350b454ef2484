/*
 * Turns one sheet row, its mapping and an optional edit into a candidate preview row and at most
 * one issue. evaluate parses the mapping for evaluateParsed, which clears earlier results, settles
 * totals rows and unusable mappings, then fills the row from the mapped cells. The edit and the
 * event key follow, and the first failing check names the issue. "Duplicate key" and "Excluded"
 * are not assigned here.
 */
#include "review/line.h"

#include <algorithm>

#include "base/strings.h"
#include "base/unicode_case.h"
#include "base/utf8.h"
#include "ledger/event_key.h"

namespace tolvo::review {
namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// rawCell is the cell of a 1-based column exactly as read, or empty.
std::string_view rawCell(const std::vector<std::string>& raw, int column) {
  // The sign is tested before the cast, which would turn a negative column into a huge index.
  // Column 0, an absent reason, reads as empty.
  if (column <= 0 || static_cast<size_t>(column) > raw.size()) return {};
  return raw[column - 1];
}

// invisibleCells names the cells whose text could show the clerk something
// other than what would be posted: a bidirectional control reorders a drawn
// reading, a zero-width character makes one meter look like another. The
// mapped cells are judged as read; the sheet name and the clerk's own reason
// and note count against the reading cell they belong to.
std::vector<std::string> invisibleCells(const Line& line, const Mapping& cols,
                                        const std::string& sourceCell, const Override* edit) {
  std::vector<std::string> cells;
  // A cell can be at fault twice, say in its reading and in the clerk's note, but is listed once.
  auto add = [&](std::string label) {
    if (std::find(cells.begin(), cells.end(), label) == cells.end()) {
      cells.push_back(std::move(label));
    }
  };
  for (int f = 0; f < kFieldCount; ++f) {
    if (HasFormatRune(rawCell(line.Raw, cols[f]))) {
      add(Str(line.Sheet, "!", Letter(cols[f]), line.Index));
    }
  }
  if (HasFormatRune(line.Sheet) ||
      (edit != nullptr && (HasFormatRune(edit->Reason) || HasFormatRune(edit->Note)))) {
    add(sourceCell);
  }
  return cells;
}

}  // namespace

bool isTotalsRow(const std::vector<std::string>& cells) {
  for (const std::string& cell : cells) {
    std::string_view trimmed = TrimSpace(cell);
    if (trimmed.empty()) continue;
    std::string t = ToUpperUnicode(trimmed);
    for (std::string_view exact :
         {"COUNT", "TOTAL", "TOTALS", "SUMMARY", "SUBTOTAL", "SUB-TOTAL", "GRAND TOTAL"}) {
      if (t == exact) return true;
    }
    // The space or colon keeps longer words out: "TOTAL: 4" matches, "TOTALIZER 4" stays data.
    return startsWith(t, "TOTAL ") || startsWith(t, "TOTAL:") || startsWith(t, "SUBTOTAL ") ||
           startsWith(t, "GRAND TOTAL");
  }
  return false;
}

std::string value(const std::vector<std::string>& raw, int column) {
  if (column <= 0 || static_cast<size_t>(column) > raw.size()) return {};
  return std::string(TrimSpace(raw[column - 1]));
}

bool digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!isDigit(c)) return false;
  }
  return true;
}

bool isMonth(std::string_view p) {
  if (p.size() != 7 || p[4] != '-') return false;
  for (size_t i : {0, 1, 2, 3, 5, 6}) {
    if (!isDigit(p[i])) return false;
  }
  int month = (p[5] - '0') * 10 + (p[6] - '0');
  return month >= 1 && month <= 12;
}

void Line::evaluate(std::string_view map, const Override* edit, std::string_view lane) {
  evaluateParsed(map, parseMapping(map), edit, lane);
}

void Line::evaluateParsed(std::string_view map, const Result<Mapping>& m, const Override* edit,
                          std::string_view lane) {
  Map = std::string(map);
  Original.clear();
  RawReason.clear();
  Row = {};
  Issue.clear();
  // Totals come before the mapping check, so such a row keeps its own issue even under a mapping
  // that does not parse.
  if (isTotalsRow(Raw)) {
    Kind = std::string(kKindTotals);
    Issue = std::string(kIssueTotals);
    return;
  }
  Kind = std::string(kKindData);
  if (!m) {
    Issue = std::string(kIssueCheckColumns);
    return;
  }
  const Mapping& cols = *m;
  Original = value(Raw, cols[kReadingField]);
  RawReason = value(Raw, cols[kReasonField]);

  ledger::PreviewRow row;
  row.SourceCell = Str(Sheet, "!", Letter(cols[kReadingField]), Index);
  row.Account = value(Raw, cols[0]);
  row.Service = value(Raw, cols[1]);
  row.Meter = value(Raw, cols[2]);
  row.Period = value(Raw, cols[3]);
  row.Event = value(Raw, cols[4]);
  row.Reading = Original;
  row.Reason = RawReason;
  // "202403" becomes "2024-03" before the key is computed, so both spellings give one key. The
  // month is not judged yet: "202413" becomes "2024-13" and ends as "Check period".
  if (row.Period.size() == 6 && digits(row.Period)) {
    row.Period =
        Str(std::string_view(row.Period).substr(0, 4), "-", std::string_view(row.Period).substr(4));
  }
  // The edit replaces the reading and reason but no identity field, so it cannot change the event
  // key. Original and RawReason keep the workbook's text.
  if (edit != nullptr) {
    row.Reading = edit->Reading;
    row.Reason = edit->Reason;
    row.ReviewNote = edit->Note;
  }
  Result<std::string> key = ledger::ComputeEventKeyForLane(lane, row.Account, row.Service,
                                                           row.Meter, row.Period, row.Event);
  // Moving the text out leaves key a success, so the test of key further down still tells whether
  // the identity was complete.
  if (key) row.EventKey = std::move(*key);
  Row = std::move(row);

  if (std::vector<std::string> cells = invisibleCells(*this, cols, Row.SourceCell, edit);
      !cells.empty()) {
    for (std::string& cell : cells) cell = Str(cell, ": ", kInvisibleWarning);
    Warnings = Warnings.Followed(std::move(cells));
  }
  // The order decides which issue is shown. Header warnings count too, so one bad header withholds
  // every data line of a section whose mapping parses.
  if (!Warnings.empty()) {
    Issue = std::string(kIssueUnsafe);
  } else if (!key) {
    Issue = std::string(kIssueMissingIdentity);
  } else if (!isMonth(Row.Period)) {
    Issue = std::string(kIssueCheckPeriod);
  } else if (Row.Reading.empty()) {
    // Blank is tested first because digits rejects empty text, which would otherwise be reported
    // as a bad reading.
    Issue = std::string(kIssueBlankReading);
  } else if (!digits(Row.Reading) || Row.Reading.size() > kMaxReadingDigits) {
    Issue = std::string(kIssueBadReading);
  } else if (!ledger::ValidRowForLane(lane, Row)) {
    Issue = std::string(kIssueCheckFields);
  }
}

json::Value ToJSON(const Line& line) {
  json::Value v = json::Value::Object();
  v.set("id", line.ID);
  v.set("group", line.Group);
  v.set("section", line.Section);
  v.set("sheet", line.Sheet);
  v.set("index", static_cast<long long>(line.Index));
  v.set("raw", json::Value::Strings(line.Raw));
  v.set("headers", json::Value::Strings(line.Headers));
  v.set("warnings", json::Value::Strings(line.Warnings));
  v.set("map", line.Map);
  // These two are the workbook's texts; "row" carries the values after an edit.
  v.set("original", line.Original);
  v.set("rawReason", line.RawReason);
  v.set("issue", line.Issue);
  v.set("kind", line.Kind);
  v.set("excluded", line.Excluded);
  v.set("row", ledger::ToJSON(line.Row));
  return v;
}

}  // namespace tolvo::review
