// Import: pinned runs, new entries, conflicts, retirement of dropped rows.
#include <gtest/gtest.h>

#include "base/utf8.h"
#include "ledger/errors.h"
#include "store_fixture.h"

namespace tolvo::ledger::testing {
namespace {

using ImportTest = StoreTest;

TEST_F(ImportTest, FirstImportCreatesReadyEntriesAndOneRun) {
  // The total of 5 checked below is the 3 rows plus the fourth argument, 2; the last argument, 1,
  // is the excluded count.
  Preview p = preview(rows(3), workbook(1), 1, 2, 1);
  ImportResult r = mustImport(p);
  EXPECT_EQ(r.RunID.size(), 32u);
  EXPECT_EQ(r.New, 3);
  EXPECT_EQ(r.Unchanged + r.Conflicts + r.Held, 0);

  LedgerState s = mustSnapshot().State;
  ASSERT_EQ(s.Runs.size(), 1u);
  const PinnedRun& run = s.Runs[0];
  EXPECT_EQ(run.RunID, r.RunID);
  EXPECT_EQ(run.Fingerprint, fingerprint(p));
  EXPECT_EQ(run.Operator, "clerk");
  EXPECT_EQ(run.Manifest, p.Rows);
  EXPECT_EQ(run.SourceName, "readings.xlsx");
  EXPECT_EQ(run.SourceSHA256, workbook(1));
  EXPECT_EQ(run.Revision, 1);
  EXPECT_EQ(run.Counts.Total, 5);
  EXPECT_EQ(run.Counts.Excluded, 1);
  EXPECT_EQ(run.ImportedAt.back(), 'Z');
  // The run's key list and the ledger's order both follow the row order of the preview.
  std::vector<std::string> keys = {p.Rows[0].EventKey, p.Rows[1].EventKey, p.Rows[2].EventKey};
  EXPECT_EQ(run.EventKeys, keys);
  EXPECT_EQ(s.Order, keys);

  const LedgerEntry& e = s.Entries.at(p.Rows[1].EventKey);
  EXPECT_EQ(e.State, kReady);
  EXPECT_EQ(e.PayloadHash, ComputePayloadHash(e.EventKey, "5001", "21", ""));
  EXPECT_EQ(e.SourceName, "readings.xlsx");
  EXPECT_EQ(e.SourceCell, "Sheet1!F3");
  EXPECT_EQ(e.Reading, "5001");
  EXPECT_TRUE(e.HoldReason.empty() && e.IntentID.empty() && e.CommittedAt.empty());
}

TEST_F(ImportTest, UnnamedOperatorIsRecordedAsLocalSimulator) {
  Preview p = preview(rows(1));
  p.Operator.clear();
  mustImport(p);
  EXPECT_EQ(mustSnapshot().State.Runs[0].Operator, "local-simulator");
}

TEST_F(ImportTest, SamePreviewAgainFindsTheRunAndWritesNothing) {
  Preview p = preview(rows(4));
  ImportResult first = mustImport(p);
  const Files before = files(dir());

  // The workbook's file name does not take part in recognising a run: a renamed copy with the same
  // content finds the run already pinned.
  Preview renamed = p;
  renamed.Source.Name = "copy of readings.xlsx";
  for (const Preview& again : {p, renamed}) {
    ImportResult r = mustImport(again);
    EXPECT_EQ(r.RunID, first.RunID);
    EXPECT_EQ(r.New, 0);
    EXPECT_EQ(r.Unchanged, 4);
    EXPECT_EQ(r.Conflicts + r.Held, 0);
  }
  // Protected records carry a fresh nonce on every write: equal bytes mean
  // the state was not rewritten.
  EXPECT_EQ(files(dir()), before);
}

TEST_F(ImportTest, EarlierOrDifferingRevisionsAreRefused) {
  Preview rev2 = preview(rows(3), workbook(1), 2);
  mustImport(rev2);
  const Files before = files(dir());

  // Unlike the file name, the operator does count: the same revision under another operator is not
  // the same run, and is refused as stale instead of being found again.
  Preview otherOperator = rev2;
  otherOperator.Operator = "someone else";
  Preview rev1 = preview(rows(3), workbook(1), 1);
  Preview rev1Upper = rev1;  // the workbook digest is compared regardless of case here
  rev1Upper.Source.SHA256 = ToUpperASCII(workbook(1));
  for (const Preview& p : {otherOperator, rev1, rev1Upper}) {
    EXPECT_EQ(message(store.Import(p)), kErrStaleRevision);
  }
  EXPECT_EQ(files(dir()), before);
}

TEST_F(ImportTest, NewerRevisionRetiresDroppedReadyEvents) {
  Preview rev1 = preview(rows(4));
  mustImport(rev1);
  // This must come before the second import: it leaves row 0 COMMITTED and row 1 READY, so that
  // revision 2 drops one entry of each kind.
  mustRun(1, rev1);  // row 0 committed

  // Revision 2 no longer holds rows 0 and 1, and brings row 4.
  std::vector<PreviewRow> kept = {rev1.Rows[2], rev1.Rows[3], row("TEST", 4)};
  // Three rows plus 1 give a total of 4, the same as revision 1, so the row-count rule lets this
  // revision through.
  Preview rev2 = preview(kept, workbook(1), 2, 1);
  ImportResult r = mustImport(rev2);
  // Row 4 is new, rows 2 and 3 are unchanged, and row 1 is held. Row 0 is dropped too, but a
  // committed entry is neither held nor counted.
  EXPECT_EQ(r.New, 1);
  EXPECT_EQ(r.Unchanged, 2);
  EXPECT_EQ(r.Held, 1);

  EXPECT_EQ(entry(rev1.Rows[0]).State, kCommitted);
  LedgerEntry dropped = entry(rev1.Rows[1]);
  EXPECT_EQ(dropped.State, kHeld);
  EXPECT_EQ(dropped.HoldReason, kHoldRemoved);
  EXPECT_EQ(entry(rev1.Rows[2]).State, kReady);

  EXPECT_EQ(message(store.Import(rev1)), kErrStaleRevision);
}

TEST_F(ImportTest, RetiringComparesTheWorkbookDigestByteForByte) {
  Preview rev1 = preview(rows(2));
  mustImport(rev1);
  // Same workbook, digest in upper case: a newer revision for the search,
  // but not the same run for retiring (nor for the row-count rule).
  Preview rev2 = preview({rev1.Rows[1]}, ToUpperASCII(workbook(1)), 2, 5);
  // The new preview totals 1 + 5 = 6 rows against 2 before, and lacks row 0. Neither matters here,
  // because the digests differ as bytes: the import succeeds and row 0 stays READY.
  ImportResult r = mustImport(rev2);
  EXPECT_EQ(r.Held, 0);
  EXPECT_EQ(entry(rev1.Rows[0]).State, kReady);
}

TEST_F(ImportTest, RowCountOfAWorkbookCannotChange) {
  mustImport(preview(rows(3)));
  const Files before = files(dir());
  // The revision is newer, so it is not stale; it is refused because 3 + 1 = 4 rows do not match
  // the 3 pinned before.
  EXPECT_EQ(message(store.Import(preview(rows(3), workbook(1), 2, 1))), kErrRowCountChanged);
  EXPECT_EQ(files(dir()), before);
}

TEST_F(ImportTest, OtherValuesForAKnownEventAreRecordedAsConflicts) {
  Preview a = preview(rows(3));
  mustImport(a);
  mustRun(1, a);  // row 0 committed
  // Row 1 will be in flight when the conflict arrives.
  store.Faults.CrashAfterIntent = true;
  // Row 0 is already committed, so this run takes row 1 and stops once its intent is written,
  // leaving it HELD with the in-flight reason.
  RunResult crashed;
  EXPECT_EQ(message(store.RunReviewed(1, a, &crashed)), kErrCrashAfterIntent);
  store.Faults.CrashAfterIntent = false;

  // Another workbook brings rows 0, 1 and 2 with other readings, row 3 new,
  // and row 2... twice over two imports below.
  std::vector<PreviewRow> changed = {row("TEST", 0, "5100"), row("TEST", 1, "5101"),
                                     row("TEST", 2, "5102", "21", "line one\nline \"two\""),
                                     row("TEST", 3)};
  // A different workbook has no earlier run here, so the stale-revision and row-count rules do not
  // apply and the rows are compared event by event.
  Preview b = preview(changed, workbook(2));
  b.Source.Name = "late.xlsx";
  ImportResult r = mustImport(b);
  // Row 3 is new and rows 0, 1 and 2 conflict. Row 0 stays committed and row 1 was held already,
  // which leaves row 2 as the one newly held.
  EXPECT_EQ(r.New, 1);
  EXPECT_EQ(r.Conflicts, 3);
  EXPECT_EQ(r.Held, 1);  // only the READY one is newly held

  LedgerState s = mustSnapshot().State;
  const LedgerEntry& committed = s.Entries.at(a.Rows[0].EventKey);
  EXPECT_EQ(committed.State, kCommitted);
  EXPECT_EQ(committed.ConflictCount, 1);
  // The recorded reading stays; the incoming 5100 is kept in the conflict record and not applied
  // to the entry.
  EXPECT_EQ(committed.Reading, "5000");
  const LedgerEntry& inFlight = s.Entries.at(a.Rows[1].EventKey);
  EXPECT_EQ(inFlight.State, kHeld);
  // The in-flight reason is not overwritten by the conflict: the outcome of the written intent is
  // still open, and the conflict shows in the count.
  EXPECT_EQ(inFlight.HoldReason, kHoldInFlight);
  EXPECT_EQ(inFlight.ConflictCount, 1);
  const LedgerEntry& wasReady = s.Entries.at(a.Rows[2].EventKey);
  EXPECT_EQ(wasReady.State, kHeld);
  EXPECT_EQ(wasReady.HoldReason, kHoldConflict);
  EXPECT_EQ(wasReady.ConflictCount, 1);
  EXPECT_EQ(wasReady.Reading, "5002");
  EXPECT_EQ(wasReady.PayloadHash, ComputePayloadHash(wasReady.EventKey, "5002", "21", ""));

  ASSERT_EQ(s.Conflicts.size(), 3u);
  const ConflictRecord& c0 = s.Conflicts[0];
  EXPECT_EQ(c0.EventKey, a.Rows[0].EventKey);
  EXPECT_EQ(c0.RunID, r.RunID);
  EXPECT_EQ(c0.SourceName, "late.xlsx");
  EXPECT_EQ(c0.ExistingHash, committed.PayloadHash);
  EXPECT_EQ(c0.IncomingHash, ComputePayloadHash(c0.EventKey, "5100", "21", ""));
  EXPECT_EQ(c0.ExistingState, kCommitted);
  EXPECT_EQ(c0.IncomingValues, "reading=\"5100\" reason=\"21\" reviewNote=\"\"");
  // The conflict carries the import time of the run that brought it, here the second run.
  EXPECT_EQ(c0.RecordedAt, s.Runs[1].ImportedAt);
  EXPECT_EQ(s.Conflicts[1].ExistingState, kHeld);
  // The state recorded is the one before this import acted: row 2 reads READY here although its
  // entry is HELD by now.
  EXPECT_EQ(s.Conflicts[2].ExistingState, kReady);
  EXPECT_EQ(s.Conflicts[2].IncomingValues,
            "reading=\"5102\" reason=\"21\" reviewNote=\"line one\\nline \\\"two\\\"\"");

  // The same event from a third workbook with the recorded values: unchanged.
  ImportResult same = mustImport(preview({a.Rows[2]}, workbook(3)));
  // The comparison is with the recorded values, 5002, and not with the 5102 that conflicted. Being
  // HELD does not matter: equal values count as unchanged.
  EXPECT_EQ(same.Unchanged, 1);
  EXPECT_EQ(same.New + same.Conflicts + same.Held, 0);
  EXPECT_EQ(mustSnapshot().State.Entries.size(), 4u);
}

TEST_F(ImportTest, AllExcludedPreviewPinsARunWithoutEntries) {
  // No rows plus 5 give a total of 5, all of them excluded.
  Preview p = preview({}, workbook(1), 1, 5, 5);
  ImportResult r = mustImport(p);
  EXPECT_EQ(r.New + r.Unchanged + r.Conflicts + r.Held, 0);
  LedgerState s = mustSnapshot().State;  // verification accepts it
  ASSERT_EQ(s.Runs.size(), 1u);
  EXPECT_TRUE(s.Runs[0].Manifest.empty());
  EXPECT_TRUE(s.Runs[0].EventKeys.empty());
  EXPECT_TRUE(s.Entries.empty() && s.Order.empty());
  // On disk: the manifest was never created, the key list was.
  std::string doc = json::Encode(ToJSON(s));
  EXPECT_NE(doc.find("\"manifest\":null"), std::string::npos);
  EXPECT_NE(doc.find("\"eventKeys\":[]"), std::string::npos);
  EXPECT_NE(doc.find("\"order\":null"), std::string::npos);
}

TEST_F(ImportTest, TwoWorkbooksKeepFirstImportOrder) {
  // The higher rows are imported first, so the expected order differs from the row order and shows
  // that a later import appends its keys.
  Preview a = preview(rows(2, 10), workbook(1));
  Preview b = preview(rows(2, 0), workbook(2));
  mustImport(a);
  mustImport(b);
  LedgerState s = mustSnapshot().State;
  std::vector<std::string> order = {a.Rows[0].EventKey, a.Rows[1].EventKey, b.Rows[0].EventKey,
                                    b.Rows[1].EventKey};
  EXPECT_EQ(s.Order, order);
  EXPECT_EQ(s.Runs.size(), 2u);
}

TEST_F(ImportTest, InvalidPreviewTouchesNothing) {
  Preview p = preview(rows(2));
  // The mode must match exactly, case included; it is checked before the store's folder is
  // created.
  p.Mode = "offline preview only";
  EXPECT_EQ(message(store.Import(p)),
            "invalid mode \"offline preview only\": expected \"OFFLINE PREVIEW ONLY\"");
  EXPECT_FALSE(std::filesystem::exists(dir()));  // not even the lock was taken
}

TEST_F(ImportTest, FailedSaveLeavesTheStoreAsItWas) {
  store.Faults.FailStateWriteOnCall = 1;
  EXPECT_EQ(message(store.Import(preview(rows(2)))), kErrInjectedState);
  // Taking the lock creates its file before the save is tried, so it remains; no state or partly
  // written file may be left beside it.
  EXPECT_EQ(names(files(dir())), std::vector<std::string>{"ledger.lock"});

  store.Faults.FailStateWriteOnCall = 0;
  mustImport(preview(rows(2)));
  const Files before = files(dir());
  store.Faults.FailStateWriteOnCall = 1;
  // This needs another workbook: the same preview would find its run and write nothing, so the
  // injected failure would not be reached.
  EXPECT_EQ(message(store.Import(preview(rows(2), workbook(2)))), kErrInjectedState);
  EXPECT_EQ(files(dir()), before);
}

TEST_F(ImportTest, EmptyFolderIsAnEmptyLedgerUntilTheFirstSave) {
  auto st = store.Status();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Runs + st->Events + st->Receipts, 0);
  EXPECT_TRUE(st->Batches.empty());
  EXPECT_TRUE(mustSnapshot().State.Entries.empty());
  // Reading takes the lock, which creates its file, but does not write an empty state.
  EXPECT_EQ(names(files(dir())), std::vector<std::string>{"ledger.lock"});
}

}  // namespace
}  // namespace tolvo::ledger::testing
