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

// Positions in the samples list, counted from 0. The value 2, for 03-changed.xlsx, is left out
// because no test here opens it by name.
constexpr int kClean = 0, kRenamed = 1, kAmbiguous = 3, kSections = 4;

// The helpers work on the disk directly, past the window, so a test can compare what the page
// shows with what was really written.
class ReviewPageTest : public DesktopTest {
 protected:
  // The error code keeps a lane folder that does not exist yet from throwing; the result is then
  // an empty list. Directory order is unspecified, so a caller may use at(0) only while a single
  // file exists and must sort the list when it holds more.
  std::vector<fs::path> saved(std::string_view lane) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dataDir / "workbooks" / lane, ec)) {
      out.push_back(e.path());
    }
    return out;
  }
  // Binary mode keeps the workbook's bytes unchanged. The stream is a temporary, closed at the end
  // of the statement, so the file is complete when this returns.
  void writeSample(const fs::path& path, std::string_view name) {
    std::ofstream(path, std::ios::binary) << samples::Read(name).value();
  }
};

TEST_F(ReviewPageTest, FreshPageListsSamplesWithMixedSectionsSelected) {
  EXPECT_EQ(d->win.page, kReviewPage);
  EXPECT_EQ(lines(kSamplesList),
            (std::vector<std::string>{"01-clean.xlsx", "02-renamed.xlsx", "03-changed.xlsx",
                                      "04-ambiguous.xlsx", "05-sections.xlsx"}));
  // The last of the five samples is preselected, which lets other tests click the open button
  // without choosing first.
  EXPECT_EQ(d->win.index(kSamplesList), 4);
  EXPECT_TRUE(lines(kSavedList).empty());
  EXPECT_EQ(d->win.read(kCountsLine), "No workbook selected");
  EXPECT_EQ(d->win.read(kNavWorkbooks), "\u2022   Workbooks");
  EXPECT_EQ(d->win.read(kLaneButton), "TEST    /    Switch");
  EXPECT_EQ(status(), "  No live posting. Changes are saved under your Windows user profile.");
}

TEST_F(ReviewPageTest, OpeningTheSectionsSampleShowsRowsCountsAndDetails) {
  click(kOpenSampleButton);  // the fifth sample is selected already
  ASSERT_TRUE(d->book.has_value());
  EXPECT_EQ(d->win.read(kReviewTitle), "05-sections.xlsx");
  // The three states add up to the total, 5 + 2 + 0 = 7, and the bracket splits the 2 rows in
  // review by reason.
  EXPECT_EQ(d->win.read(kCountsLine),
            "7 rows / 5 eligible / 2 review / 0 excluded / Rev 1    [Bad reading:1, Blank "
            "reading:1]  (F8 next issue)");
  // The ID is cut to 14 characters here but to 7 in the saved list below. The full ID is also the
  // stem of the saved file's name, which the restart test relies on.
  EXPECT_EQ(d->win.read(kOriginText), "Local file\r\nWorkbook ID    " + d->book->ID.substr(0, 14) +
                                          "\r\nEdits are saved automatically.");
  std::vector<std::string> rows = lines(kRowsList);
  ASSERT_EQ(rows.size(), 7u);
  // A blank reading is an issue, while the 0 in the next row is a real reading and eligible. The
  // two must never be merged.
  EXPECT_EQ(rows[0], " G3          00100001        INT0001                        Blank reading");
  EXPECT_EQ(rows[1], " G4          00100002        INT0002        0               Eligible");
  EXPECT_EQ(rows[5], " C10         00100006        DEV0003        34567           Eligible");
  EXPECT_EQ(lines(kSavedList), (std::vector<std::string>{"05-sections.xlsx         r1   " +
                                                         d->book->ID.substr(0, 7)}));
  EXPECT_EQ(d->win.index(kSavedList), 0);
  EXPECT_EQ(d->win.index(kRowsList), 0);
  EXPECT_EQ(d->win.read(kRowDetails),
            "Data    /    INTERIM    /    Row 3    /    Original reading \"\"    /    Reason "
            "\"21\"\r\n0372    2026-11    REGULAR    Blank reading");
  EXPECT_EQ(d->win.read(kReasonEdit), "21");
  // The sixth letter is the column the reading comes from: G here, which agrees with G3 in the
  // first row. The mapping test changes this letter.
  EXPECT_EQ(d->win.read(kColumnOrderEdit), "A B C D E G F");
  // Opening alone already writes the book, before any edit.
  EXPECT_EQ(saved("TEST").size(), 1u);
}

