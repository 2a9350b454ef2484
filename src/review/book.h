// The review book: one workbook exactly as received plus the clerk's changes.
//
// Nothing derived is stored. Build reads the workbook again, splits its sheets
// into sections, replays the changes and evaluates every line, so the same
// book always gives the same view and a change can never drift from the
// workbook it was made on. Books are values: every action makes a new one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/limits.h"
#include "base/result.h"
#include "ledger/preview.h"
#include "review/line.h"
#include "review/mapping.h"
#include "xlsx/xlsx.h"

namespace tolvo::review {

// The lanes a book may be opened in.
inline constexpr std::string_view kLaneTest = "TEST";
inline constexpr std::string_view kLaneFinal = "FINAL";

// Upper bounds of one book.
inline constexpr int64_t kMaxWorkbookBytes = kWorkbookLimit;
inline constexpr size_t kMaxLines = 20000;
// What a workbook over kMaxWorkbookBytes is.
inline constexpr std::string_view kTooLargeMessage = "XLSX exceeds 12 MiB";

// The review actions (Change::Action).
inline constexpr std::string_view kActionEdit = "edit";
inline constexpr std::string_view kActionExclude = "exclude";
inline constexpr std::string_view kActionRestore = "restore";
inline constexpr std::string_view kActionMap = "map";

// Link is where a workbook fetched from mail came from; all empty for local
// files and built-in samples.
struct Link {
  std::string Folder;
  std::string Sender;
  std::string Date;
  std::string Subject;

  bool operator==(const Link&) const = default;
};

// Change is one review action, oldest first in Book::Changes.
struct Change {
  std::string At;       // UTC, RFC 3339 with nanoseconds
  std::string User;     // who acted, as given
  std::string Action;   // "edit", "exclude", "restore" or "map"
  std::string Row;      // line id, or the section id for "map"
  std::string Reading;  // new reading, or the written mapping for "map"
  std::string Reason;   // new reason code, or the reason text for "map"
  std::string Note;     // the clerk's explanation

  bool operator==(const Change&) const = default;
};

// CauseGroup is one entry of the issue summary.
struct CauseGroup {
  std::string Cause;
  int64_t Count = 0;

  bool operator==(const CauseGroup&) const = default;
};

// View is the result of a build.
struct View {
  std::vector<Line> Lines;  // sheet order, row order
  ledger::Preview Preview;  // the eligible lines' rows

  // IssuesByCause counts the non-excluded lines per issue, most frequent
  // first, ties by cause in byte order.
  std::vector<CauseGroup> IssuesByCause() const;
  // CandidateColumns lists the columns a clerk may map for a section.
  std::vector<ColumnCandidate> CandidateColumns(std::string_view group) const;
};

// Workbook is workbook bytes as the reader gives them: what every build of a
// book with that id starts from. Reading is pure, so a caller may keep one
// and build later versions of the book from it instead of reading again.
struct Workbook {
  std::string ID;     // the book id of Bytes
  std::string Bytes;  // the bytes that were read
  std::vector<xlsx::Sheet> Sheets;
};

// ReadWorkbook reads workbook bytes; the reader's errors are returned
// unchanged.
Result<Workbook> ReadWorkbook(std::string_view bytes);

// ViewUpdate turns the view of one version of a book into the view of a
// later version: the lines the later changes can affect, evaluated again.
// The lines not listed are as they were.
struct ViewUpdate {
  struct Changed {
    size_t Index = 0;  // position in View::Lines
    Line Value;
  };
  std::vector<Changed> Lines;  // ascending Index
  int64_t Revision = 0;        // the later version
  std::string Name;            // the later book's name (the preview's source name)

  // ApplyTo makes `view`, the view the update was made from, the later
  // version's view: what Build of that version gives.
  void ApplyTo(View& view) &&;
};

struct Applied;
struct Revised;

struct Book {
  std::string ID;    // SHA-256 of Original, 64 lower-case hex digits
  std::string Name;  // workbook file name, no folder
  std::string Mode;  // lane: "TEST" or "FINAL"
  Link Origin;
  std::string Original;  // the workbook bytes
  int64_t Version = 1;   // number of changes + 1; the preview's revision
  std::vector<Change> Changes;

