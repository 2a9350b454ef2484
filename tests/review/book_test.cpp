/*
 * Checks how workbook bytes become a reviewable view: Open vets the size, lane and content, and
 * Build sorts rows into sections and lines, replays the recorded changes and counts the outcome.
 * Tests about changes write the change list by hand through withChanges instead of calling Apply,
 * so they can try sequences and actions directly. Line IDs come from the position of each row in
 * the sheet literals, so inserting a row into a fixture shifts the IDs below it.
 */
#include "review/book.h"

#include <gtest/gtest.h>

#include "workbook_fixture.h"

namespace tolvo::review {
namespace {

using fixture::DataRow;
using fixture::MakeWorkbook;
using fixture::SheetSpec;
using fixture::StandardHeader;

// The path mixes both kinds of slash, so views built from this book also show that only the last
// part is kept as the source name.
Book bookOf(const std::vector<SheetSpec>& sheets, std::string lane = "TEST") {
  auto book = Open(MakeWorkbook(sheets), "in/box\\readings.xlsx", lane, Link{});
  if (!book) ADD_FAILURE() << book.error().message();
  return book ? *book : Book{};
}

// A refused Build is recorded and yields an empty View, so a caller that indexes Lines must check
// the size first.
View viewOf(const Book& book) {
  auto view = book.Build();
  if (!view) ADD_FAILURE() << view.error().message();
  return view ? *view : View{};
}

// Time, user and note are fixed, as the tests here vary only what is replayed. The row is a line
// ID such as 0:3/4 for edit, exclude and restore, but a section ID such as 0:3 for map.
Change change(std::string action, std::string row, std::string reading = "",
              std::string reason = "") {
  return Change{"2026-11-03T08:15:00Z", "clerk", action, row, reading, reason, "note"};
}

// Build refuses a book whose version is not the number of changes plus one, so both are set
// together: two changes give version 3. The book is taken by value, which leaves the caller's copy
// free for the next case.
Book withChanges(Book book, std::vector<Change> changes) {
  book.Changes = std::move(changes);
  book.Version = static_cast<int64_t>(book.Changes.size()) + 1;
  return book;
}

// The pointer leads into v and dangles once that view is gone, so keep the view in a variable. An
// unknown ID gives null.
const Line* find(const View& v, std::string_view id) {
  for (const Line& l : v.Lines) {
    if (l.ID == id) return &l;
  }
  return nullptr;
}

TEST(Open, NamesLanesAndLimits) {
  std::string bytes = MakeWorkbook({{"S", {StandardHeader(), DataRow("00000001", "5")}}});
  auto book = Open(bytes, "C:\\mail\\in/June.xlsx", "FINAL", Link{"Inbox", "a@b", "d", "s"});
  ASSERT_TRUE(book) << book.error().message();
  // The name starts after the last separator of either kind.
  EXPECT_EQ(book->Name, "June.xlsx");
  EXPECT_EQ(book->Mode, "FINAL");
  // The ID is computed from the workbook bytes, not from the name, lane or origin. The preview
  // later shows the same value as SHA256.
  EXPECT_EQ(book->ID, ID(bytes));
  EXPECT_EQ(book->ID.size(), 64u);
  EXPECT_EQ(book->Version, 1);
  EXPECT_TRUE(book->Changes.empty());
  EXPECT_EQ(book->Origin.Folder, "Inbox");

  // A lane must match exactly: lower case and a leading blank are refused as well as an empty or
  // unknown name.
  for (const char* lane : {"test", "", "DEMO", " TEST"}) {
    auto bad = Open(bytes, "x.xlsx", lane, Link{});
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message(), "choose a review lane");
  }
  // One byte over the limit is refused for its size, before the content matters.
  auto big = Open(std::string(kMaxWorkbookBytes + 1, 'x'), "x.xlsx", "TEST", Link{});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error().message(), "XLSX exceeds 12 MiB");
  // At the limit the reader decides (here: not a zip).
  auto limit = Open(std::string(kMaxWorkbookBytes, 'x'), "x.xlsx", "TEST", Link{});
  ASSERT_FALSE(limit);
  // A result of 0 from rfind with start 0 means that the message begins with this prefix.
  EXPECT_EQ(limit.error().message().rfind("xlsx: ", 0), 0u) << limit.error().message();
}