TEST_F(ReviewPageTest, F8JumpsFromIssueToIssueAndWraps) {
  click(kOpenSampleButton);
  // Row 6 is the last one and has no issue after it, so the next F8 has to wrap. The issues sit at
  // rows 0 and 2, which gives the sequence 0, 2, 0.
  choose(kRowsList, 6);
  EXPECT_EQ(d->win.read(kReadingEdit), "45678");
  pressKey(Qt::Key_F8);
  EXPECT_EQ(d->win.index(kRowsList), 0);
  pressKey(Qt::Key_F8);
  EXPECT_EQ(d->win.index(kRowsList), 2);
  EXPECT_EQ(d->win.read(kReadingEdit), "not read");
  pressKey(Qt::Key_F8);
  EXPECT_EQ(d->win.index(kRowsList), 0);
  // Not on another page.
  click(kNavLedger);
  // The key must be ignored away from the review page: it neither switches pages nor moves on the
  // ledger.
  pressKey(Qt::Key_F8);
  EXPECT_EQ(d->win.page, kLedgerPage);
}

TEST_F(ReviewPageTest, EditNeedsANoteThenSavesANewRevision) {
  click(kOpenSampleButton);
  type(kReadingEdit, "268");
  click(kSaveEditButton);
  // The refusal must come before anything changes, so the version is checked below both in memory
  // and in the file on disk.
  EXPECT_EQ(warnings(), (std::vector<std::string>{"enter a short explanation"}));
  EXPECT_EQ(status(), "Action stopped. enter a short explanation");
  EXPECT_EQ(d->book->Version, 1);
  EXPECT_EQ(review::Load(saved("TEST").at(0))->Version, 1);

  // The reading is typed again so that the second attempt does not depend on what the refusal left
  // in the field.
  type(kReadingEdit, "268");
  type(kReviewNoteEdit, "read from the meter photo");
  click(kSaveEditButton);
  // The list of warnings grows over the whole test, so a count still at 1 means that the accepted
  // save added none.
  EXPECT_EQ(warnings().size(), 1u);
  EXPECT_EQ(status(), "  Review saved. Reopen the preview to confirm the updated readings.");
  EXPECT_EQ(d->book->Version, 2);
  // Row 0 moves from review to eligible: 5 becomes 6, 2 becomes 1, and the total stays 7. Only the
  // start is compared because the reasons in brackets follow.
  EXPECT_TRUE(
      d->win.read(kCountsLine).starts_with("7 rows / 6 eligible / 1 review / 0 excluded / Rev 2"));
  EXPECT_EQ(d->win.index(kRowsList), 0);
  EXPECT_EQ(d->win.read(kReadingEdit), "268");
  EXPECT_EQ(d->win.read(kReviewNoteEdit), "");  // typed again for every change
  EXPECT_TRUE(lines(kSavedList).at(0).starts_with("05-sections.xlsx         r2 "));
  // Loading the file again proves that the change and its note reached the disk and are not just
  // held by the open book.
  Result<review::Book> onDisk = review::Load(saved("TEST").at(0));
  ASSERT_TRUE(onDisk);
  ASSERT_EQ(onDisk->Changes.size(), 1u);
  EXPECT_EQ(onDisk->Changes[0].User, "clerk.one");
  EXPECT_EQ(onDisk->Changes[0].Note, "read from the meter photo");

  click(kHistoryButton);
  EXPECT_EQ(d->win.page, kTextPage);
  std::string history = d->win.read(kTextDisplay);
  EXPECT_NE(history.find("   clerk.one   edit   "), std::string::npos) << history;
  // The entry holds the new reading, then the reason, then the note. The reason 21 was never
  // typed; it is the value the row was loaded with.
  EXPECT_NE(history.find("268   21   read from the meter photo"), std::string::npos) << history;
  click(kBackToReview);
  EXPECT_EQ(d->win.page, kReviewPage);
}

