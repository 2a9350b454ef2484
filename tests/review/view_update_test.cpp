// A view updated after a change must be exactly the view a full build of the
// new version gives. Generated workbooks hold what makes one line's result
// depend on others or on its section: duplicate keys, totals rows, header
// rows with warnings, sections opened by INTERIM rows and later headers,
// rows before any header, invisible characters in cells, the sheet name and
// an edit's note; generated change sequences edit, exclude, restore and
// re-map them, also naming lines and sections that do not exist.
#include <gtest/gtest.h>

#include <random>

#include "base/json.h"
#include "base/strings.h"
#include "review/book.h"

namespace tolvo::review {
namespace {

using Cells = std::vector<std::string>;

template <typename T>
const T& pick(std::mt19937& random, const std::vector<T>& from) {
  return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
}

bool chance(std::mt19937& random, int percent) {
  return std::uniform_int_distribution<int>(1, 100)(random) <= percent;
}

Cells header(std::mt19937& random) {
  Cells h = {"Account", "Service", "Meter", "Period", "Event", "New Reading", "Reason"};
  if (chance(random, 30)) h.push_back("Note");
  if (chance(random, 15)) h.pop_back();  // no reason column, or no note
  return h;
}

Cells dataRow(std::mt19937& random) {
  // Small pools, so that keys collide and issues of every kind come up.
  Cells row = {pick<std::string>(random, {"1001", "1002", "1003", ""}),
               pick<std::string>(random, {"W", "E"}),
               pick<std::string>(random, {"M1", "M2", "M\u200b1"}),
               pick<std::string>(random, {"202611", "2026-11", "2026-13", "2026-1"}),
               pick<std::string>(random, {"READ", "READ", ""}),
               pick<std::string>(random, {"123", "", "12.5", "000123", "123456789012345678901"}),
               pick<std::string>(random, {"21", "", "x\u202ey"})};
  if (chance(random, 20)) row.push_back(pick<std::string>(random, {"7", "note", "2026-10"}));
  if (chance(random, 10)) row.resize(3);
  return row;
}

struct Generated {
  Book book;
  Workbook read;
};

Generated generate(uint32_t seed) {
  std::mt19937 random(seed);
  Generated g;
  const int sheets = std::uniform_int_distribution<int>(1, 3)(random);
  for (int s = 0; s < sheets; ++s) {
    xlsx::Sheet sheet;
    sheet.Name = chance(random, 15) ? "Da\u200bta" : Str("S", s);
    int64_t index = 0;
    const int rows = std::uniform_int_distribution<int>(5, 40)(random);
    for (int r = 0; r < rows; ++r) {
      xlsx::Row row;
      index += chance(random, 20) ? 2 : 1;
      row.Index = index;
      const int kind = std::uniform_int_distribution<int>(0, 99)(random);
      if (kind < 8) {
        row.Cells = header(random);
        if (chance(random, 20)) row.Warnings = {"sheet is hidden"};
      } else if (kind < 12) {
        row.Cells = {"", pick<std::string>(random, {" interim ", "DEVIATION"})};
      } else if (kind < 16) {
        row.Cells = {pick<std::string>(random, {"Total:", "grand total (all)", "1001"}), "",
                     "TOTAL"};
      } else if (kind < 18) {
        // A blank row is skipped; one with a warning is a line.
        if (chance(random, 50)) row.Warnings = {Str("A", index, ": merged area")};
      } else {
        row.Cells = dataRow(random);
        if (chance(random, 5)) row.Warnings = {Str("F", index, ": formula cell")};
      }
      sheet.Rows.push_back(std::move(row));
    }
    g.read.Sheets.push_back(std::move(sheet));
  }
  g.book.Original = Str("generated workbook ", seed);
  g.book.ID = ID(g.book.Original);
  g.book.Name = "generated.xlsx";
  g.book.Mode = chance(random, 50) ? "TEST" : "FINAL";
  g.read.ID = g.book.ID;
  g.read.Bytes = g.book.Original;
  return g;
}

Change randomChange(std::mt19937& random, const View& view) {
  const Line& line =
      view.Lines[std::uniform_int_distribution<size_t>(0, view.Lines.size() - 1)(random)];
  Change c{"2026-11-03T08:15:00Z", "clerk", "", line.ID, "", "", "checked"};
  const int kind = std::uniform_int_distribution<int>(0, 99)(random);
  if (kind < 35) {
    c.Action = "edit";
    c.Reading = pick<std::string>(random, {"5", "123", "", "12a"});
    c.Reason = pick<std::string>(random, {"21", "", "r\u200b"});
    if (chance(random, 10)) c.Note = "\u202echecked";
  } else if (kind < 55) {
    c.Action = "exclude";
  } else if (kind < 70) {
    c.Action = "restore";
  } else if (kind < 95) {
    c.Action = "map";
    c.Row = line.Group;
    std::vector<std::string> letters = {"A", "B", "C", "D", "E", "F", "G", "H"};
    std::shuffle(letters.begin(), letters.end(), random);
    c.Reading = Str(letters[0], " ", letters[1], " ", letters[2], " ", letters[3], " ", letters[4],
                    " ", letters[5], " ", chance(random, 30) ? "-" : letters[6]);
    // Often just the standard order back, or a mapping that is no mapping.
    if (chance(random, 30)) c.Reading = "A B C D E F G";
    if (chance(random, 10)) c.Reading = "- - - - - - -";
  } else {
    c.Action = pick<std::string>(random, {"shred", "edit", "exclude", "map"});
    c.Row = pick<std::string>(random, {"9:9/9", "0:0", "0:1/", "x"});
  }
  return c;
}

void expectSameView(const View& got, const View& want, const std::string& step) {
  ASSERT_EQ(got.Lines.size(), want.Lines.size()) << step;
  for (size_t i = 0; i < want.Lines.size(); ++i) {
    ASSERT_EQ(json::Encode(ToJSON(got.Lines[i])), json::Encode(ToJSON(want.Lines[i])))
        << step << " line " << i;
  }
  ASSERT_EQ(got.Preview, want.Preview) << step;
}

TEST(ViewUpdate, EqualsAFullBuildAfterEveryChange) {
  int issues = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    Generated g = generate(seed);
    Result<View> first = g.book.Build(g.read);
    if (!first) continue;  // a workbook of no lines
    std::mt19937 random(seed * 7919);
    Book book = g.book;
    View view = *first;
    for (int step = 0; step < 40; ++step) {
      Book next = book;
      next.Changes.push_back(randomChange(random, view));
      next.Version = book.Version + 1;
      const std::string where = Str("seed ", seed, " step ", step, " ", next.Changes.back().Action,
                                    " ", next.Changes.back().Row, " ", next.Changes.back().Reading);
      Result<View> want = next.Build(g.read);
      ASSERT_TRUE(want) << where << ": " << want.error().message();
      Result<ViewUpdate> update = next.Update(g.read, view);
      ASSERT_TRUE(update) << where << ": " << update.error().message();
      std::move(*update).ApplyTo(view);
      expectSameView(view, *want, where);
      book = std::move(next);
      for (const Line& l : view.Lines) issues += l.Issue == kIssueDuplicate;
    }
    // All the changes at once, from the first view: how a saved review is
    // opened again on the workbook's first build, under its saved name.
    book.Name = "saved under another name.xlsx";
    Result<View> saved = book.Build(g.read);
    ASSERT_TRUE(saved);
    View fromFirst = *first;
    Result<ViewUpdate> all = book.Update(g.read, fromFirst);
    ASSERT_TRUE(all) << all.error().message();
    std::move(*all).ApplyTo(fromFirst);
    expectSameView(fromFirst, *saved, Str("seed ", seed, " all changes"));
  }
  // The generator must reach the case that spreads across lines.
  EXPECT_GT(issues, 0);
}

TEST(ViewUpdate, RefusesAViewItWasNotMadeFor) {
  Generated g = generate(3);
  Result<View> first = g.book.Build(g.read);
  ASSERT_TRUE(first);
  Book next = g.book;
  next.Changes.push_back(Change{"t", "u", "exclude", first->Lines[0].ID, "", "", "n"});
  next.Version = 2;

  Generated other = generate(4);
  Result<View> otherView = other.book.Build(other.read);
  ASSERT_TRUE(otherView);
  View laterView = *first;
  laterView.Preview.Revision = 3;
  View otherLane = *first;
  otherLane.Preview.Lane = first->Preview.Lane == "TEST" ? "FINAL" : "TEST";
  Workbook otherBytes = g.read;
  otherBytes.Bytes += "x";
  Book noChanges = g.book;
  noChanges.Version = 2;

  const struct {
    const char* name;
    const Book& book;
    const Workbook& read;
    const View& before;
  } cases[] = {
      {"view of another workbook", next, g.read, *otherView},
      {"view of a later version", next, g.read, laterView},
      {"view of the other lane", next, g.read, otherLane},
      {"reading of other bytes", next, otherBytes, *first},
      {"version that does not count the changes", noChanges, g.read, *first},
  };
  for (const auto& c : cases) {
    Result<ViewUpdate> update = c.book.Update(c.read, c.before);
    ASSERT_FALSE(update) << c.name;
    EXPECT_EQ(update.error().message(), "source or revision mismatch") << c.name;
  }
}

}  // namespace
}  // namespace tolvo::review