TEST(Build, RefusesInconsistentBooks) {
  Book book = bookOf({{"S", {StandardHeader(), DataRow("00000001", "5")}}});
  Book wrongVersion = book;
  // Version 2 would need one recorded change, and this book has none.
  wrongVersion.Version = 2;
  Book wrongID = book;
  // Picks a replacement that differs from the first character whatever it was.
  wrongID.ID[0] = wrongID.ID[0] == 'a' ? 'b' : 'a';
  Book upperID = book;
  // The ID is compared as text, so the same hex digits in upper case do not match. The cast to
  // unsigned char is needed because toupper is undefined for negative values.
  for (char& c : upperID.ID) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Book& b : {wrongVersion, wrongID, upperID}) {
    auto v = b.Build();
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().message(), "source or revision mismatch");
  }
}

// Build can take a workbook that was read earlier, but only one read from the book's own bytes.
// The two fixtures have the same layout and differ in one account, so the shape of the reading
// cannot give the mismatch away.
TEST(Build, RefusesTheReadingOfOtherBytes) {
  Book book = bookOf({{"S", {StandardHeader(), DataRow("00000001", "5")}}});
  Book other = bookOf({{"S", {StandardHeader(), DataRow("00000002", "5")}}});
  Result<Workbook> read = ReadWorkbook(other.Original);
  ASSERT_TRUE(read);
  Result<View> v = book.Build(*read);
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error().message(), "source or revision mismatch");
}

TEST(Build, SectionsAndHeaders) {
  Book book = bookOf({
      {"Readings",
       {
           DataRow("00000009", "1"),     // 1: before any header
           {"  interim  "},              // 2: section row
           StandardHeader(),             // 3: header
           DataRow("00000001", "5000"),  // 4
           {},                           // 5: blank, skipped
           {"DEVIATION", "x"},           // 6: not a section row, a line
           {"Meter", "Account", "NR", "Reason", "Month", "Event Type", "Service ID"},  // 7
           {"MTR2", "00000002", "7", "", "2026-11", "REGULAR", "0301"},                // 8
       }},
      {"Second", {{"Deviation"}, {"00000003"}}},
  });
  View v = viewOf(book);
  // Rows 1, 4, 6 and 8 of the first sheet and row 2 of the second become lines. Section rows,
  // headers and the blank row do not, but they still use up row numbers.
  ASSERT_EQ(v.Lines.size(), 5u);

  const Line& before = v.Lines[0];
  EXPECT_EQ(before.ID, "0:0/1");
  EXPECT_EQ(before.Section, "Main");
  // One dash for each of the seven fields, as no header has been seen yet.
  EXPECT_EQ(before.Map, "- - - - - - -");
  EXPECT_EQ(before.Issue, "Check columns");

  const Line& first = v.Lines[1];
  EXPECT_EQ(first.ID, "0:3/4");
  // The group takes the number of the header in row 3, not of the section row above it.
  EXPECT_EQ(first.Group, "0:3");
  EXPECT_EQ(first.Section, "INTERIM");
  EXPECT_EQ(first.Sheet, "Readings");
  EXPECT_EQ(first.Headers, StandardHeader());
  EXPECT_EQ(first.Map, "A B C D E F G");
  EXPECT_EQ(first.Issue, "");

  EXPECT_EQ(v.Lines[2].ID, "0:3/6");  // INTERIM/DEVIATION with another cell is data

  const Line& second = v.Lines[3];
  EXPECT_EQ(second.ID, "0:7/8");
  EXPECT_EQ(second.Section, "INTERIM");  // a header row keeps the section name
  // The map gives the column of each field in fixed order: account, service, meter, period, event,
  // reading, reason. Row 7 has Account in B, Service ID in G, Meter in A, Month in E, Event Type
  // in F, NR in C and Reason in D.
  EXPECT_EQ(second.Map, "B G A E F C D");
  EXPECT_EQ(second.Issue, "");
  // The source cell points at the reading, which this header puts in column C.
  EXPECT_EQ(second.Row.SourceCell, "Readings!C8");

  const Line& other = v.Lines[4];
  // A section row opens a group of its own when no header follows: here it is row 1 of the second
  // sheet.
  EXPECT_EQ(other.ID, "1:1/2");
  EXPECT_EQ(other.Section, "DEVIATION");

  EXPECT_EQ(v.Preview.Mode, "OFFLINE PREVIEW ONLY");
  EXPECT_EQ(v.Preview.Lane, "TEST");
  EXPECT_EQ(v.Preview.Operator, "");
  EXPECT_EQ(v.Preview.Source.Name, "readings.xlsx");
  EXPECT_EQ(v.Preview.Source.SHA256, book.ID);
  EXPECT_EQ(v.Preview.Revision, 1);
  // The preview lists only the ready lines, while Total adds the held ones: 2 + 3 = 5.
  EXPECT_EQ(v.Preview.Rows.size(), 2u);
  EXPECT_EQ(v.Preview.Counts.Total, 5);
  EXPECT_EQ(v.Preview.Counts.Ready, 2);
  EXPECT_EQ(v.Preview.Counts.Held, 3);
  EXPECT_EQ(v.Preview.Counts.Excluded, 0);
}