TEST_F(ReviewPageTest, UnsetUserIsRecordedAsLocalReviewer) {
  // USER is removed after the desktop has started, so the name has to be looked up later than
  // start-up for this to pass.
  unsetenv("USER");
  click(kOpenSampleButton);
  type(kReadingEdit, "268");
  type(kReviewNoteEdit, "note");
  click(kSaveEditButton);
  ASSERT_EQ(d->book->Changes.size(), 1u);
  EXPECT_EQ(d->book->Changes[0].User, "local-reviewer");
}

TEST_F(ReviewPageTest, ExcludeAndRestore) {
  click(kOpenSampleButton);
  // Row 2 holds the text "not read", one of the two issues. Excluding it moves one row from review
  // to excluded and leaves the 5 eligible rows alone.
  choose(kRowsList, 2);
  type(kReviewNoteEdit, "meter not read this month");
  click(kExcludeButton);
  EXPECT_TRUE(
      d->win.read(kCountsLine).starts_with("7 rows / 5 eligible / 1 review / 1 excluded / Rev 2"));
  EXPECT_TRUE(lines(kRowsList).at(2).ends_with("Excluded"));
  EXPECT_EQ(d->win.index(kRowsList), 2);
  type(kReviewNoteEdit, "read after all");
  click(kRestoreButton);
  // Restoring brings the row back to review, not to eligible, because its reading is still bad. It
  // counts as a change of its own, so the revision goes on to 3 instead of back to 1.
  EXPECT_TRUE(
      d->win.read(kCountsLine).starts_with("7 rows / 5 eligible / 2 review / 0 excluded / Rev 3"));
  EXPECT_TRUE(warnings().empty());
}

TEST_F(ReviewPageTest, MapSectionAsksFirstNoChangesNothing) {
  openSample(kAmbiguous);
  EXPECT_TRUE(d->win.read(kRowDetails).find("Candidates: ") != std::string::npos)
      << d->win.read(kRowDetails);
  EXPECT_NE(d->win.read(kRowDetails).find("F=5120"), std::string::npos) << d->win.read(kRowDetails);
  // While the reading column is ambiguous no row is ready, even though each candidate value is
  // shown in the details.
  EXPECT_EQ(d->view.Preview.Counts.Ready, 0);

  // F takes the sixth place, the reading, and G is passed over. The details above offered F=5120,
  // so 5120 is the reading expected in the first row once the mapping is applied.
  type(kColumnOrderEdit, "A B C D E F H");
  type(kReviewNoteEdit, "reading is the first unnamed column");
  // Queues the reply to the next question, so it must be set before the click that asks.
  answers = {false};
  click(kMapSectionButton);
  const std::string question =
      "Apply this mapping to the entire section? All corrections and exclusions for this section "
      "must be reviewed again.";
  EXPECT_EQ(questions(), (std::vector<std::string>{question}));
  // Answering no leaves the revision and the status line as they were after opening.
  EXPECT_EQ(d->book->Version, 1);
  EXPECT_EQ(status(), "  No live posting. Changes are saved under your Windows user profile.");

  answers = {true};
  // Nothing is typed again before this click. It succeeds without a warning, so the column order
  // and the note must have survived the first answer.
  click(kMapSectionButton);
  // Questions are collected over the whole test: one for the refused click and one for this one.
  EXPECT_EQ(questions().size(), 2u);
  EXPECT_TRUE(warnings().empty());
  EXPECT_EQ(d->book->Version, 2);
  EXPECT_EQ(d->view.Preview.Counts.Ready, 2);
  EXPECT_EQ(lines(kRowsList).at(0),
            " F3          00000201        MTR0201        5120            Eligible");
}

