// The review page, driven the way a clerk drives it: samples, local files,
// the rows list, F8, edits, exclusions, mappings and saved books.
#include <gtest/gtest.h>

#include <QTest>
#include <fstream>

#include "desktop/constants.h"
#include "fixture.h"
#include "review/saved_book.h"
#include "samples/samples.h"

namespace tolvo::desktop {
namespace {

namespace fs = std::filesystem;
using testing::DesktopTest;

constexpr int kClean = 0, kRenamed = 1, kAmbiguous = 3, kSections = 4;

class ReviewPageTest : public DesktopTest {
 protected:
  std::vector<fs::path> saved(std::string_view lane) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dataDir / "workbooks" / lane, ec)) {
      out.push_back(e.path());
    }
    return out;
  }
  void writeSample(const fs::path& path, std::string_view name) {
    std::ofstream(path, std::ios::binary) << samples::Read(name).value();
  }
};

TEST_F(ReviewPageTest, FreshPageListsSamplesWithMixedSectionsSelected) {
  EXPECT_EQ(d->win.page, kReviewPage);
  EXPECT_EQ(lines(12),
            (std::vector<std::string>{"01-clean.xlsx", "02-renamed.xlsx", "03-changed.xlsx",
                                      "04-ambiguous.xlsx", "05-sections.xlsx"}));
  EXPECT_EQ(d->win.index(12), 4);
  EXPECT_TRUE(lines(11).empty());
  EXPECT_EQ(d->win.read(17), "No workbook selected");
  EXPECT_EQ(d->win.read(1), "\u2022   Workbooks");
  EXPECT_EQ(d->win.read(5), "TEST    /    Switch");
  EXPECT_EQ(status(), "  No live posting. Changes are saved under your Windows user profile.");
}

TEST_F(ReviewPageTest, OpeningTheSectionsSampleShowsRowsCountsAndDetails) {
  click(13);  // the fifth sample is selected already
  ASSERT_TRUE(d->book.has_value());
  EXPECT_EQ(d->win.read(15), "05-sections.xlsx");
  EXPECT_EQ(d->win.read(17),
            "7 rows / 5 eligible / 2 review / 0 excluded / Rev 1    [Bad reading:1, Blank "
            "reading:1]  (F8 next issue)");
  EXPECT_EQ(d->win.read(14), "Local file\r\nWorkbook ID    " + d->book->ID.substr(0, 14) +
                                 "\r\nEdits are saved automatically.");
  std::vector<std::string> rows = lines(20);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], " G3          00100001        INT0001                        Blank reading");
  EXPECT_EQ(rows[1], " G4          00100002        INT0002        0               Eligible");
  EXPECT_EQ(rows[5], " C10         00100006        DEV0003        34567           Eligible");
  EXPECT_EQ(lines(11), (std::vector<std::string>{"05-sections.xlsx         r1   " +
                                                 d->book->ID.substr(0, 7)}));
  EXPECT_EQ(d->win.index(11), 0);
  EXPECT_EQ(d->win.index(20), 0);
  EXPECT_EQ(d->win.read(21),
            "Data    /    INTERIM    /    Row 3    /    Original reading \"\"    /    Reason "
            "\"21\"\r\n0372    2026-11    REGULAR    Blank reading");
  EXPECT_EQ(d->win.read(23), "21");
  EXPECT_EQ(d->win.read(30), "A B C D E G F");
  EXPECT_EQ(saved("TEST").size(), 1u);
}

TEST_F(ReviewPageTest, F8JumpsFromIssueToIssueAndWraps) {
  click(13);
  choose(20, 6);
  EXPECT_EQ(d->win.read(22), "45678");
  pressKey(Qt::Key_F8);
  EXPECT_EQ(d->win.index(20), 0);
  pressKey(Qt::Key_F8);
  EXPECT_EQ(d->win.index(20), 2);
  EXPECT_EQ(d->win.read(22), "not read");
  pressKey(Qt::Key_F8);
  EXPECT_EQ(d->win.index(20), 0);
  // Not on another page.
  click(4);
  pressKey(Qt::Key_F8);
  EXPECT_EQ(d->win.page, kLedgerPage);
}