TEST(Build, WarningsWithholdLinesAndBlockSectionRows) {
  std::vector<std::string> warnedHeader = StandardHeader();
  warnedHeader.push_back("=1+1");  // a formula: the header row carries a warning
  Book book = bookOf({
      {"S",
       {
           warnedHeader,
           DataRow("00000001", "5000"),
           {"INTERIM", "", "", "", "", "", "", "=NOW()"},  // section word under a warning
           DataRow("00000002", "5001"),
       }},
      {"Hidden", {StandardHeader(), DataRow("00000003", "5")}, true},
  });
  View v = viewOf(book);
  // The INTERIM row is one of the four lines, because its formula keeps it from acting as a
  // section row.
  ASSERT_EQ(v.Lines.size(), 4u);
  EXPECT_EQ(v.Lines[0].Issue, "Unsafe source");
  EXPECT_FALSE(v.Lines[0].Warnings.empty());
  EXPECT_EQ(v.Lines[0].Row.Account, "00000001");  // still shown
  EXPECT_EQ(v.Lines[1].ID, "0:1/3");              // not a section row
  // The last line therefore stays in the section of the first header and inherits that header's
  // warning.
  EXPECT_EQ(v.Lines[2].Group, "0:1");
  EXPECT_EQ(v.Lines[2].Issue, "Unsafe source");
  // A hidden sheet's header row still maps (its warning is carried along).
  EXPECT_EQ(v.Lines[3].Group, "1:1");
  EXPECT_EQ(v.Lines[3].Issue, "Unsafe source");
  EXPECT_EQ(v.Lines[3].Warnings.front(), "hidden sheet");
  EXPECT_EQ(v.Preview.Counts.Ready, 0);
}

TEST(Build, OutsideTextIsCaseMappedInEveryScript) {
  Book book = bookOf({
      {"Z\u00e4hler",
       {
           {"\u0131nter\u0131m"},  // dotless i: upper-cases to INTERIM
           {"Acct", "Service", "METER \u0130D", "Period", "Event", "NR", "Reason"},
           DataRow("00000001", "5000"),
           {"\u017fubtotal"},  // long s: a totals row
       }},
  });
  View v = viewOf(book);
  ASSERT_EQ(v.Lines.size(), 2u);
  EXPECT_EQ(v.Lines[0].Section, "INTERIM");
  EXPECT_EQ(v.Lines[0].Map, "A B C D E F G");
  EXPECT_EQ(v.Lines[0].Issue, "");
  EXPECT_EQ(v.Lines[1].Issue, "Totals row");

  // Sheet names differing only in the case of a non-ASCII letter collide.
  auto twice = Open(
      MakeWorkbook({{"Z\u00e4hler", {DataRow("1", "1")}}, {"Z\u00c4HLER", {DataRow("2", "2")}}}),
      "x.xlsx", "TEST", Link{});
  ASSERT_FALSE(twice.has_value());
  // The message quotes the second of the two names as it is written in the workbook.
  EXPECT_EQ(twice.error().message(), "xlsx: duplicate sheet name \"Z\u00c4HLER\"");
}