  // Build reads the workbook and evaluates every line. Errors: "source or
  // revision mismatch", the reader's errors unchanged, "over 20,000 rows in
  // workbook", "no source data rows found".
  Result<View> Build() const;
  // Build from the workbook as read before: the same view as Build() when
  // `read` is the reading of Original; a reading of other bytes is "source or
  // revision mismatch".
  Result<View> Build(const Workbook& read) const;

  // Apply validates one action against the view of `version`, appends its
  // change to a copy of this book and builds the copy. This book is never
  // modified. Errors: "review changed, select the row again", "enter a short
  // explanation", the mapping errors, "column outside this section", "check
  // the mapping and use a whole reading with a plain reason code", "unknown
  // review action", and the build's errors.
  // With `read` (the reading of Original) its builds start from it.
  Result<Applied> Apply(int64_t version, std::string_view action, std::string_view reading,
                        std::string_view reason, const Line& line, std::string_view note,
                        std::string_view user, const Workbook* read = nullptr) const;

  // Update is Build for a caller that holds `before`, the view of this book
  // with fewer of its changes (its preview's Revision tells how many), and
  // `read`, the reading of Original: only the lines the later changes touch,
  // and the lines whose duplicate key they affect, are evaluated again.
  // Errors: "source or revision mismatch" (also when `before` is not a view
  // of this workbook in this lane, or not of an earlier version).
  Result<ViewUpdate> Update(const Workbook& read, const View& before) const;

  // Revise is Apply for a caller that holds `current`, the view of this
  // version, and `read`: it returns the new book and the update that turns
  // `current` into the new book's view. The errors are Apply's.
  Result<Revised> Revise(int64_t version, std::string_view action, std::string_view reading,
                         std::string_view reason, const Line& line, std::string_view note,
                         std::string_view user, const Workbook& read, const View& current) const;

  // Path is folder/<Mode>/<ID>.t5.
  std::filesystem::path Path(const std::filesystem::path& folder) const;
  // Save writes the book as a protected record at Path(folder).
  Status Save(const std::filesystem::path& folder) const;

  bool operator==(const Book&) const = default;

 private:
  // The id is the id of Original and the version counts the changes.
  bool consistent() const;
  // consistent(), for a book whose bytes `read` holds, without hashing them.
  bool readingOf(const Workbook& read) const;
  // The build steps after the reading.
  Result<View> build(std::vector<xlsx::Sheet> sheets) const;
  // The change an action makes, validated; `current` is the view of this
  // version when the caller has it.
  Result<Change> prepare(int64_t version, std::string_view action, std::string_view reading,
                         std::string_view reason, const Line& line, std::string_view note,
                         std::string_view user, const Workbook* read, const View* current) const;
};

// Applied is a successful action: the new book and its view.
struct Applied {
  review::Book Book;
  review::View View;
};

// Revised is a successful action for a caller that keeps its view: the new
// book and what it changes in the view.
struct Revised {
  review::Book Book;
  ViewUpdate Update;
};

// ID is the book id of workbook bytes: SHA-256 as 64 lower-case hex digits.
std::string ID(std::string_view bytes);

// Open makes a new book (version 1, no changes) whose build succeeds; it does
// not save it. The name keeps only its last element (after "/" or "\").
// Errors: "choose a review lane", "XLSX exceeds 12 MiB", the build's errors.
// With `read` (the reading of the bytes) the trial build starts from it;
// with `built`, the trial build's view is kept there for a caller that keeps
// this very book.
Result<Book> Open(std::string_view bytes, std::string_view name, std::string_view lane,
                  const Link& origin, const Workbook* read = nullptr, View* built = nullptr);

}  // namespace tolvo::review
