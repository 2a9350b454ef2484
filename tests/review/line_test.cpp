/*
 * Exercises a single Line without reading a workbook: lineOf fills in what a reader would supply,
 * and evaluate derives the issue, the kind, the original values and the preview row from a column
 * map, an optional edit and the lane. Issue holds one cause even when several apply, so much of
 * the testing here pins which cause wins. Duplicate keys and exclusions depend on the whole book
 * and are left to the tests of Build.
 */
#include "review/line.h"

#include <gtest/gtest.h>

#include <optional>

#include "ledger/event_key.h"

namespace tolvo::review {
namespace {

// One letter for each field, in the order in which row() lays out its cells: account, service,
// meter, period, event, reading, reason.
constexpr const char* kMap = "A B C D E F G";

// Index 12 is the row number that appears in source cells, as in Readings!F12. Issue, Map and Row
// stay unset until evaluate runs.
Line lineOf(std::vector<std::string> raw, std::vector<std::string> warnings = {}) {
  Line l;
  l.ID = "0:2/12";
  l.Group = "0:2";
  l.Section = "Main";
  l.Sheet = "Readings";
  l.Index = 12;
  l.Raw = std::move(raw);
  l.Warnings = std::move(warnings);
  return l;
}

// The event comes last among the parameters so that it can have a default, but it sits ahead of
// the reading in the row.
std::vector<std::string> row(std::string account, std::string period, std::string reading,
                             std::string event = "REGULAR") {
  return {account, "0301", "MTR0001", period, event, reading, "21"};
}

TEST(TotalsRow, FirstNonBlankCellDecides) {
  // The word must end where the match ends: "SUBTOTAL north" is a totals row, "TOTALLY" is not.
  // "Totals" counts while "SUBTOTALS" does not. A total word in a later cell has no effect once an
  // earlier cell holds text.
  const struct {
    std::vector<std::string> cells;
    bool want;
  } cases[] = {
      {{"", "  Total: ", "5"}, true},
      {{"grand total (all zones)"}, true},
      {{"count"}, true},
      {{"Sub-Total"}, true},
      {{"SUBTOTAL north"}, true},
      {{"Totals"}, true},
      {{"TOTALLY"}, false},
      {{"SUBTOTAL"}, true},
      {{"SUBTOTALS"}, false},
      {{"00000001", "0301", "TOTAL"}, false},
      {{"", " "}, false},
      // Letter case of every script: long s and dotless i upper-case into ASCII.
      {{"\u017fubtotal"}, true},
      {{"\u0131"}, false},
      {{"GRAND TOTAL \u00e4"}, true},
      {{"\uff34\uff2f\uff34\uff21\uff2c"}, false},  // full-width letters stay themselves
      {{}, false},
  };
  for (const auto& c : cases) {
    // The last cell labels a failure; the check for an empty row is needed because back() on an
    // empty vector is undefined.
    EXPECT_EQ(isTotalsRow(c.cells), c.want) << (c.cells.empty() ? "" : c.cells.back());
  }
}

TEST(Value, TrimmedCellOrEmpty) {
  std::vector<std::string> raw = {" a ", "b"};
  // Columns count from 1, so 1 is the first cell.
  EXPECT_EQ(value(raw, 1), "a");
  EXPECT_EQ(value(raw, 2), "b");
  EXPECT_EQ(value(raw, 3), "");
  // Zero, negative numbers and columns past the end give an empty text instead of reading outside
  // the row.
  EXPECT_EQ(value(raw, 0), "");
  EXPECT_EQ(value(raw, -1), "");
  EXPECT_TRUE(digits("000123"));
  // An empty text is not a number, so a blank reading cannot pass as digits.
  EXPECT_FALSE(digits(""));
  EXPECT_FALSE(digits("12a"));
  EXPECT_FALSE(digits("\xd9\xa1"));  // ARABIC-INDIC DIGIT ONE
}

TEST(Evaluate, IssuesInOrder) {
  const std::string big(161, '1');
  // The order is totals, mapping, warnings, then identity, with each earlier cause hiding the
  // later ones. For example, a row with no event and the reading 12.5 reports "Missing identity",
  // not "Bad reading". A reading may have leading zeros and up to 20 digits, but no sign,
  // separator or decimal point.
  const struct {
    const char* name;
    std::vector<std::string> raw;
    std::vector<std::string> warnings;
    const char* map;
    const char* issue;
  } cases[] = {
      {"eligible", row("00000001", "2026-11", "5000"), {}, kMap, ""},
      {"leading zeros kept", row("00000001", "2026-11", "000123"), {}, kMap, ""},
      {"single zero", row("00000001", "2026-11", "0"), {}, kMap, ""},
      {"yyyymm", row("00000001", "202611", "5"), {}, kMap, ""},
      {"totals", {"Total:", "", "", "", "", "99"}, {}, kMap, "Totals row"},
      {"unmapped wins over warnings",
       row("1", "2026-11", "5"),
       {"B3: x"},
       "- - - - - - -",
       "Check columns"},
      {"warning", row("00000001", "2026-11", "5000"), {"hidden sheet"}, kMap, "Unsafe source"},
      {"no event, bad reading",
       row("00000001", "2026-11", "12.5", ""),
       {},
       kMap,
       "Missing identity"},
      {"no account", row("", "2026-11", "5"), {}, kMap, "Missing identity"},
      {"one-digit month", row("1", "2026-1", "5"), {}, kMap, "Check period"},
      {"slash", row("1", "2026/11", "5"), {}, kMap, "Check period"},
      {"month 13", row("1", "2026-13", "5"), {}, kMap, "Check period"},
      {"month 00", row("1", "2026-00", "5"), {}, kMap, "Check period"},
      {"five digits", row("1", "20261", "5"), {}, kMap, "Check period"},
      {"blank", row("1", "2026-11", ""), {}, kMap, "Blank reading"},
      {"blank spaces", row("1", "2026-11", "   "), {}, kMap, "Blank reading"},
      {"decimal", row("1", "2026-11", "12.5"), {}, kMap, "Bad reading"},
      {"thousands", row("1", "2026-11", "1,234"), {}, kMap, "Bad reading"},
      {"sign", row("1", "2026-11", "-5"), {}, kMap, "Bad reading"},
      {"21 digits", row("1", "2026-11", std::string(21, '9')), {}, kMap, "Bad reading"},
      {"20 digits", row("1", "2026-11", std::string(20, '9')), {}, kMap, ""},
      {"161-byte account", row(big, "2026-11", "5"), {}, kMap, "Check fields"},
      {"inner line feed", row("1\n2", "2026-11", "5"), {}, kMap, "Check fields"},
  };
  for (const auto& c : cases) {
    Line l = lineOf(c.raw, c.warnings);
    // A null edit means that the workbook's own reading and reason are used.
    l.evaluate(c.map, nullptr, "TEST");
    EXPECT_EQ(l.Issue, c.issue) << c.name;
    EXPECT_EQ(l.Map, c.map) << c.name;
  }
}

TEST(Evaluate, BuildsThePreviewRow) {
  Line l = lineOf({" 00000001 ", "0301", "MTR0001", "202611", "REGULAR", " 5000 ", " 21 "});
  l.evaluate(kMap, nullptr, "FINAL");
  EXPECT_EQ(l.Kind, "data");
  EXPECT_EQ(l.Original, "5000");
  EXPECT_EQ(l.RawReason, "21");
  // Column F comes from the sixth letter of the map and 12 from the line's index.
  EXPECT_EQ(l.Row.SourceCell, "Readings!F12");
  EXPECT_EQ(l.Row.Period, "2026-11");
  // The key is computed from the normalised period, so 202611 and 2026-11 lead to the same event
  // key. The lane goes into it as well.
  EXPECT_EQ(l.Row.EventKey, *ledger::ComputeEventKeyForLane("FINAL", "00000001", "0301", "MTR0001",
                                                            "2026-11", "REGULAR"));
  EXPECT_EQ(l.Row.Account, "00000001");
  EXPECT_EQ(l.Row.Reading, "5000");
  EXPECT_EQ(l.Row.Reason, "21");
  EXPECT_TRUE(l.Row.ReviewNote.empty());

  // Columns in another order, no reason column.
  Line m = lineOf({"5000", "MTR0001", "00000001", "0301", "2026-11", "REGULAR"});
  // Read in field order, this puts the account in C, the service in D, the meter in B, the period
  // in E, the event in F and the reading in A. The dash leaves the reason empty without raising an
  // issue.
  m.evaluate("C D B E F A -", nullptr, "TEST");
  EXPECT_EQ(m.Issue, "");
  EXPECT_EQ(m.Row.SourceCell, "Readings!A12");
  EXPECT_EQ(m.RawReason, "");

  Line t = lineOf({"TOTAL", "", "", "", "", "5000"});
  t.evaluate(kMap, nullptr, "TEST");
  EXPECT_EQ(t.Kind, "totals");
  // A totals row gets no preview row at all, although its sixth cell holds a number.
  EXPECT_EQ(t.Row, ledger::PreviewRow{});

  Line u = lineOf({"00000001", "0301", "MTR0001", "2026-11", "REGULAR", "5000"});
  u.evaluate("- - - - - - -", nullptr, "TEST");
  EXPECT_EQ(u.Kind, "data");
  EXPECT_EQ(u.Row, ledger::PreviewRow{});
  // Without a mapping no column is known to hold the reading, so even the original value stays
  // empty.
  EXPECT_EQ(u.Original, "");
}

TEST(Evaluate, EditReplacesReadingReasonAndNote) {
  Line l = lineOf(row("00000001", "2026-11", ""));
  l.evaluate(kMap, nullptr, "TEST");
  EXPECT_EQ(l.Issue, "Blank reading");

  Override edit{"268", "", "meter photo"};
  // The same line is evaluated a second time, so the new result must replace the "Blank reading"
  // left by the first pass.
  l.evaluate(kMap, &edit, "TEST");
  EXPECT_EQ(l.Issue, "");
  EXPECT_EQ(l.Row.Reading, "268");
  EXPECT_EQ(l.Row.Reason, "");  // replaced even when empty
  EXPECT_EQ(l.Row.ReviewNote, "meter photo");
  EXPECT_EQ(l.Original, "");  // the workbook value stays visible
  EXPECT_EQ(l.RawReason, "21");

  Line bad = lineOf(row("00000001", "2026-11", "5000"));
  Override wrong{"12a", "21", "x"};
  // An edit passes through the same reading check as a workbook cell: 12a is held, and Original
  // still shows the 5000 it would have replaced.
  bad.evaluate(kMap, &wrong, "TEST");
  EXPECT_EQ(bad.Issue, "Bad reading");
  EXPECT_EQ(bad.Original, "5000");
}

TEST(Evaluate, InvisibleOrBidirectionalCharactersWithholdTheLine) {
  const std::string rlo = "\u202e", zwsp = "\u200b";
  // The column counts from 0 here, unlike the one passed to value(): 5 is the reading, which
  // appears as column F.
  auto with = [](int column, std::string text) {
    std::vector<std::string> r = row("00000001", "2026-11", "5001");
    r[column] = std::move(text);
    return r;
  };
  // A warning names the cell that holds the character. Trouble in the sheet name or in an edit's
  // reason or note has no cell of its own and is put on the reading cell, F12, which is named once
  // even if both the cell and the edit are affected. Cells are checked before trimming, so a mark
  // at the very edge still counts.
  const struct {
    const char* name;
    std::vector<std::string> raw;
    std::string sheet;
    std::optional<Override> edit;
    std::vector<std::string> want;  // the appended warnings; none: eligible
  } cases[] = {
      {"override in the reading", with(5, rlo + "1005"), "Readings", {}, {"Readings!F12"}},
      {"zero-width space in the meter",
       with(2, "MTR" + zwsp + "0001"),
       "Readings",
       {},
       {"Readings!C12"}},
      {"Arabic letter mark in the account",
       with(0, "\u061c00000001"),
       "Readings",
       {},
       {"Readings!A12"}},
      {"isolate in the reason", with(6, "21\u2066"), "Readings", {}, {"Readings!G12"}},
      {"mark at the edge, trimmed away elsewhere",
       with(1, " 0301\u200e "),
       "Readings",
       {},
       {"Readings!B12"}},
      {"byte order mark in the event", with(4, "\ufeffREGULAR"), "Readings", {}, {"Readings!E12"}},
      {"two cells, in field order",
       [&] {
         // The period is changed first and the meter second, yet C12 is expected before D12: the
         // warnings follow field order.
         auto r = with(3, "2026-11" + zwsp);
         r[2] = rlo + "MTR";
         return r;
       }(),
       "Readings",
       {},
       {"Readings!C12", "Readings!D12"}},
      {"in the sheet name",
       row("00000001", "2026-11", "5001"),
       "Read\u200fings",
       {},
       {"Read\u200fings!F12"}},
      {"in the edit's note",
       row("00000001", "2026-11", ""),
       "Readings",
       Override{"5001", "21", "checked\u2067"},
       {"Readings!F12"}},
      {"in the edit's reason",
       row("00000001", "2026-11", ""),
       "Readings",
       Override{"5001", "2\u202a1", "checked"},
       {"Readings!F12"}},
      {"reading cell and edit count once",
       with(5, rlo),
       "Readings",
       Override{"5001", "21", "x\u200b"},
       {"Readings!F12"}},
      {"an unmapped cell is not shown",
       [&] {
         // The extra cell is the eighth, outside the seven columns of the map, so it does not
         // reach the preview row and raises no warning.
         auto r = row("00000001", "2026-11", "5001");
         r.push_back(rlo);
         return r;
       }(),
       "Readings",
       {},
       {}},
      {"no-break and other spaces are no format characters",
       with(2, "MTR\u00a00001\u2028"),
       "Readings",
       {},
       {}},
      {"letters of other scripts are fine", with(2, "\u0417\u00e4hler"), "Readings", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Line l = lineOf(c.raw);
    l.Sheet = c.sheet;
    // The pointer leads into the case's own optional, which outlives the call.
    l.evaluate(kMap, c.edit ? &*c.edit : nullptr, "TEST");
    std::vector<std::string> want;
    for (const std::string& cell : c.want) {
      want.push_back(cell + ": invisible or bidirectional character");
    }
    EXPECT_EQ(l.Warnings.vector(), want);
    // An empty list of warnings must also leave the line eligible, which guards against holding
    // back ordinary foreign letters and spaces.
    if (want.empty()) {
      EXPECT_EQ(l.Issue, "") << l.Issue;
    } else {
      EXPECT_EQ(l.Issue, "Unsafe source");
    }
  }

  // Reader warnings come first; the appended ones follow them.
  Line warned = lineOf(with(5, rlo + "1"), {"hidden sheet"});
  warned.evaluate(kMap, nullptr, "TEST");
  EXPECT_EQ(warned.Warnings.vector(),
            (std::vector<std::string>{"hidden sheet",
                                      "Readings!F12: invisible or bidirectional character"}));
  // Totals rows and unmapped sections keep their own issue.
  Line totals = lineOf({"Total: " + rlo, "5"});
  // The totals and mapping checks come ahead of the warnings, so an invisible character does not
  // change either issue.
  totals.evaluate(kMap, nullptr, "TEST");
  EXPECT_EQ(totals.Issue, "Totals row");
  Line unmapped = lineOf(with(5, rlo));
  unmapped.evaluate("- - - - - - -", nullptr, "TEST");
  EXPECT_EQ(unmapped.Issue, "Check columns");
}

TEST(LineJSON, EveryFieldWithPreviewRowKeys) {
  Line l = lineOf(row("00000001", "2026-11", "5000"));
  l.evaluate(kMap, nullptr, "TEST");
  std::string got = json::Encode(ToJSON(l));
  // The text spans several neighbouring keys, so it pins their order as well as their names and
  // values.
  EXPECT_NE(got.find("\"id\":\"0:2/12\",\"group\":\"0:2\",\"section\":\"Main\",\"sheet\":"
                     "\"Readings\",\"index\":12,\"raw\":["),
            std::string::npos)
      << got;
  // Empty headers and warnings are written as [], not left out. The match stops right after the
  // eventKey name, so the test does not depend on the computed key.
  EXPECT_NE(got.find("\"headers\":[],\"warnings\":[],\"map\":\"A B C D E F G\",\"original\":"
                     "\"5000\",\"rawReason\":\"21\",\"issue\":\"\",\"kind\":\"data\",\"excluded\":"
                     "false,\"row\":{\"eventKey\":"),
            std::string::npos)
      << got;
  EXPECT_NE(got.find("\"sourceCell\":\"Readings!F12\""), std::string::npos) << got;
}

}  // namespace
}  // namespace tolvo::review