// A header of 512 long cells over thousands of lines must not be copied into
// every line: a workbook of a few hundred kilobytes would otherwise need
// gigabytes. The lines share one copy and still read as the header row.
TEST(Build, WideHeaderIsSharedByTheSectionsLines) {
  std::vector<std::string> header = StandardHeader();
  header.push_back("=1");  // a header warning the lines carry
  while (header.size() < 512) header.push_back(std::string(1000, 'h'));
  // The 504 long cells come to about 504,000 bytes. Copied into each of the 5,001 lines they would
  // need roughly 2.5 GB.
  fixture::Rows rows = {header};
  for (int i = 0; i < 5000; ++i) rows.push_back({"x"});
  rows.push_back({"=2"});  // a line with a warning of its own
  View v = viewOf(bookOf({{"S", rows}}));
  ASSERT_EQ(v.Lines.size(), 5001u);
  const Line& first = v.Lines.front();
  const Line& last = v.Lines.back();
  header[7] = "";  // a formula's value is not read
  EXPECT_EQ(first.Headers, header);
  EXPECT_EQ(last.Headers, header);
  // Equal contents would also hold for separate copies; equal addresses prove that the storage is
  // shared.
  EXPECT_EQ(&first.Headers[511], &last.Headers[511]);
  ASSERT_EQ(first.Warnings.size(), 1u);
  ASSERT_EQ(last.Warnings.size(), 2u);
  EXPECT_EQ(last.Warnings[0], first.Warnings[0]);
  // The header's warning comes first and stays shared even though this line adds one of its own.
  EXPECT_EQ(&last.Warnings[0], &first.Warnings[0]);
  EXPECT_NE(last.Warnings[1], first.Warnings[0]);
  // One header, 5,000 plain rows and this row put the formula in A5002.
  EXPECT_EQ(last.Warnings.back().rfind("A5002: ", 0), 0u) << last.Warnings.back();
  // Converting to a plain vector must join the shared warnings and the line's own, in that order.
  EXPECT_EQ(std::vector<std::string>(last.Warnings),
            (std::vector<std::string>{last.Warnings[0], last.Warnings[1]}));
}

TEST(Build, NoDataRows) {
  // Blank rows only, headers only and section rows only: none of them yields a line, and Open
  // itself already refuses the workbook.
  for (const auto& rows : std::vector<fixture::Rows>{
           {{}, {" "}},
           {StandardHeader(), StandardHeader()},
           {{"INTERIM"}, {"deviation"}},
       }) {
    auto book = Open(MakeWorkbook({{"S", rows}}), "x.xlsx", "TEST", Link{});
    ASSERT_FALSE(book);
    EXPECT_EQ(book.error().message(), "no source data rows found");
  }
}

// Neither sheet comes near the limit alone, so the refusal at 10,000 + 10,001 shows that the count
// runs across sheets. Exactly 20,000 lines still pass. The rows need no header to count.
TEST(Build, LineLimitCountsAllSheets) {
  auto sheetOf = [](int n) {
    fixture::Rows rows;
    for (int i = 0; i < n; ++i) rows.push_back({"x"});
    return rows;
  };
  auto at = Open(MakeWorkbook({{"A", sheetOf(10000)}, {"B", sheetOf(10000)}}), "x", "TEST", {});
  ASSERT_TRUE(at) << at.error().message();
  auto over = Open(MakeWorkbook({{"A", sheetOf(10000)}, {"B", sheetOf(10001)}}), "x", "TEST", {});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "over 20,000 rows in workbook");
}

TEST(Build, DuplicatesAndExclusion) {
  Book book = bookOf({{"S",
                       {StandardHeader(), DataRow("00000001", "5000"),  // 0:1/2
                        DataRow("00000001", "5001"),                    // 0:1/3 same key
                        DataRow("00000001", "12.5"),      // 0:1/4 same key, bad reading
                        DataRow("00000002", "5002")}}});  // 0:1/5
  View v = viewOf(book);
  // A line with a bad reading still takes part in the key comparison, and its own issue gives way
  // to the duplicate.
  for (const char* id : {"0:1/2", "0:1/3", "0:1/4"}) EXPECT_EQ(find(v, id)->Issue, "Duplicate key");
  EXPECT_EQ(find(v, "0:1/5")->Issue, "");
  EXPECT_EQ(v.Preview.Counts.Ready, 1);

  // With two of the three lines excluded, the key is left on one live line, which becomes ready.
  // The excluded two make up Held, so 2 ready + 2 held = 4.
  View one = viewOf(withChanges(book, {change("exclude", "0:1/3"), change("exclude", "0:1/4")}));
  EXPECT_EQ(find(one, "0:1/2")->Issue, "");
  EXPECT_EQ(find(one, "0:1/3")->Issue, "Excluded");
  EXPECT_TRUE(find(one, "0:1/3")->Excluded);
  EXPECT_EQ(one.Preview.Counts.Ready, 2);
  EXPECT_EQ(one.Preview.Counts.Excluded, 2);
  EXPECT_EQ(one.Preview.Counts.Held, 2);
  EXPECT_EQ(one.Preview.Counts.Total, 4);
  // Preview rows keep the sheet order, so row 2 comes before row 5.
  EXPECT_EQ(one.Preview.Rows[0].SourceCell, "S!F2");
  EXPECT_EQ(one.Preview.Rows[1].SourceCell, "S!F5");

  // Excluding only the bad one leaves two live duplicates.
  View two = viewOf(withChanges(book, {change("exclude", "0:1/4")}));
  EXPECT_EQ(find(two, "0:1/2")->Issue, "Duplicate key");
  EXPECT_EQ(find(two, "0:1/4")->Issue, "Excluded");
}

