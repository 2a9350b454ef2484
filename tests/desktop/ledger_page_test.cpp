// The ledger page: counts, runs, holds and conflicts, and the clerk's
// decisions on them.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/constants.h"
#include "fixture.h"

namespace tolvo::desktop {
namespace {

using testing::DesktopTest;

// Rows of the samples list: 0 is 01-clean.xlsx and 2 is 03-changed.xlsx. The bare 4 used below is
// 05-sections.xlsx.
constexpr int kClean = 0, kChanged = 2;

// Takes samples through preview and run by way of the buttons, then compares what the page lists
// with what the store holds.
class LedgerPageTest : public DesktopTest {
 protected:
  // Opens a sample and confirms its preview; returns the preview.
  ledger::Preview confirm(int sample) {
    // The way back depends on the page: a preview is left by its own button, other pages by the
    // navigation. Both must lead to the samples list, which openSample clicks on.
    click(d->win.page == kPreviewPage ? kBackToReview : kNavWorkbooks);
    openSample(sample);
    click(kPreviewButton);
    return d->confirmed;
  }
  void runAll() {
    click(kSimulateAllButton);
    waitIdle();
  }
  // Gives the first row that starts with the prefix, or -1. The row also indexes d->ledgerKeys, so
  // a test must rule out -1 before using it there.
  int find(const std::string& prefix) {
    std::vector<std::string> l = lines(kLedgerList);
    for (size_t i = 0; i < l.size(); ++i) {
      if (l[i].starts_with(prefix)) return static_cast<int>(i);
    }
    return -1;
  }
  // Takes a new snapshot at each call, so a test sees the stored state and not what the page last
  // drew. An unknown key throws.
  ledger::LedgerEntry entry(const std::string& key) {
    return d->store().Snapshot().value().State.Entries.at(key);
  }
};

TEST_F(LedgerPageTest, FreshLane) {
  click(kNavLedger);
  EXPECT_EQ(
      lines(kLedgerList),
      (std::vector<std::string>{
          " Unique events     0 ready     0 held     0 verified     0 receipts     0 conflicts", "",
          " No workbooks simulated yet. Open a workbook and confirm its preview."}));
  // There is one key per listed row, and rows that stand for no event (totals, blank line, notice)
  // have an empty one.
  EXPECT_EQ(d->ledgerKeys, (std::vector<std::string>{"", "", ""}));
  for (int id : {kReconcileButton, kDetailsButton, kRefreshButton, kUpdateStatusButton,
                 kAuditNoteEdit, kClearHoldButton, kResolveConflictButton})
    EXPECT_TRUE(d->win.has(id)) << id;
  EXPECT_EQ(d->win.read(kNavLedger), "\u2022   Ledger & recovery");
  click(kReconcileButton);
  EXPECT_EQ(status(), "  Verified 0 matching receipts. 0 remain held. No resubmission.");
}

TEST_F(LedgerPageTest, RunsNewestFirst) {
  confirm(4);
  click(kSimulateNext3Button);
  waitIdle();
  confirm(kClean);
  click(kSimulateNext3Button);
  waitIdle();
  std::vector<std::string> l = lines(kLedgerList);
  // Row 0 holds the totals and row 1 is blank, so two runs need at least four rows before l[3] may
  // be read. The 6 verified are 3 from each run, leaving 97 of 100 and 4 of 7.
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[0],
            " Unique events     99 ready     0 held     6 verified     6 receipts     0 conflicts");
  EXPECT_TRUE(
      l[2].starts_with(" 01-clean.xlsx                     3/100 verified    97 unresolved    "
                       "0 excluded    OPEN    "))
      << l[2];
  EXPECT_TRUE(
      l[3].starts_with(" 05-sections.xlsx                  3/7 verified    4 unresolved    "))
      << l[3];
}

// Covers the hold that may be cleared: an attempt that was begun but has no receipt. The refusals
// come in a fixed order, first the missing note, then the wrong row, and only then the question.
TEST_F(LedgerPageTest, ClearANoWriteHold) {
  ledger::Preview p = confirm(4);
  ledger::Store crashing = d->store();
  // The fault is set on this local store, which then imports and runs the preview itself, so the
  // interrupted attempt is already in the ledger when the page opens.
  crashing.Faults.CrashAfterIntent = true;
  ASSERT_TRUE(crashing.Import(p));
  ledger::RunResult r;
  (void)crashing.RunReviewed(1, p, &r);
  ASSERT_EQ(r.Keys.size(), 1u);
  click(kBackToReview);
  const std::string key = r.Keys[0];

  click(kNavLedger);
  int hold = find(" HOLD   Data!G4    INT0002    ");
  ASSERT_GE(hold, 0) << lines(kLedgerList).size();
  EXPECT_EQ(d->ledgerKeys[static_cast<size_t>(hold)], key);

  click(kClearHoldButton);
  EXPECT_EQ(warnings().back(),
            "enter an audit note proving no write occurred before clearing a hold");
  type(kAuditNoteEdit, "host screen shows no reading for INT0002");
  // Row 0 is the totals line, which has no event behind it, so the note alone is not enough.
  choose(kLedgerList, 0);
  click(kClearHoldButton);
  EXPECT_EQ(warnings().back(), "select a HOLD row in the ledger list first");
  choose(kLedgerList, hold);
  // Declining must change nothing: the entry stays HELD, and the note stays in its field, as the
  // next click succeeds without typing it again.
  answers = {false};
  click(kClearHoldButton);
  EXPECT_EQ(questions().size(), 1u);
  EXPECT_EQ(questions()[0],
            "Confirm that read-only verification proved no write was recorded for this held "
            "attempt, and return it to READY?");
  EXPECT_EQ(entry(key).State, "HELD");
  answers = {true};
  click(kClearHoldButton);
  EXPECT_EQ(status(), "  No-write hold cleared with audit record. Open a preview before running.");
  EXPECT_EQ(entry(key).State, "READY");
  // The note is emptied after a success, so it can't be reused by accident for another decision.
  EXPECT_EQ(d->win.read(kAuditNoteEdit), "");
  auto res = d->store().Snapshot().value().State.Resolutions;
  // Three refused clicks and one accepted one leave a single resolution, so only the accepted
  // decision is recorded.
  ASSERT_EQ(res.size(), 1u);
  EXPECT_EQ(res[0].Operator, "clerk.one");
}

TEST_F(LedgerPageTest, ReconcileCommitsAHeldAttemptFromItsReceipt) {
  ledger::Preview p = confirm(4);
  ledger::Store crashing = d->store();
  // Here the interruption falls after the receipt is written, so the held attempt can be proved
  // and must not go back to READY.
  crashing.Faults.CrashAfterReceipt = true;
  ASSERT_TRUE(crashing.Import(p));
  ledger::RunResult r;
  (void)crashing.RunReviewed(1, p, &r);
  click(kBackToReview);
  click(kNavLedger);
  // With its receipt on disk the hold is not one to clear: the clerk is
  // told so before any question.
  int hold = find(" HOLD ");
  ASSERT_GE(hold, 0);
  type(kAuditNoteEdit, "looked at the host");
  choose(kLedgerList, hold);
  // This Yes is there to be left over: if a question were asked, it would be accepted and show up
  // in questions().
  answers = {true};
  click(kClearHoldButton);
  EXPECT_EQ(warnings().back(), "matching receipt exists; run Reconcile instead");
  EXPECT_TRUE(questions().empty());
  // Reconcile commits the attempt from the receipt, without running it again, so 1 is verified and
  // no HOLD row remains.
  click(kReconcileButton);
  EXPECT_EQ(status(), "  Verified 1 matching receipts. 0 remain held. No resubmission.");
  EXPECT_EQ(find(" HOLD "), -1);
}

TEST_F(LedgerPageTest, ConflictOnACommittedEventKeepsTheExistingReading) {
  // The clean workbook must be run to the end first. Its reading is then committed, and the
  // differing one from the changed workbook becomes a conflict that can't be requeued.
  confirm(kClean);
  runAll();
  confirm(kChanged);
  runAll();
  int row = find(" CONFLICT   Interim!F10    03-changed.xlsx    Incoming reading=\"98765\"");
  ASSERT_GE(row, 0) << lines(kLedgerList).back();
  type(kAuditNoteEdit, "the host kept 5007");
  choose(kLedgerList, row);
  answers = {false};
  click(kResolveConflictButton);
  // Only the question about keeping the reading appears. An entry that is still held is first
  // offered a requeue, as the next test shows.
  EXPECT_EQ(questions(), (std::vector<std::string>{
                             "Record clerk confirmation to keep the existing recorded reading and "
                             "clear the conflict flag?"}));
  answers = {true};
  click(kResolveConflictButton);
  EXPECT_EQ(status(), "  Conflict decision (keep-existing) recorded in the audit log.");
  EXPECT_EQ(questions().size(), 2u);
  const std::string decided =
      " RESOLVED   Interim!F10    03-changed.xlsx    Incoming reading=\"98765\"";
  // The decided conflict stays in the list at the same row; only its label changes from CONFLICT
  // to RESOLVED.
  EXPECT_EQ(find(decided), row);
  EXPECT_EQ(find(" CONFLICT "), -1);
}

TEST_F(LedgerPageTest, ConflictHeldAtImportAsksToRequeueFirst) {
  ledger::Preview clean = confirm(kClean);
  // Both previews are imported without a run, so nothing is committed and the conflicting entry is
  // HELD. That state is what makes the requeue question appear. The clean one goes first, so that
  // the changed one is the conflict.
  ASSERT_TRUE(d->store().Import(clean));
  ledger::Preview changed = confirm(kChanged);
  ASSERT_TRUE(d->store().Import(changed));
  click(kBackToReview);
  click(kNavLedger);
  int row = find(" CONFLICT ");
  ASSERT_GE(row, 0);
  const std::string key = d->ledgerKeys[static_cast<size_t>(row)];
  ASSERT_EQ(entry(key).State, "HELD");

  const std::string requeue =
      "Requeue this conflicted row to READY? Choose Yes to requeue, or No to keep the existing "
      "hold/state.";
  const std::string keep =
      "Record clerk confirmation to keep the existing recorded reading and clear the conflict "
      "flag?";
  const std::string confirmRequeue =
      "Confirm requeueing this conflicted row to READY with your audit note?";

  click(kResolveConflictButton);
  EXPECT_EQ(warnings().back(), "enter an audit note explaining the conflict decision first");
  type(kAuditNoteEdit, "checked with the reader");
  choose(kLedgerList, 0);
  click(kResolveConflictButton);
  EXPECT_EQ(warnings().back(), "select a HOLD or CONFLICT row in the ledger list first");

  choose(kLedgerList, row);
  // No to the requeue is not a cancel: it leads on to the offer to keep the reading, so two
  // answers are used up.
  answers = {false, false};  // keep-existing offered, then declined
  click(kResolveConflictButton);
  EXPECT_EQ(questions(), (std::vector<std::string>{requeue, keep}));
  // Yes to the requeue still needs a second Yes. The list of questions has grown to four by now,
  // so only its last one is compared.
  answers = {true, false};  // requeue chosen, then declined
  click(kResolveConflictButton);
  EXPECT_EQ(questions().back(), confirmRequeue);
  EXPECT_EQ(entry(key).State, "HELD");

  // Both answers are Yes, and only now does the entry leave HELD for READY.
  answers = {true, true};
  click(kResolveConflictButton);
  EXPECT_EQ(status(), "  Conflict decision (requeue) recorded in the audit log.");
  EXPECT_EQ(entry(key).State, "READY");
}

TEST_F(LedgerPageTest, DetailsListEveryEvent) {
  confirm(4);
  click(kSimulateNext3Button);
  waitIdle();
  click(kDetailsButton);
  EXPECT_EQ(d->win.page, kTextPage);
  std::string text = d->win.read(kTextDisplay);
  EXPECT_NE(text.find("COMMITTED   05-sections.xlsx   Data!G4    00100002   INT0002   0    "),
            std::string::npos)
      << text;
  // An event that has not run yet has only spaces between its reading and the line end.
  EXPECT_NE(
      text.find("READY   05-sections.xlsx   Data!C11    00100007   DEV0004   45678        \r\n"),
      std::string::npos)
      << text;
}

TEST_F(LedgerPageTest, UnreadableLedgerShowsTheErrorAndNoButtons) {
  confirm(4);
  click(kSimulateNext3Button);
  waitIdle();
  // Opening the stream empties the file, and the temporary closes it at the end of the statement,
  // so the broken text is on disk before the refresh reads it.
  std::ofstream(dataDir / "simulation" / "TEST" / "state.json") << "TOLVO5DP1broken";
  click(kRefreshButton);
  EXPECT_EQ(status(), "  Storage unavailable. No new simulation allowed until recovery.");
  ASSERT_EQ(lines(kLedgerList).size(), 1u);
  EXPECT_FALSE(lines(kLedgerList)[0].empty());
  for (int id : {41, 45, 46, 47}) EXPECT_FALSE(d->win.has(id)) << id;
}

// No test here sets updates, so the desktop starts without update settings and the text reports
// that no key is configured.
TEST_F(LedgerPageTest, UpdateStatusShowsTheCurrentText) {
  click(kNavLedger);
  click(kUpdateStatusButton);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(
      boxes[0].message,
      "Build 50001. No release public key is configured. Unsigned packages cannot be staged.");
  EXPECT_EQ(boxes[0].flags, kBoxInformation);
}

TEST_F(LedgerPageTest, LaneSwitchTwiceReturnsWithNoReviewOpen) {
  click(kOpenSampleButton);
  // Turns the issues filter on, so that the last check shows it was reset and not just never set.
  click(kFilterIssuesButton);
  click(kNavLedger);
  click(kLaneButton);
  EXPECT_EQ(d->win.page, kLedgerPage);
  EXPECT_EQ(d->win.texts().at(8), "Ledger & recovery    /    FINAL");
  // The second switch leads back to TEST, but the workbook opened there before is not brought
  // back.
  click(kLaneButton);
  EXPECT_EQ(d->lane, "TEST");
  EXPECT_EQ(d->win.page, kLedgerPage);
  EXPECT_FALSE(d->book.has_value());
  EXPECT_FALSE(d->issuesOnly);
}

}  // namespace
}  // namespace tolvo::desktop
