#include "review/book.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/encoding.h"
#include "base/strings.h"
#include "base/unicode_case.h"
#include "base/utf8.h"
#include "review/replay.h"
#include "xlsx/xlsx.h"

namespace tolvo::review {
namespace {

// Section is the part of a sheet that shares one header row and mapping.
struct Section {
  std::string id;
  std::string name;
  Texts headers;         // shared by the section's lines
  Texts headerWarnings;  // likewise
  std::string map;
};

// SectionMapping is the mapping in force for a section, parsed once.
struct SectionMapping {
  std::string written;
  Result<Mapping> parsed;
};

// RowShape is what section detection needs to know about a row.
struct RowShape {
  int filled = 0;
  int mayName = 0;        // filled cells that could name a field
  std::string lastUpper;  // upper-cased trimmed text of the last filled cell
};

RowShape shapeOf(const std::vector<std::string>& cells) {
  RowShape s;
  std::string_view last;
  for (const std::string& cell : cells) {
    std::string_view t = TrimSpace(cell);
    if (t.empty()) continue;
    ++s.filled;
    last = t;
    // No field name or synonym holds a digit, so such a cell never matches
    // one; counting the others lets most data rows skip header detection.
    if (t.find_first_of("0123456789") == std::string_view::npos) ++s.mayName;
  }
  if (s.filled == 1) s.lastUpper = ToUpperUnicode(last);
  return s;
}

}  // namespace

std::string ID(std::string_view bytes) { return Sha256Hex(bytes); }

Result<Book> Open(std::string_view bytes, std::string_view name, std::string_view lane,
                  const Link& origin, const Workbook* read, View* built) {
  if (lane != kLaneTest && lane != kLaneFinal) return Fail("choose a review lane");
  if (bytes.size() > static_cast<size_t>(kMaxWorkbookBytes)) {
    return Fail(std::string(kTooLargeMessage));
  }
  Book book;
  // A reading of these very bytes already carries their id.
  book.ID = read != nullptr && read->Bytes == bytes ? read->ID : ID(bytes);
  size_t cut = name.find_last_of("/\\");
  book.Name = std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
  book.Mode = std::string(lane);
  book.Origin = origin;
  book.Original = std::string(bytes);
  book.Version = 1;
  Result<View> view = read != nullptr ? book.Build(*read) : book.Build();
  if (!view) return Fail(view.error());
  if (built != nullptr) *built = std::move(*view);
  return book;
}

Result<Workbook> ReadWorkbook(std::string_view bytes) {
  Result<std::vector<xlsx::Sheet>> sheets = xlsx::Read(bytes);
  if (!sheets) return Fail(sheets.error());
  return Workbook{ID(bytes), std::string(bytes), std::move(*sheets)};
}

Result<View> Book::Build() const {
  if (!consistent()) return Fail("source or revision mismatch");
  Result<std::vector<xlsx::Sheet>> sheets = xlsx::Read(Original);
  if (!sheets) return Fail(sheets.error());
  return build(std::move(*sheets));
}

Result<View> Book::Build(const Workbook& read) const {
  if (!readingOf(read)) return Fail("source or revision mismatch");
  // The lines take the cells over, so the kept reading is copied.
  return build(read.Sheets);
}

bool Book::readingOf(const Workbook& read) const {
  // The reading's id is the id of its bytes: equal bytes need no hashing.
  return read.ID == ID && read.Bytes == Original &&
         Version == static_cast<int64_t>(Changes.size()) + 1;
}

bool Book::consistent() const {
  return ID == review::ID(Original) && Version == static_cast<int64_t>(Changes.size()) + 1;
}

Result<View> Book::build(std::vector<xlsx::Sheet> sheets) const {
  View view;
  ledger::Preview& preview = view.Preview;
  preview.Lane = Mode;
  preview.Mode = std::string(ledger::kPreviewMode);
  preview.Source.Name = Name;
  preview.Source.SHA256 = ID;
  preview.Revision = Version;

  Replay changes = replay(Changes);
  size_t rowCount = 0;
  for (const xlsx::Sheet& sheet : sheets) rowCount += sheet.Rows.size();
  view.Lines.reserve(std::min(rowCount, kMaxLines));
  // Keys are views into the lines' own rows: Lines never reallocates (its
  // capacity covers every row), so they stay valid for the whole build.
  std::unordered_map<std::string_view, int> keyCount;
  keyCount.reserve(std::min(rowCount, kMaxLines + 1));
  // Per line, its key's counter (null when the line is excluded or has no
  // key), so the duplicate pass need not hash the key again.
  std::vector<const int*> lineKeyCount;
  lineKeyCount.reserve(view.Lines.capacity());
  int64_t excluded = 0;

  for (size_t p = 0; p < sheets.size(); ++p) {
    xlsx::Sheet& sheet = sheets[p];
    Section section{Str(p, ":0"), "Main", {}, {}, std::string(kNoMapping)};
    SectionMapping mapping;
    bool mappingReady = false;
    for (xlsx::Row& row : sheet.Rows) {
      RowShape shape = shapeOf(row.Cells);
      if (shape.filled == 0 && row.Warnings.empty()) continue;
      if (shape.filled == 1 && row.Warnings.empty() &&
          (shape.lastUpper == "INTERIM" || shape.lastUpper == "DEVIATION")) {
        section = Section{Str(p, ":", row.Index), shape.lastUpper, {}, {}, std::string(kNoMapping)};
        mappingReady = false;
        continue;
      }
      // A header needs three matched fields, each from its own cell.
      if (shape.mayName >= 3) {
        AutoMapping detected = autoMap(row.Cells);
        if (detected.Header) {
          section =
              Section{Str(p, ":", row.Index), section.name, Texts::Shared(std::move(row.Cells)),
                      Texts::Shared(std::move(row.Warnings)), std::move(detected.Map)};
          mappingReady = false;
          continue;
        }
      }

      if (view.Lines.size() == kMaxLines) return Fail("over 20,000 rows in workbook");
      Line& line = view.Lines.emplace_back();
      line.ID = Str(section.id, "/", row.Index);
      line.Group = section.id;
      line.Section = section.name;
      line.Sheet = sheet.Name;
      line.Index = row.Index;
      line.Raw = std::move(row.Cells);
      line.Headers = section.headers;
      line.Warnings = section.headerWarnings.Followed(std::move(row.Warnings));
      if (!mappingReady) {
        auto override = changes.mappings.find(section.id);
        mapping.written = override != changes.mappings.end() ? override->second : section.map;
        mapping.parsed = parseMapping(mapping.written);
        mappingReady = true;
      }
      settleLine(line, mapping.written, mapping.parsed, changes, Mode);
      if (line.Excluded) ++excluded;
      const int* count = nullptr;
      if (!line.Excluded && !line.Row.EventKey.empty()) {
        int& n = keyCount[line.Row.EventKey];
        ++n;
        count = &n;
      }
      lineKeyCount.push_back(count);
    }
  }
  if (view.Lines.empty()) return Fail("no source data rows found");

  preview.Rows.reserve(view.Lines.size());
  for (size_t i = 0; i < view.Lines.size(); ++i) {
    Line& line = view.Lines[i];
    if (lineKeyCount[i] != nullptr && *lineKeyCount[i] > 1) {
      line.Issue = std::string(kIssueDuplicate);
    }
    if (line.Issue.empty()) preview.Rows.push_back(line.Row);
  }
  preview.Counts.Excluded = excluded;
  preview.Counts.Total = static_cast<int64_t>(view.Lines.size());
  preview.Counts.Ready = static_cast<int64_t>(preview.Rows.size());
  preview.Counts.Held = preview.Counts.Total - preview.Counts.Ready;
  return view;
}

}  // namespace tolvo::review