TEST_F(ReviewPageTest, RenamedWorkbookRestoresItsReviewInTheSameLaneOnly) {
  openSample(kClean);
  type(kReadingEdit, "5001");
  type(kReviewNoteEdit, "photo");
  click(kSaveEditButton);
  openSample(kRenamed);
  // The workbook is recognized by something other than its file name. The first book comes back
  // with its own title and its edit at revision 2, and no second file is written.
  EXPECT_EQ(status(),
            "  Same workbook recognized. Your earlier review and saved changes were restored.");
  EXPECT_EQ(d->win.read(kReviewTitle), "01-clean.xlsx");
  EXPECT_EQ(d->book->Version, 2);
  EXPECT_EQ(saved("TEST").size(), 1u);

  // FINAL has no saved book yet, so the switch leaves nothing open. The same sample then starts
  // there at revision 1, because reviews are kept apart by lane.
  click(kLaneButton);  // FINAL
  EXPECT_FALSE(d->book.has_value());
  openSample(kRenamed);
  EXPECT_EQ(d->win.read(kReviewTitle), "02-renamed.xlsx");
  EXPECT_EQ(d->book->Version, 1);
  EXPECT_EQ(d->book->Mode, "FINAL");
  EXPECT_EQ(status(), "  No live posting. Changes are saved under your Windows user profile.");
}

TEST_F(ReviewPageTest, FilterTextAndIssuesOnly) {
  openSample(kClean);
  EXPECT_EQ(lines(kRowsList).size(), 100u);
  // Case is ignored. The match covers the meter numbers that begin MTR00, and MTR0100 is the one
  // row of the 100 that drops out.
  type(kFilterEdit, "mtr00");
  EXPECT_EQ(lines(kRowsList).size(), 99u);
  type(kFilterEdit, "MTR010");
  ASSERT_EQ(lines(kRowsList).size(), 1u);
  EXPECT_TRUE(lines(kRowsList)[0].starts_with(" F102        00000100        MTR0100"));
  // The filter also looks at the place of the reading, written with an exclamation mark before the
  // cell, again without regard to case.
  type(kFilterEdit, "interim!f102");
  EXPECT_EQ(lines(kRowsList).size(), 1u);
  type(kFilterEdit, "");
  // This book has no issues, so the filter leaves an empty list, and the details must say so
  // instead of showing an old row. The caption names what the next click will do.
  click(kFilterIssuesButton);
  EXPECT_EQ(d->win.read(kFilterIssuesButton), "Show all rows");
  EXPECT_TRUE(lines(kRowsList).empty());
  EXPECT_EQ(d->win.read(kRowDetails), "No matching row selected.");
  click(kFilterIssuesButton);
  EXPECT_EQ(d->win.read(kFilterIssuesButton), "Filter issues");
  EXPECT_EQ(lines(kRowsList).size(), 100u);
}

TEST_F(ReviewPageTest, UnreadableSavedFileIsListedAndSelectingItWarns) {
  openSample(kClean);
  openSample(kSections);
  // One copied from elsewhere: not a record of this user.
  std::ofstream(dataDir / "workbooks" / "TEST" / "00aa11bb22cc.t5") << "TOLVO5DP1garbage";
  // The file was put in the folder behind the program's back; going to the page again makes the
  // list read the folder anew.
  click(kNavWorkbooks);
  std::vector<std::string> files = lines(kSavedList);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], "Unreadable file  00aa11bb");
  EXPECT_EQ(d->win.read(kReviewTitle), "05-sections.xlsx");

  // A failed selection must not replace the open book, otherwise the clerk would lose the place
  // over one bad file.
  choose(kSavedList, 0);
  EXPECT_EQ(warnings().size(), 1u);
  EXPECT_EQ(d->win.page, kReviewPage);
  EXPECT_EQ(d->win.read(kReviewTitle), "05-sections.xlsx");  // the open book stays

  // The order of the two readable books depends on their IDs, which the test does not fix, so the
  // position is found by title.
  int clean = files[1].starts_with("01-clean.xlsx") ? 1 : 2;
  choose(kSavedList, clean);
  EXPECT_EQ(d->win.read(kReviewTitle), "01-clean.xlsx");
  EXPECT_EQ(d->win.index(kSavedList), clean);
}

