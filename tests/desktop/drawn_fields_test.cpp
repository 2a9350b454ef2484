// Fields as the pages draw them: a character that is invisible or reorders
// the line is shown as <U+XXXX>, and a field that could carry one is
// isolated so it cannot move its neighbours; plain text draws as it always
// has.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "../review/workbook_fixture.h"
#include "base/encoding.h"
#include "base/unicode_case.h"
#include "desktop/drawn_field.h"
#include "desktop/text_format.h"
#include "fixture.h"

namespace tolvo::desktop {
namespace {

namespace rf = review::fixture;
using testing::DesktopTest;

class DrawnFieldsTest : public DesktopTest {
 protected:
  // Everything the review list, the details line, the source cells and the
  // preview list draw for the open book, in one text.
  std::string drawn() {
    std::string out;
    for (const std::string& l : lines(kRowsList)) out += l + "\n";
    for (int i = 0; i < d->win.count(kRowsList); ++i) {
      d->win.selectAt(kRowsList, i);
      d->selectLine();
      out += d->win.read(kRowDetails) + "\n";
      d->inspectRow();
      out += d->win.read(kTextDisplay) + "\n";
      d->showPage(kReviewPage);
      d->win.selectAt(kRowsList, -1);
    }
    if (d->preview()) {
      for (const std::string& l : lines(kPreviewList)) out += l + "\n";
    }
    return out;
  }
};

// The digests of what the five samples drew before fields were isolated:
// plain text must not move by a byte.
TEST_F(DrawnFieldsTest, TheSamplesDrawExactlyAsBefore) {
  const char* const kDigests[5] = {
      "18df022a6ab5a95df94f1b3769de1e19c81650d272ba004e01340c15d0386c2b",
      "18df022a6ab5a95df94f1b3769de1e19c81650d272ba004e01340c15d0386c2b",
      "049756b839635c2ac3d271cd285a6eb4299de3ff6a37f317508429ce5f60efe0",
      "cf9088ea841a4b297abeabd3a081cc9270559ba6b14d370748a78f3faf66d2b4",
      "06f51e1930715552909a2c22faa633d0a368d0f05dd03cb489cdc5b24f108cf7"};
  for (int s = 0; s < 5; ++s) {
    openSample(s);
    std::string text = drawn();
    EXPECT_EQ(Sha256Hex(text), kDigests[s]) << "sample " << s;
    d->book.reset();
    d->showPage(kReviewPage);
  }
}

TEST(DrawnField, ShowsEveryFormatCharacterAndIsolatesAllButPlainText) {
  struct Case {
    std::string raw, shown, isolated;
  } cases[] = {
      // Shown codes are plain ASCII: nothing is left that could reorder.
      {"5001", "5001", "5001"},
      {"\u202E1005", "<U+202E>1005", "<U+202E>1005"},
      {"MTR\u200B7", "MTR<U+200B>7", "MTR<U+200B>7"},
      {"\u061C\u200E\u200F\u2066x\u2069", "<U+061C><U+200E><U+200F><U+2066>x<U+2069>",
       "<U+061C><U+200E><U+200F><U+2066>x<U+2069>"},
      {"\u00AD\uFEFF\U000E0041", "<U+00AD><U+FEFF><U+E0041>", "<U+00AD><U+FEFF><U+E0041>"},
      // Right-to-left letters stay and are isolated, with what is around them.
      {"\u0639\u062F\u0627\u062F", "\u0639\u062F\u0627\u062F",
       "\u2066\u0639\u062F\u0627\u062F\u2069"},
      {"\u202E\u05D0", "<U+202E>\u05D0", "\u2066<U+202E>\u05D0\u2069"},
      {"a\xFF"
       "b",
       "a\xFF"
       "b",
       "\u2066a\xFF"
       "b\u2069"},  // an invalid byte stays as it is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShowInvisible(c.raw), c.shown) << c.raw;
    EXPECT_EQ(Isolate(ShowInvisible(c.raw)), c.isolated) << c.raw;
  }
  // Padding counts what is shown, never the isolate marks.
  EXPECT_EQ(IsolatePadded("<U+202E>\u05D0", 12), "\u2066<U+202E>\u05D0\u2069   ");
  EXPECT_EQ(IsolatePadded("\u0639\u062F", 4), "\u2066\u0639\u062F\u2069  ");
  EXPECT_EQ(IsolatePadded("G4", 4), "G4  ");
}

// A list field drawn in one step is the field the separate steps give, at
// every edge of the plain-ASCII path: the limit, white space that Short
// collapses or trims, and text that is not plain.
TEST(DrawnField, AppendFieldIsTheShortenedShownPaddedField) {
  const char* raws[] = {
      "",           "MTR0001",    "12345678901234", "123456789012345", "a b",     "a  b",
      " a",         "a ",         "a\tb",           "line\r\nbreak",   "\u00a0a", "\u0639\u062f",
      "MTR\u200b7", "\u202e1005", "a\xff"};
  for (const char* raw : raws) {
    for (int n : {1, 13, 14}) {
      std::string out = "x";
      AppendField(out, raw, n, n + 1);
      EXPECT_EQ(out, "x" + IsolatePadded(Short(ShowInvisible(raw), n), n + 1))
          << "raw " << raw << " n " << n;
    }
  }
}

// The table of format characters is general category Cf, checked against the
// Unicode data of the system where it has one.
TEST(DrawnField, FormatCharactersAreExactlyCategoryCf) {
  std::ifstream data("/usr/share/unicode/UnicodeData.txt");
  if (!data) GTEST_SKIP() << "no UnicodeData.txt on this system";
  std::set<char32_t> cf;
  for (std::string line; std::getline(data, line);) {
    size_t a = line.find(';'), b = line.find(';', a + 1);
    if (line.substr(b + 1, 2) == "Cf")
      cf.insert(static_cast<char32_t>(std::stoul(line.substr(0, a), nullptr, 16)));
  }
  ASSERT_FALSE(cf.empty());
  for (char32_t r = 0; r <= 0x10FFFF; ++r) {
    ASSERT_EQ(IsFormatRune(r), cf.count(r) == 1) << std::hex << static_cast<uint32_t>(r);
  }
}

// A workbook whose cells carry an override, a zero-width space and
// right-to-left letters: every place that draws them shows the codes and
// keeps each field in its column.
TEST_F(DrawnFieldsTest, BidiAndInvisibleCellsAreShownAndIsolatedOnEveryPage) {
  std::vector<std::string> overridden = rf::DataRow("00000001", "\u202E1005");
  std::vector<std::string> spaced = rf::DataRow("00000002", "5002");
  spaced[2] = "MTR\u200B0002";
  std::vector<std::string> arabic = rf::DataRow("00000003", "5003");
  arabic[2] = "\u0639\u062F\u0627\u062F3";
  std::string bytes =
      rf::MakeWorkbook({{"Data", {{"INTERIM"}, rf::StandardHeader(), overridden, spaced, arabic}}});
  ASSERT_TRUE(d->intake(bytes, "bidi.xlsx", "", "", "", ""));

  // Once shown, the override is plain text and needs no isolation; the
  // shortened meter and the Arabic one are isolated, and padded by what they
  // show (13 and 5 characters of 14). Line evaluation withholds the lines
  // whose cells hold a format character, naming the cell.
  EXPECT_EQ(
      lines(kRowsList),
      (std::vector<std::string>{
          " F3          00000001        MTR00000001    <U+202E>1005    Unsafe source",
          " F4          00000002        \u2066MTR<U+200B>0\u2026\u2069  5002            Unsafe "
          "source",
          " F5          00000003        \u2066\u0639\u062F\u0627\u062F3\u2069          5003        "
          "    "
          "Eligible"}));

  d->win.selectAt(kRowsList, 0);
  d->selectLine();
  EXPECT_EQ(d->win.read(kRowDetails),
            "Data    /    INTERIM    /    Row 3    /    Original reading \"<U+202E>1005\"    /    "
            "Reason \"21\"\r\n0301    2026-11    REGULAR    Data!F3: invisible or bidirectional "
            "character");
  d->inspectRow();
  EXPECT_NE(d->win.read(kTextDisplay).find("\r\nF     New Reading     <U+202E>1005\r\n"),
            std::string::npos)
      << d->win.read(kTextDisplay);
  d->showPage(kReviewPage);
  d->win.selectAt(kRowsList, 2);
  d->inspectRow();
  EXPECT_NE(d->win.read(kTextDisplay)
                .find("\r\nC     Meter     \u2066\u0639\u062F\u0627\u062F3\u2069\r\n"),
            std::string::npos)
      << d->win.read(kTextDisplay);

  d->showPage(kReviewPage);
  ASSERT_TRUE(d->preview());
  // Only the Arabic row is eligible; it is drawn isolated and padded by what
  // it shows (5 of 16).
  EXPECT_EQ(lines(kPreviewList),
            (std::vector<std::string>{" Data!F5                   00000003          0301          "
                                      "\u2066\u0639\u062F\u0627\u062F3\u2069"
                                      "            2026-11     5003          21"}));
}

}  // namespace
}  // namespace tolvo::desktop
