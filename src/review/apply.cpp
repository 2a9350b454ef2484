/*
 * Records one decision of a clerk about a line and produces the next version of the book with its
 * view. prepare checks the request and turns it into a Change; Apply and Revise append that to a
 * copy of the book, so the book they are called on stays as it was even when a later step fails.
 * Apply builds the whole view again, while Revise hands the view it was given to Update.
 */
#include <algorithm>
#include <optional>

#include "base/timestamp.h"
#include "base/utf8.h"
#include "review/book.h"

namespace tolvo::review {
namespace {

// A review note must fit the preview row's note.
constexpr size_t kMaxNoteBytes = 1024;

// sectionWidth is the header row's width raised to the widest line of the
// section: a mapping may only name columns the clerk can see.
size_t sectionWidth(const View& view, const Line& line) {
  // Lines are matched by section id, not by name: with 5 headers and one row of 7 cells in the
  // same section, the width is 7.
  size_t width = line.Headers.size();
  for (const Line& other : view.Lines) {
    if (other.Group == line.Group) width = std::max(width, other.Raw.size());
  }
  return width;
}

}  // namespace

Result<Change> Book::prepare(int64_t version, std::string_view action, std::string_view reading,
                             std::string_view reason, const Line& line, std::string_view note,
                             std::string_view user, const Workbook* read,
                             const View* current) const {
  // A request made against an older version is refused, so it cannot land on a book that has
  // changed since.
  if (version != Version) return Fail("review changed, select the row again");
  // The limit counts bytes, not characters, and is taken before trimming, so surrounding spaces
  // count towards it.
  if (TrimSpace(note).empty() || TrimSpace(user).empty() || note.size() > kMaxNoteBytes) {
    return Fail("enter a short explanation");
  }

  Change change;
  change.At = FormatRFC3339(Now());
  change.User = std::string(user);
  change.Action = std::string(action);
  change.Row = line.ID;
  change.Reading = std::string(TrimSpace(reading));
  change.Reason = std::string(TrimSpace(reason));
  change.Note = std::string(TrimSpace(note));

  if (action == kActionMap) {
    Result<Mapping> mapping = parseMapping(change.Reading);
    if (!mapping) return Fail(mapping.error());
    // Declared outside the inner block because current may point into it and is still read by
    // sectionWidth below.
    std::optional<Result<View>> built;
    if (current == nullptr) {
      built = read != nullptr ? Build(*read) : Build();
      if (!*built) return Fail(built->error());
      current = &**built;
    }
    size_t width = sectionWidth(*current, line);
    for (int col : *mapping) {
      // With a width of 7, column 7 passes and 8 fails; a negative number would become a huge
      // size_t and fail as well.
      if (static_cast<size_t>(col) > width) return Fail("column outside this section");
    }
    // A mapping belongs to the whole section, and build looks up overrides by section id, so the
    // line's own id is replaced.
    change.Row = line.Group;
  } else if (action == kActionEdit) {
    bool ok = !line.Row.SourceCell.empty() && line.Warnings.empty() && digits(change.Reading) &&
              change.Reading.size() <= kMaxReadingDigits &&
              change.Reason.find_first_of("<>") == std::string::npos;
    if (!ok) return Fail("check the mapping and use a whole reading with a plain reason code");
  } else if (action == kActionExclude || action == kActionRestore) {
    change.Reading.clear();
    change.Reason.clear();
  } else {
    return Fail("unknown review action");
  }
  return change;
}

Result<Applied> Book::Apply(int64_t version, std::string_view action, std::string_view reading,
                            std::string_view reason, const Line& line, std::string_view note,
                            std::string_view user, const Workbook* read) const {
  Result<Change> change =
      prepare(version, action, reading, reason, line, note, user, read, nullptr);
  if (!change) return Fail(change.error());
  Applied out;
  out.Book = *this;
  // Version and Changes must grow together, before the build: it demands Version == Changes.size()
  // + 1, so version 4 with 3 changes becomes 5 with 4.
  out.Book.Version = Version + 1;
  out.Book.Changes.push_back(std::move(*change));
  // Without a reading, the original bytes are parsed again; a reading of other bytes is refused.
  Result<View> view = read != nullptr ? out.Book.Build(*read) : out.Book.Build();
  if (!view) return Fail(view.error());
  out.View = std::move(*view);
  return out;
}

Result<Revised> Book::Revise(int64_t version, std::string_view action, std::string_view reading,
                             std::string_view reason, const Line& line, std::string_view note,
                             std::string_view user, const Workbook& read,
                             const View& current) const {
  // A view of another version could not stand for this one's.
  if (current.Preview.Revision != Version) return Fail("source or revision mismatch");
  Result<Change> change =
      prepare(version, action, reading, reason, line, note, user, &read, &current);
  if (!change) return Fail(change.error());
  Revised out;
  out.Book = *this;
  out.Book.Version = Version + 1;
  out.Book.Changes.push_back(std::move(*change));
  // Update runs on the new book, change included, but receives the view from before that change.
  Result<ViewUpdate> update = out.Book.Update(read, current);
  if (!update) return Fail(update.error());
  out.Update = std::move(*update);
  return out;
}

}  // namespace tolvo::review