TEST_F(ReviewPageTest, AfterARestartTheBookWrittenLastOpens) {
  openSample(kClean);
  openSample(kSections);
  const fs::path folder = dataDir / "workbooks" / "TEST";
  std::vector<fs::path> files = saved("TEST");
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 2u);
  // One moment is shared by every call of setTime, so the ages differ by exactly the seconds
  // given.
  const fs::file_time_type now = fs::file_time_type::clock::now();
  auto setTime = [now](const fs::path& p, int secondsAgo) {
    fs::last_write_time(p, now - std::chrono::seconds(secondsAgo));
  };
  auto idOf = [](const fs::path& p) { return p.stem().string(); };

  // Whichever name comes first, the newer file is the one opened.
  for (int newer : {0, 1}) {
    SCOPED_TRACE(newer);
    // The ages are set right before each start, because earlier runs may have touched the files.
    // With newer = 0, files[0] is 10 seconds old and files[1] 100; with newer = 1 it is the
    // reverse.
    setTime(files[newer], 10);
    setTime(files[1 - newer], 100);
    Start();  // a new desktop on the same data folder
    ASSERT_TRUE(d->book.has_value());
    EXPECT_EQ(d->book->ID, idOf(files[newer]));
    // The saved list stays in name order whichever book is newer, so the selected position equals
    // the index in the sorted files.
    EXPECT_EQ(d->win.index(kSavedList), newer);
  }
  // Equal times: name order decides.
  setTime(files[0], 50);
  setTime(files[1], 50);
  Start();
  ASSERT_TRUE(d->book.has_value());
  EXPECT_EQ(d->book->ID, idOf(files[0]));

  // The newest cannot be read: the next readable one opens, and no file is
  // written by opening it.
  std::ofstream(folder / "ffffffffffff.t5") << "TOLVO5DP1garbage";
  // The garbage file has just been written and is the newest. Of the readable ones files[0] is 50
  // seconds old and files[1] now 80, so files[0] is next in turn.
  setTime(files[1], 80);
  Start();
  ASSERT_TRUE(d->book.has_value());
  EXPECT_EQ(d->book->ID, idOf(files[0]));
  EXPECT_EQ(saved("TEST").size(), 3u);

  // None readable: nothing opens, the page says so.
  fs::remove(files[0]);
  fs::remove(files[1]);
  Start();
  EXPECT_FALSE(d->book.has_value());
  EXPECT_EQ(status(), "  Saved workbook unavailable. Open another file.");
  EXPECT_EQ(lines(kSavedList), (std::vector<std::string>{"Unreadable file  ffffffff"}));
  // The unreadable file is listed but not selected, as no book is open behind it.
  EXPECT_EQ(d->win.index(kSavedList), -1);
  EXPECT_EQ(d->win.read(kCountsLine), "No workbook selected");
}

TEST_F(ReviewPageTest, LaneSwitchTwiceReopensTheLanesLastBook) {
  click(kOpenSampleButton);
  // Turns the issues filter on so that the end of the test can show that a lane switch turns it
  // off again.
  click(kFilterIssuesButton);
  click(kLaneButton);
  EXPECT_EQ(d->lane, "FINAL");
  EXPECT_FALSE(d->book.has_value());
  EXPECT_EQ(d->win.read(kLaneButton), "FINAL    /    Switch");
  EXPECT_EQ(d->win.read(kCountsLine), "No workbook selected");
  EXPECT_TRUE(lines(kSavedList).empty());
  // The dropped review leaves nothing for F8 to jump to.
  EXPECT_TRUE(d->rowIndex.empty());
  pressKey(Qt::Key_F8);
  EXPECT_EQ(d->win.index(kRowsList), -1);
  EXPECT_EQ(d->win.read(kRowDetails), "Select any row to see its source and original values.");
  click(kLaneButton);
  EXPECT_EQ(d->lane, "TEST");
  // No click on the saved list was needed: coming back to the lane opens its book by itself.
  ASSERT_TRUE(d->book.has_value());
  EXPECT_EQ(d->win.read(kReviewTitle), "05-sections.xlsx");
  EXPECT_FALSE(d->issuesOnly);
  EXPECT_EQ(lines(kRowsList).size(), 7u);
}