TEST_F(ReviewPageTest, EditNeedsANoteThenSavesANewRevision) {
  click(13);
  type(22, "268");
  click(25);
  EXPECT_EQ(warnings(), (std::vector<std::string>{"enter a short explanation"}));
  EXPECT_EQ(status(), "Action stopped. enter a short explanation");
  EXPECT_EQ(d->book->Version, 1);
  EXPECT_EQ(review::Load(saved("TEST").at(0))->Version, 1);

  type(22, "268");
  type(24, "read from the meter photo");
  click(25);
  EXPECT_EQ(warnings().size(), 1u);
  EXPECT_EQ(status(), "  Review saved. Reopen the preview to confirm the updated readings.");
  EXPECT_EQ(d->book->Version, 2);
  EXPECT_TRUE(d->win.read(17).starts_with("7 rows / 6 eligible / 1 review / 0 excluded / Rev 2"));
  EXPECT_EQ(d->win.index(20), 0);
  EXPECT_EQ(d->win.read(22), "268");
  EXPECT_EQ(d->win.read(24), "");  // typed again for every change
  EXPECT_TRUE(lines(11).at(0).starts_with("05-sections.xlsx         r2 "));
  Result<review::Book> onDisk = review::Load(saved("TEST").at(0));
  ASSERT_TRUE(onDisk);
  ASSERT_EQ(onDisk->Changes.size(), 1u);
  EXPECT_EQ(onDisk->Changes[0].User, "clerk.one");
  EXPECT_EQ(onDisk->Changes[0].Note, "read from the meter photo");

  click(29);
  EXPECT_EQ(d->win.page, kTextPage);
  std::string history = d->win.read(51);
  EXPECT_NE(history.find("   clerk.one   edit   "), std::string::npos) << history;
  EXPECT_NE(history.find("268   21   read from the meter photo"), std::string::npos) << history;
  click(7);
  EXPECT_EQ(d->win.page, kReviewPage);
}

TEST_F(ReviewPageTest, UnsetUserIsRecordedAsLocalReviewer) {
  unsetenv("USER");
  click(13);
  type(22, "268");
  type(24, "note");
  click(25);
  ASSERT_EQ(d->book->Changes.size(), 1u);
  EXPECT_EQ(d->book->Changes[0].User, "local-reviewer");
}

TEST_F(ReviewPageTest, ExcludeAndRestore) {
  click(13);
  choose(20, 2);
  type(24, "meter not read this month");
  click(26);
  EXPECT_TRUE(d->win.read(17).starts_with("7 rows / 5 eligible / 1 review / 1 excluded / Rev 2"));
  EXPECT_TRUE(lines(20).at(2).ends_with("Excluded"));
  EXPECT_EQ(d->win.index(20), 2);
  type(24, "read after all");
  click(27);
  EXPECT_TRUE(d->win.read(17).starts_with("7 rows / 5 eligible / 2 review / 0 excluded / Rev 3"));
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ReviewPageTest, MapSectionAsksFirstNoChangesNothing) {
  openSample(kAmbiguous);
  EXPECT_TRUE(d->win.read(21).find("Candidates: ") != std::string::npos) << d->win.read(21);
  EXPECT_NE(d->win.read(21).find("F=5120"), std::string::npos) << d->win.read(21);
  EXPECT_EQ(d->view.Preview.Counts.Ready, 0);

  type(30, "A B C D E F H");
  type(24, "reading is the first unnamed column");
  answers = {false};
  click(31);
  const std::string question =
      "Apply this mapping to the entire section? All corrections and exclusions for this section "
      "must be reviewed again.";
  EXPECT_EQ(questions(), (std::vector<std::string>{question}));
  EXPECT_EQ(d->book->Version, 1);
  EXPECT_EQ(status(), "  No live posting. Changes are saved under your Windows user profile.");

  answers = {true};
  click(31);
  EXPECT_EQ(questions().size(), 2u);
  EXPECT_TRUE(warnings().empty());
  EXPECT_EQ(d->book->Version, 2);
  EXPECT_EQ(d->view.Preview.Counts.Ready, 2);
  EXPECT_EQ(lines(20).at(0),
            " F3          00000201        MTR0201        5120            Eligible");
}

