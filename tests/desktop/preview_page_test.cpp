// The preview page and the simulated run as a job.
#include <gtest/gtest.h>

#include <filesystem>

#include "desktop/constants.h"
#include "fixture.h"
#include "review/saved_book.h"

namespace tolvo::desktop {
namespace {

using testing::DesktopTest;

// Follows a workbook from the preview to the simulated run and into the ledger. Opening the
// preview records the workbook, revision and operator in the desktop's confirmed state, and a run
// is accepted only while that still matches the open book, the lane and the saved file. Runs are
// background jobs that end on the ledger page, so the tests wait for them before reading the
// status line or the store. The two constants are sample positions for openSample.
constexpr int kClean = 0, kAmbiguous = 3;

class PreviewPageTest : public DesktopTest {
 protected:
  // Waits for the job after the click; reading the page or the ledger earlier would see a run
  // still under way.
  void run(int button) {
    click(button);
    waitIdle();
  }
  int64_t committed() {
    Result<ledger::LedgerStatus> s = d->store().Status();
    // A failed status read gives -1, which no expected count equals, so it cannot pass for an
    // empty ledger.
    return s ? s->Committed : -1;
  }
};

TEST_F(PreviewPageTest, ListsEveryEligibleRowWithTheCounts) {
  click(kOpenSampleButton);
  type(kFilterEdit, "DEV");  // a filter does not hide rows from the preview
  click(kPreviewButton);
  ASSERT_EQ(d->win.page, kPreviewPage);
  EXPECT_EQ(d->confirmed.Operator, "clerk.one");
  EXPECT_EQ(d->confirmed.Revision, 1);
  std::vector<std::string> rows = lines(kPreviewList);
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(
      rows[0],
      " Data!G4                   00100002          0372          INT0002          2026-11     0 "
      "            21");
  EXPECT_EQ(d->win.read(kStatusLine),
            "  Repeated events and conflicting readings will not be sent twice.");
  EXPECT_FALSE(d->win.has(kNavWorkbooks));  // no navigation, no lane button
  EXPECT_FALSE(d->win.has(kLaneButton));
  click(kBackToReview);
  EXPECT_EQ(d->win.page, kReviewPage);
}

TEST_F(PreviewPageTest, CountsLineAndBanner) {
  click(kOpenSampleButton);
  click(kPreviewButton);
  // The counts line and banner are the page's unnamed labels.
  std::vector<std::string> texts = d->win.texts();
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0],
            "     TOLVO    /    Confirm simulation     \u2022     TEST     /     05-sections.xlsx");
  // Rows on hold are counted here but not listed: this sample has 5 eligible rows in the list and
  // 2 more on hold.
  EXPECT_EQ(texts[1], "5 eligible    /    2 on hold    /    0 excluded");
}