TEST_F(ReviewPageTest, LocalFilesByExtensionAndSize) {
  fs::path upper = tmp / "Meter Book.XLSX";
  writeSample(upper, "01-clean.xlsx");
  fs::path big = tmp / "big.xlsx";
  {
    // The file begins as a valid workbook and is padded past 12 MiB, so its size is the ground for
    // refusal. The inner block closes the stream, which puts all bytes on disk before the file is
    // opened.
    std::ofstream out(big, std::ios::binary);
    out << samples::Read("01-clean.xlsx").value();
    out << std::string(12 * 1024 * 1024, 'x');
  }
  std::ofstream(tmp / "old.xls") << "x";
  std::ofstream(tmp / "noext") << "x";

  std::string picked;
  // The answer is captured by reference, so each later assignment to picked decides what the next
  // click gets.
  d->win.pickAnswer = [&] { return picked; };

  picked = "";
  click(kOpenXlsxButton);
  EXPECT_TRUE(boxes.empty());
  EXPECT_FALSE(d->book.has_value());

  for (const char* name : {"old.xls", "noext"}) {
    picked = (tmp / name).string();
    click(kOpenXlsxButton);
    EXPECT_EQ(warnings().back(), "select an XLSX file");
  }
  picked = (tmp / "missing.xlsx").string();
  click(kOpenXlsxButton);
  // This name has the right extension, so it passes that check and fails at reading. Only the
  // count is tested, not the text.
  EXPECT_EQ(warnings().size(), 3u);

  picked = big.string();
  click(kOpenXlsxButton);
  EXPECT_EQ(warnings().back(), "XLSX exceeds 12 MiB");
  EXPECT_FALSE(d->book.has_value());

  picked = upper.string();
  click(kOpenXlsxButton);
  // Still the four earlier warnings: two for the extension, one for the missing file, one for the
  // size. The upper-case extension is accepted and the title keeps the name as written.
  EXPECT_EQ(warnings().size(), 4u);
  ASSERT_TRUE(d->book.has_value());
  EXPECT_EQ(d->win.read(kReviewTitle), "Meter Book.XLSX");
}

TEST_F(ReviewPageTest, DoubleClickSelectsThenShowsSourceCells) {
  click(kOpenSampleButton);
  // The row is not chosen first; the double click itself has to select it. Index 5 is cell C10 in
  // the opening test, so index 3 is row 8 of the same section.
  doubleClick(kRowsList, 3);
  EXPECT_EQ(d->win.page, kTextPage);
  std::string text = d->win.read(kTextDisplay);
  ASSERT_TRUE(text.starts_with("Data    \u2022    DEVIATION    \u2022    Row 8\r\n\r\n")) << text;
  EXPECT_NE(text.find("A     Meter     DEV0001\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("C     New Reading     12345\r\n"), std::string::npos) << text;
  EXPECT_EQ(d->win.read(kStatusLine), "");  // no status line on this page
  click(kBackToReview);
  EXPECT_EQ(d->win.page, kReviewPage);
}

TEST_F(ReviewPageTest, ChangeWithoutASelectedRow) {
  click(kSourceCellsButton);  // nothing open: nothing happens
  EXPECT_EQ(d->win.page, kReviewPage);
  click(kSaveEditButton);
  // Saving needs a row and says so, while the source cells button above stays silent when nothing
  // is open.
  EXPECT_EQ(warnings(), (std::vector<std::string>{"select a row first"}));
}

}  // namespace
}  // namespace tolvo::desktop