TEST_F(ReviewPageTest, RenamedWorkbookRestoresItsReviewInTheSameLaneOnly) {
  openSample(kClean);
  type(22, "5001");
  type(24, "photo");
  click(25);
  openSample(kRenamed);
  EXPECT_EQ(status(),
            "  Same workbook recognized. Your earlier review and saved changes were restored.");
  EXPECT_EQ(d->win.read(15), "01-clean.xlsx");
  EXPECT_EQ(d->book->Version, 2);
  EXPECT_EQ(saved("TEST").size(), 1u);

  click(5);  // FINAL
  EXPECT_FALSE(d->book.has_value());
  openSample(kRenamed);
  EXPECT_EQ(d->win.read(15), "02-renamed.xlsx");
  EXPECT_EQ(d->book->Version, 1);
  EXPECT_EQ(d->book->Mode, "FINAL");
  EXPECT_EQ(status(), "  No live posting. Changes are saved under your Windows user profile.");
}

TEST_F(ReviewPageTest, FilterTextAndIssuesOnly) {
  openSample(kClean);
  EXPECT_EQ(lines(20).size(), 100u);
  type(18, "mtr00");
  EXPECT_EQ(lines(20).size(), 99u);
  type(18, "MTR010");
  ASSERT_EQ(lines(20).size(), 1u);
  EXPECT_TRUE(lines(20)[0].starts_with(" F102        00000100        MTR0100"));
  type(18, "interim!f102");
  EXPECT_EQ(lines(20).size(), 1u);
  type(18, "");
  click(19);
  EXPECT_EQ(d->win.read(19), "Show all rows");
  EXPECT_TRUE(lines(20).empty());
  EXPECT_EQ(d->win.read(21), "No matching row selected.");
  click(19);
  EXPECT_EQ(d->win.read(19), "Filter issues");
  EXPECT_EQ(lines(20).size(), 100u);
}

TEST_F(ReviewPageTest, UnreadableSavedFileIsListedAndSelectingItWarns) {
  openSample(kClean);
  openSample(kSections);
  // One copied from elsewhere: not a record of this user.
  std::ofstream(dataDir / "workbooks" / "TEST" / "00aa11bb22cc.t5") << "TOLVO5DP1garbage";
  click(1);
  std::vector<std::string> files = lines(11);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], "Unreadable file  00aa11bb");
  EXPECT_EQ(d->win.read(15), "05-sections.xlsx");

  choose(11, 0);
  EXPECT_EQ(warnings().size(), 1u);
  EXPECT_EQ(d->win.page, kReviewPage);
  EXPECT_EQ(d->win.read(15), "05-sections.xlsx");  // the open book stays

  int clean = files[1].starts_with("01-clean.xlsx") ? 1 : 2;
  choose(11, clean);
  EXPECT_EQ(d->win.read(15), "01-clean.xlsx");
  EXPECT_EQ(d->win.index(11), clean);
}

TEST_F(ReviewPageTest, LastSavedBookInNameOrderOpensWhenNoneIsOpen) {
  openSample(kClean);
  openSample(kSections);
  Start();  // a new desktop on the same data folder
  ASSERT_TRUE(d->book.has_value());
  std::vector<fs::path> files = saved("TEST");
  std::sort(files.begin(), files.end());
  EXPECT_EQ(d->book->ID + ".t5", files.back().filename().string());
  EXPECT_EQ(d->win.index(11), 1);

  // The last one in name order cannot be read: nothing opens, the page says so.
  std::ofstream(dataDir / "workbooks" / "TEST" / "ffffffffffff.t5") << "TOLVO5DP1garbage";
  Start();
  EXPECT_FALSE(d->book.has_value());
  EXPECT_EQ(status(), "  Saved workbook unavailable. Open another file.");
  EXPECT_EQ(lines(11).back(), "Unreadable file  ffffffff");
  EXPECT_EQ(d->win.index(11), -1);
  EXPECT_EQ(d->win.read(17), "No workbook selected");
}