TEST(Build, ReplaysChanges) {
  // Sections 0:3 and 0:30: a change for 0:3 must not touch lines of 0:30.
  fixture::Rows rows = {{"filler"}, {"filler"}, StandardHeader()};
  // The readings are left blank, so a line that no edit reaches shows "Blank reading" and a
  // wrongly applied change stands out.
  for (int i = 4; i <= 5; ++i) rows.push_back(DataRow("0000000" + std::to_string(i), ""));
  // The fillers take rows 6 to 29, which puts the second header in row 30. Its ID 0:30 begins with
  // the text 0:3, so matching sections by bare prefix would fail here.
  for (int i = 6; i <= 29; ++i) rows.push_back({"filler"});
  rows.push_back(StandardHeader());
  rows.push_back(DataRow("00000031", ""));
  Book book = bookOf({{"S", rows}});

  struct Want {
    const char* id;
    const char* issue;
    const char* reading;
  };
  // Changes take effect in list order, so the same edit survives after a map but is lost before
  // one. An exclusion hides an earlier edit without erasing it: the line reads "Excluded" and
  // still shows 5.
  const struct {
    const char* name;
    std::vector<Change> changes;
    std::vector<Want> want;
  } cases[] = {
      {"edit", {change("edit", "0:3/4", "268", "")}, {{"0:3/4", "", "268"}}},
      {"later edit wins",
       {change("edit", "0:3/4", "268"), change("edit", "0:3/4", "269")},
       {{"0:3/4", "", "269"}}},
      {"edit after exclude restores the line",
       {change("exclude", "0:3/4"), change("edit", "0:3/4", "5")},
       {{"0:3/4", "", "5"}}},
      {"exclude after edit",
       {change("edit", "0:3/4", "5"), change("exclude", "0:3/4")},
       {{"0:3/4", "Excluded", "5"}}},
      {"restore drops exclusion and edit",
       {change("edit", "0:3/4", "5"), change("exclude", "0:3/4"), change("restore", "0:3/4")},
       {{"0:3/4", "Blank reading", ""}}},
      {"unknown action ignored", {change("shred", "0:3/4", "5")}, {{"0:3/4", "Blank reading", ""}}},
      // A re-map of 0:3 drops its edits and exclusions but not those of 0:30.
      {"map drops its section only",
       {change("edit", "0:3/4", "5"), change("exclude", "0:3/5"), change("edit", "0:30/31", "7"),
        change("map", "0:3", "A B C D E F -")},
       {{"0:3/4", "Blank reading", ""}, {"0:3/5", "Blank reading", ""}, {"0:30/31", "", "7"}}},
      {"edit after map stays",
       {change("map", "0:3", "A B C D E F -"), change("edit", "0:3/4", "5")},
       {{"0:3/4", "", "5"}}},
      {"map override in force",
       {change("map", "0:30", "- - - - - - -")},
       {{"0:30/31", "Check columns", ""}, {"0:3/4", "Blank reading", ""}}},
  };
  // A reading kept from before gives every version the same view as reading
  // the bytes again, case after case from the same reading.
  Result<Workbook> read = ReadWorkbook(book.Original);
  ASSERT_TRUE(read) << read.error().message();
  for (const auto& c : cases) {
    View v = viewOf(withChanges(book, c.changes));
    // The same reading serves each case in turn, so a Build that altered it would show up as a
    // difference in a later case.
    Result<View> fromRead = withChanges(book, c.changes).Build(*read);
    ASSERT_TRUE(fromRead) << c.name << ": " << fromRead.error().message();
    ASSERT_EQ(fromRead->Lines.size(), v.Lines.size()) << c.name;
    for (size_t i = 0; i < v.Lines.size(); ++i) {
      const Line& a = fromRead->Lines[i];
      const Line& b = v.Lines[i];
      EXPECT_TRUE(a.ID == b.ID && a.Issue == b.Issue && a.Excluded == b.Excluded &&
                  a.Map == b.Map && a.Raw == b.Raw && a.Row == b.Row)
          << c.name << " " << b.ID;
    }
    EXPECT_EQ(fromRead->Preview, v.Preview) << c.name;
    for (const Want& w : c.want) {
      const Line* l = find(v, w.id);
      ASSERT_NE(l, nullptr) << c.name << " " << w.id;
      EXPECT_EQ(l->Issue, w.issue) << c.name << " " << w.id;
      EXPECT_EQ(l->Row.Reading, w.reading) << c.name << " " << w.id;
    }
  }
  View mapped = viewOf(withChanges(book, {change("map", "0:3", "A B C D E F -")}));
  EXPECT_EQ(find(mapped, "0:3/4")->Map, "A B C D E F -");
  // The neighbouring section keeps the mapping of its own header.
  EXPECT_EQ(find(mapped, "0:30/31")->Map, "A B C D E F G");
}