TEST_F(PreviewPageTest, SimulateNextThreeThenAllPostsNothingTwice) {
  openSample(kClean);
  click(kPreviewButton);
  run(kSimulateNext3Button);
  EXPECT_EQ(d->win.page, kLedgerPage);
  EXPECT_EQ(status(),
            "  Verified 3 new simulated readings. Check holds, exclusions and duplicate events "
            "below.");
  EXPECT_EQ(committed(), 3);

  // A run leaves the page on the ledger, so each further run goes back to the workbook and opens a
  // new preview.
  click(kNavWorkbooks);
  click(kPreviewButton);
  run(kSimulateAllButton);
  // The sample has 100 eligible rows. Three were posted by the first run, so this one adds 97, and
  // the third finds all of them in the ledger and adds 0.
  EXPECT_EQ(status(),
            "  Verified 97 new simulated readings. Check holds, exclusions and duplicate events "
            "below.");
  click(kNavWorkbooks);
  click(kPreviewButton);
  run(kSimulateAllButton);
  EXPECT_EQ(status(),
            "  Verified 0 new simulated readings. Check holds, exclusions and duplicate events "
            "below.");
  EXPECT_EQ(committed(), 100);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(PreviewPageTest, PreviewExpiresAfterAnEditOrALaneSwitch) {
  click(kOpenSampleButton);
  click(kPreviewButton);
  click(kBackToReview);
  type(kReadingEdit, "268");
  type(kReviewNoteEdit, "photo");
  // Saving raises the book's version from 1 to 2, while the confirmed preview still holds revision
  // 1.
  click(kSaveEditButton);
  d->simulate(3);  // as the preview page's button would
  EXPECT_EQ(warnings(), (std::vector<std::string>{"this preview has expired"}));
  EXPECT_FALSE(d->win.busy());

  click(kPreviewButton);
  click(kBackToReview);
  // The new preview matches the edited book, so the lane is the only thing that differs this time.
  click(kLaneButton);  // FINAL
  d->simulate(0);
  EXPECT_EQ(warnings().size(), 2u);
  EXPECT_EQ(warnings().back(), "this preview has expired");

  // Another workbook at the same revision 1 is still another workbook.
  click(kLaneButton);  // TEST again
  openSample(kClean);
  click(kPreviewButton);
  click(kBackToReview);
  openSample(kAmbiguous);
  // Makes sure the revisions are equal, so the refusal below can only come from telling the two
  // workbooks apart.
  ASSERT_EQ(d->book->Version, d->confirmed.Revision);
  d->simulate(0);
  EXPECT_EQ(warnings().size(), 3u);
  EXPECT_EQ(warnings().back(), "this preview has expired");
  EXPECT_FALSE(d->win.busy());
  EXPECT_EQ(committed(), 0);
}

TEST_F(PreviewPageTest, SavedBookChangedOnDiskIsRefusedOnTheLedgerPage) {
  click(kOpenSampleButton);
  click(kPreviewButton);
  // Another change reaches the saved file behind the preview's back.
  const review::Line& line = d->view.Lines[0];
  // Apply returns a changed copy and leaves the open book alone. The page therefore still agrees
  // with its preview, and only the saved file differs, which the job finds when it runs.
  Result<review::Applied> other =
      d->book->Apply(d->book->Version, "edit", "77", "21", line, "elsewhere", "other");
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->Book.Save(d->archive()));
  run(kSimulateAllButton);
  EXPECT_EQ(d->win.page, kLedgerPage);
  EXPECT_EQ(warnings(), (std::vector<std::string>{"saved workbook changed, open a new preview"}));
  Result<ledger::LedgerStatus> s = d->store().Status();
  ASSERT_TRUE(s);
  // The refusal comes before a run is recorded, so the ledger shows no run at all, not merely an
  // empty one.
  EXPECT_EQ(s->Runs, 0);
}

TEST_F(PreviewPageTest, NothingToPostUnlessEverythingIsExcluded) {
  click(kPreviewButton);
  EXPECT_EQ(warnings(), (std::vector<std::string>{"open a workbook first"}));
  openSample(kAmbiguous);
  click(kPreviewButton);
  EXPECT_EQ(warnings().back(), "no eligible rows. Check mappings, corrections or exclusions");
  EXPECT_EQ(d->win.page, kReviewPage);
  // Both rows of this sample are on hold. With each excluded nothing is left undecided, so the
  // preview opens with an empty list and no third warning.
  for (int row = 0; row < 2; ++row) {
    choose(kRowsList, row);
    type(kReviewNoteEdit, "not ours");
    click(kExcludeButton);
  }
  click(kPreviewButton);
  EXPECT_EQ(d->win.page, kPreviewPage);
  EXPECT_TRUE(lines(kPreviewList).empty());
  EXPECT_EQ(warnings().size(), 2u);
}

TEST_F(PreviewPageTest, BlockedRunPausesOnAnUncertainAttempt) {
  // Without a receipt only clearing the hold helps; with one, reconcile.
  struct Case {
    bool receiptWritten;
    const char* status;
  } cases[] = {
      {false, "  Paused. Clear the no-write hold of the uncertain attempt before continuing."},
      {true, "  Paused. Reconcile the uncertain attempt before continuing."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.receiptWritten);
    // Clears the ledger of the previous case, whose uncertain attempt would otherwise block this
    // one too.
    std::filesystem::remove_all(dataDir / "simulation");
    click(kNavWorkbooks);
    click(kOpenSampleButton);
    click(kPreviewButton);
    ledger::Store crashing = d->store();
    // Exactly one fault is set in each case, on this local store, so the attempt stops either
    // after its intent or after its receipt.
    crashing.Faults.CrashAfterIntent = !c.receiptWritten;
    crashing.Faults.CrashAfterReceipt = c.receiptWritten;
    ASSERT_TRUE(crashing.Import(d->confirmed));
    ledger::RunResult r;
    (void)crashing.RunReviewed(1, d->confirmed, &r);
    // The page's own run meets the unfinished attempt and pauses. That is reported in the status
    // line and not as a warning.
    run(kSimulateAllButton);
    EXPECT_EQ(status(), c.status);
    EXPECT_TRUE(warnings().empty());
  }
}

}  // namespace
}  // namespace tolvo::desktop
