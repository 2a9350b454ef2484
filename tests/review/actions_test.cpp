/*
 * Builds small workbooks in memory, opens them as review books and applies one action at a time,
 * checking the returned book, its rebuilt view and the exact refusal text. open() yields a Book
 * with the View built from it, line() picks a Line out of that view by ID, and Apply takes the
 * revision, the action and that Line. Apply leaves its own book as it was and returns a new Book
 * and View, so a chain of actions has to carry both forward and pass the new revision each time.
 */
#include <gtest/gtest.h>

#include "base/timestamp.h"
#include "review/book.h"
#include "workbook_fixture.h"

namespace tolvo::review {
namespace {

using fixture::DataRow;
using fixture::MakeWorkbook;
using fixture::StandardHeader;

// One message serves several causes: an unmapped section, a totals line, a warned header, a
// malformed reading and an angle bracket in the reason. The case names in Refusals tell them
// apart.
const std::string kShape = "check the mapping and use a whole reading with a plain reason code";

// Both members must come from the same revision, because Apply is handed a Line of the view
// together with the version of the book.
struct Fixture {
  Book book;
  View view;
};

// A failure is recorded without stopping the test, since ASSERT macros cannot be used in a
// function that returns a value. The caller then gets an empty Fixture.
Fixture open(const fixture::Rows& rows) {
  auto book = Open(MakeWorkbook({{"S", rows}}), "r.xlsx", "TEST", Link{});
  if (!book) {
    ADD_FAILURE() << book.error().message();
    return {};
  }
  auto view = book->Build();
  if (!view) ADD_FAILURE() << view.error().message();
  return {*book, view ? *view : View{}};
}

// The result refers into v, so the view must outlive it.
const Line& line(const View& v, std::string_view id) {
  for (const Line& l : v.Lines) {
    if (l.ID == id) return l;
  }
  ADD_FAILURE() << "no line " << id;
  // Static, so that the reference returned for a missing ID stays valid after the call.
  static const Line none;
  return none;
}

// Returns "" for an accepted action, which lets a table list successes and refusals in one column.
// It passes the book's own version, so a revision mismatch has to be tested separately.
std::string applyError(const Fixture& f, std::string_view action, std::string_view reading,
                       std::string_view reason, std::string_view id, std::string_view note = "n",
                       std::string_view user = "clerk") {
  auto r = f.book.Apply(f.book.Version, action, reading, reason, line(f.view, id), note, user);
  return r ? "" : r.error().message();
}

TEST(Apply, EditStampsAndRebuilds) {
  Fixture f = open({StandardHeader(), DataRow("00000001", ""), DataRow("00000002", "5")});
  Time before = Now();
  auto r = f.book.Apply(1, "edit", " 268 ", " 22 ", line(f.view, "0:1/2"), "  photo of meter \n",
                        " clerk ");
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(f.book.Version, 1);  // untouched
  EXPECT_TRUE(f.book.Changes.empty());
  const Book& b = r->Book;
  EXPECT_EQ(b.Version, 2);
  ASSERT_EQ(b.Changes.size(), 1u);
  const Change& c = b.Changes[0];
  // The user is stored with its spaces, while reading, reason and note are trimmed at both ends.
  EXPECT_EQ(c.User, " clerk ");
  EXPECT_EQ(c.Action, "edit");
  EXPECT_EQ(c.Row, "0:1/2");
  EXPECT_EQ(c.Reading, "268");
  EXPECT_EQ(c.Reason, "22");
  EXPECT_EQ(c.Note, "photo of meter");
  // The clock was read before Apply, so the stamp may equal that time but not precede it. The
  // trailing Z pins UTC.
  auto at = ParseRFC3339(c.At);
  ASSERT_TRUE(at) << c.At;
  EXPECT_GE(*at, before);
  EXPECT_EQ(c.At.back(), 'Z');

  const Line& edited = line(r->View, "0:1/2");
  EXPECT_EQ(edited.Issue, "");
  EXPECT_EQ(edited.Row.Reading, "268");
  EXPECT_EQ(edited.Row.Reason, "22");
  EXPECT_EQ(edited.Row.ReviewNote, "photo of meter");
  // Original keeps the blank workbook cell; only Row carries the edited reading.
  EXPECT_EQ(edited.Original, "");
  EXPECT_EQ(r->View.Preview.Revision, 2);
  EXPECT_EQ(r->View.Preview.Counts.Ready, 2);

  // The old view's revision is refused against the new book.
  auto again = r->Book.Apply(1, "exclude", "", "", line(f.view, "0:1/3"), "n", "clerk");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "review changed, select the row again");
}

TEST(Apply, ExcludeRestoreAndEditOfExcludedLine) {
  Fixture f = open({StandardHeader(), DataRow("00000001", "5")});
  // The reading 99 and reason zz are passed on purpose: an exclusion must record both as empty.
  auto ex = f.book.Apply(1, "exclude", "99", "zz", line(f.view, "0:1/2"), "dup", "clerk");
  ASSERT_TRUE(ex) << ex.error().message();
  EXPECT_EQ(ex->Book.Changes[0].Reading, "");
  EXPECT_EQ(ex->Book.Changes[0].Reason, "");
  EXPECT_EQ(line(ex->View, "0:1/2").Issue, "Excluded");
  EXPECT_EQ(ex->View.Preview.Counts.Excluded, 1);
  // An excluded line counts as held too, so this single line appears in both counts.
  EXPECT_EQ(ex->View.Preview.Counts.Held, 1);

  Fixture g{ex->Book, ex->View};
  // An edit lifts the exclusion by itself, with no restore in between.
  auto edit = g.book.Apply(2, "edit", "7", "21", line(g.view, "0:1/2"), "fixed", "clerk");
  ASSERT_TRUE(edit) << edit.error().message();
  EXPECT_EQ(line(edit->View, "0:1/2").Issue, "");
  EXPECT_EQ(line(edit->View, "0:1/2").Row.Reading, "7");

  Fixture h{edit->Book, edit->View};
  auto restore = h.book.Apply(3, "restore", "", "", line(h.view, "0:1/2"), "undo", "clerk");
  ASSERT_TRUE(restore) << restore.error().message();
  // Restore drops the edit as well as the exclusion, so the workbook's 5 returns instead of the
  // edited 7. Three changes on a fresh book give version 4.
  EXPECT_EQ(line(restore->View, "0:1/2").Row.Reading, "5");
  EXPECT_EQ(restore->Book.Version, 4);
}

TEST(Apply, Refusals) {
  std::vector<std::string> warnedHeader = StandardHeader();
  warnedHeader.push_back("=1");
  // IDs read sheet:section/row, with sheets from 0 and rows from 1. Rows ahead of the first header
  // belong to section 0.
  Fixture f = open({
      DataRow("00000009", "1"),        // 0:0/1, unmapped section
      StandardHeader(),                // section 0:2
      DataRow("00000001", "5"),        // 0:2/3
      {"TOTAL", "", "", "", "", "5"},  // 0:2/4
      warnedHeader,                    // section 0:5 with a warning
      DataRow("00000002", "5"),        // 0:5/6
  });
  const std::string shortNote = "enter a short explanation";
  // An empty want means the action is accepted. The pairs of 1024 and 1025 bytes and of 20 and 21
  // digits pin both sides of each limit. In "A B C D E - G" the dash stands sixth, the place of
  // the reading, and only the seventh, the reason, may be absent.
  const struct {
    const char* name;
    const char* action;
    const char* reading;
    const char* reason;
    const char* id;
    std::string note;
    const char* user;
    std::string want;
  } cases[] = {
      {"blank note", "edit", "5", "", "0:2/3", "   ", "clerk", shortNote},
      {"blank user", "edit", "5", "", "0:2/3", "n", " \t", shortNote},
      {"1025-byte note", "exclude", "", "", "0:2/3", std::string(1025, 'n'), "clerk", shortNote},
      {"1024-byte note", "exclude", "", "", "0:2/3", std::string(1024, 'n'), "clerk", ""},
      {"unmapped section", "edit", "5", "", "0:0/1", "n", "clerk", kShape},
      {"totals line", "edit", "5", "", "0:2/4", "n", "clerk", kShape},
      {"warned header", "edit", "5", "", "0:5/6", "n", "clerk", kShape},
      {"21 digits", "edit", "123456789012345678901", "", "0:2/3", "n", "clerk", kShape},
      {"20 digits", "edit", "12345678901234567890", "", "0:2/3", "n", "clerk", ""},
      {"12a", "edit", "12a", "", "0:2/3", "n", "clerk", kShape},
      {"empty reading", "edit", "  ", "", "0:2/3", "n", "clerk", kShape},
      {"angle bracket", "edit", "5", "<b>", "0:2/3", "n", "clerk", kShape},
      {"closing bracket", "edit", "5", "b>", "0:2/3", "n", "clerk", kShape},
      {"unknown", "delete", "", "", "0:2/3", "n", "clerk", "unknown review action"},
      {"six letters", "map", "A B C D E F", "", "0:2/3", "n", "clerk",
       "enter seven letters in field order, using - for an absent reason"},
      {"map without reading", "map", "A B C D E - G", "", "0:2/3", "n", "clerk",
       "choose unique columns for all required fields"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(applyError(f, c.action, c.reading, c.reason, c.id, c.note, c.user), c.want) << c.name;
  }
  // The book is at revision 1, so a number ahead of it is refused just like an outdated one.
  auto stale = f.book.Apply(2, "exclude", "", "", line(f.view, "0:2/3"), "n", "clerk");
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().message(), "review changed, select the row again");
}

TEST(Apply, MapChecksTheSectionWidth) {
  // Header of 7 cells, widest line 9 cells: columns up to I may be named.
  Fixture f = open({StandardHeader(),
                    {"00000001", "0301", "MTR1", "2026-11", "REGULAR", "5", "21", "", "6"},
                    DataRow("00000002", "5")});
  EXPECT_EQ(applyError(f, "map", "A B C D E I -", "", "0:1/3"), "");
  EXPECT_EQ(applyError(f, "map", "A B C D E J -", "", "0:1/3"), "column outside this section");
  EXPECT_EQ(applyError(f, "map", "A B C D E F J", "", "0:1/2"), "column outside this section");

  auto r = f.book.Apply(1, "map", " a,b,c,d,e,i,- ", " because ", line(f.view, "0:1/3"), "n", "c");
  ASSERT_TRUE(r) << r.error().message();
  const Change& c = r->Book.Changes[0];
  // A map is recorded against the section, although a single line was selected.
  EXPECT_EQ(c.Row, "0:1");
  EXPECT_EQ(c.Reading, "a,b,c,d,e,i,-");
  EXPECT_EQ(c.Reason, "because");
  EXPECT_EQ(line(r->View, "0:1/2").Row.Reading, "6");
  EXPECT_EQ(line(r->View, "0:1/2").Map, "a,b,c,d,e,i,-");
  EXPECT_EQ(line(r->View, "0:1/3").Issue, "Blank reading");
}

}  // namespace
}  // namespace tolvo::review