TEST(View, IssuesByCause) {
  fixture::Rows rows = {StandardHeader()};
  for (const char* reading : {"1.5", "x", "-1", "", "", "", "7", "8"}) {
    // The number runs from 11 to 18, so each account is different and "Duplicate key" cannot mask
    // the cause under test.
    rows.push_back(DataRow("000000" + std::to_string(rows.size() + 10), reading));
  }
  rows.push_back({"TOTAL", "", "", "", "", "99"});
  Book book = bookOf({{"S", rows}});
  book = withChanges(book, {change("exclude", "0:1/9")});  // the last eligible one
  std::vector<CauseGroup> got = viewOf(book).IssuesByCause();
  // The eligible line in row 8 and the excluded one in row 9 are left out. Larger groups come
  // first, and of the two groups of 3 "Bad reading" precedes "Blank reading".
  std::vector<CauseGroup> want = {{"Bad reading", 3}, {"Blank reading", 3}, {"Totals row", 1}};
  EXPECT_EQ(got, want);
}

TEST(View, CandidateColumns) {
  // The headings of F and G are blank, so no column is known for the reading and the whole section
  // waits for a mapping.
  Book book = bookOf(
      {{"S",
        {{"Account", "Service", "Meter", "Period", "Event", "", " ", "Reason"},
         {"00000001", "0301", "M1", "2026-11", "REGULAR", "5120", "5044", "21"},
         {"00000002", "0301", "M2", "2026-11", "REGULAR", "5120", "5150", "21", "", " note "},
         {"00000003", "0301", "M3", "2026-11", "REGULAR", "5300", "5044", "21"},
         {"00000004", "0301", "M4", "2026-11", "REGULAR", "5400", "", "21"}}}});
  View v = viewOf(book);
  ASSERT_EQ(v.Lines.size(), 4u);
  for (const Line& l : v.Lines) EXPECT_EQ(l.Issue, "Check columns");
  std::vector<ColumnCandidate> got = v.CandidateColumns("0:1");
  // Each candidate holds its letter, its heading and up to three distinct non-blank values in row
  // order. Column A therefore stops before 00000004, and F lists 5120 once although two rows have
  // it. Only one row reaches as far as J, and its value is trimmed.
  std::vector<ColumnCandidate> want = {
      {"A", "Account", {"00000001", "00000002", "00000003"}},
      {"B", "Service", {"0301"}},
      {"C", "Meter", {"M1", "M2", "M3"}},
      {"D", "Period", {"2026-11"}},
      {"E", "Event", {"REGULAR"}},
      {"F", "", {"5120", "5300", "5400"}},
      {"G", "", {"5044", "5150"}},
      {"H", "Reason", {"21"}},
      {"J", "", {"note"}},  // I has neither header nor example
  };
  EXPECT_EQ(got, want);
  // An unknown section gives an empty list, not an error.
  EXPECT_TRUE(v.CandidateColumns("0:9").empty());
}

}  // namespace
}  // namespace tolvo::review