TEST_F(ReviewPageTest, LaneSwitchTwiceReopensTheLanesLastBook) {
  click(13);
  click(19);
  click(5);
  EXPECT_EQ(d->lane, "FINAL");
  EXPECT_FALSE(d->book.has_value());
  EXPECT_EQ(d->win.read(5), "FINAL    /    Switch");
  EXPECT_EQ(d->win.read(17), "No workbook selected");
  EXPECT_TRUE(lines(11).empty());
  // The dropped review leaves nothing for F8 to jump to.
  EXPECT_TRUE(d->rowIndex.empty());
  pressKey(Qt::Key_F8);
  EXPECT_EQ(d->win.index(20), -1);
  EXPECT_EQ(d->win.read(21), "Select any row to see its source and original values.");
  click(5);
  EXPECT_EQ(d->lane, "TEST");
  ASSERT_TRUE(d->book.has_value());
  EXPECT_EQ(d->win.read(15), "05-sections.xlsx");
  EXPECT_FALSE(d->issuesOnly);
  EXPECT_EQ(lines(20).size(), 7u);
}

TEST_F(ReviewPageTest, LocalFilesByExtensionAndSize) {
  fs::path upper = tmp / "Meter Book.XLSX";
  writeSample(upper, "01-clean.xlsx");
  fs::path big = tmp / "big.xlsx";
  {
    std::ofstream out(big, std::ios::binary);
    out << samples::Read("01-clean.xlsx").value();
    out << std::string(12 * 1024 * 1024, 'x');
  }
  std::ofstream(tmp / "old.xls") << "x";
  std::ofstream(tmp / "noext") << "x";

  std::string picked;
  d->win.pickAnswer = [&] { return picked; };

  picked = "";
  click(10);
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(d->book.has_value());

  for (const char* name : {"old.xls", "noext"}) {
    picked = (tmp / name).string();
    click(10);
    EXPECT_EQ(warnings().back(), "select an XLSX file");
  }
  picked = (tmp / "missing.xlsx").string();
  click(10);
  EXPECT_EQ(warnings().size(), 3u);

  picked = big.string();
  click(10);
  EXPECT_EQ(warnings().back(), "XLSX exceeds 12 MiB");
  EXPECT_FALSE(d->book.has_value());

  picked = upper.string();
  click(10);
  EXPECT_EQ(warnings().size(), 4u);
  ASSERT_TRUE(d->book.has_value());
  EXPECT_EQ(d->win.read(15), "Meter Book.XLSX");
}

TEST_F(ReviewPageTest, DoubleClickSelectsThenShowsSourceCells) {
  click(13);
  doubleClick(20, 3);
  EXPECT_EQ(d->win.page, kTextPage);
  std::string text = d->win.read(51);
  ASSERT_TRUE(text.starts_with("Data    \u2022    DEVIATION    \u2022    Row 8\r\n\r\n")) << text;
  EXPECT_NE(text.find("A     Meter     DEV0001\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("C     New Reading     12345\r\n"), std::string::npos) << text;
  EXPECT_EQ(d->win.read(99), "");  // no status line on this page
  click(7);
  EXPECT_EQ(d->win.page, kReviewPage);
}

TEST_F(ReviewPageTest, ChangeWithoutASelectedRow) {
  click(28);  // nothing open: nothing happens
  EXPECT_EQ(d->win.page, kReviewPage);
  click(25);
  EXPECT_EQ(warnings(), (std::vector<std::string>{"select a row first"}));
}

}  // namespace
}  // namespace tolvo::desktop
