// Reconcile, Status, progress and Snapshot.
#include <gtest/gtest.h>

#include "ledger/errors.h"
#include "store_fixture.h"

namespace tolvo::ledger::testing {
namespace {

using ReconcileTest = StoreTest;

// The run has a limit of 1, so one entry is committed and the other is still READY. Neither is
// held, so Reconcile has no candidates and must not even rewrite the files with equal content in
// mind, which the byte comparison at the end checks.
TEST_F(ReconcileTest, NothingHeldWritesNothing) {
  Preview p = preview(rows(2));
  mustImport(p);
  mustRun(1, p);
  const Files before = files(dir());
  auto r = store.Reconcile();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->HeldSeen + r->Reconciled + r->StillHeld, 0);
  EXPECT_TRUE(r->Keys.empty());
  EXPECT_EQ(files(dir()), before);
}

TEST_F(ReconcileTest, CommitsFromAMatchingReceiptOnly) {
  // Row 0 stopped after its receipt; row 1 held by a conflict; row 40 held
  // after a newer revision dropped it.
  Preview p = preview(rows(3));
  mustImport(p);
  store.Faults.CrashAfterReceipt = true;
  RunResult r;
  // The limit of 1 makes row 0 the single attempt, so rows 1 and 2 are still READY when the
  // imports below put other entries on hold.
  ASSERT_EQ(message(store.RunReviewed(1, p, &r)), kErrCrashAfterReceipt);
  store.Faults = FaultHooks{};
  mustImport(preview({row("TEST", 1, "1")}, workbook(2)));
  mustImport(preview({row("TEST", 40)}, workbook(3)));
  mustImport(preview({row("TEST", 41)}, workbook(3), 2));

  auto rec = store.Reconcile();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->HeldSeen, 3);
  EXPECT_EQ(rec->Reconciled, 1);
  EXPECT_EQ(rec->StillHeld, 2);
  // Keys lists what was committed, not what was seen: three holds were looked at, but the two
  // without a receipt do not appear.
  EXPECT_EQ(rec->Keys, std::vector<std::string>{p.Rows[0].EventKey});

  LedgerSnapshot snap = mustSnapshot();
  const LedgerEntry& e = snap.State.Entries.at(p.Rows[0].EventKey);
  EXPECT_EQ(e.State, kCommitted);
  EXPECT_TRUE(e.Reconciled);
  EXPECT_TRUE(e.HoldReason.empty());
  EXPECT_EQ(e.VerifiedReceiptID, e.IntentID);
  // The commit time is taken over from the receipt, so an entry reconciled late still shows when
  // the posting happened rather than when Reconcile ran.
  EXPECT_EQ(e.CommittedAt, snap.Receipts.ByIntent.at(e.IntentID).CommittedAt);
  EXPECT_EQ(snap.State.Entries.at(p.Rows[1].EventKey).HoldReason, kHoldConflict);
  EXPECT_EQ(snap.State.Entries.at(row("TEST", 40).EventKey).HoldReason, kHoldRemoved);

  // A second call finds nothing to commit and writes nothing.
  const Files after = files(dir());
  auto again = store.Reconcile();
  ASSERT_TRUE(again);
  // Row 0 is COMMITTED by now and no longer counts as held, so the number seen falls from 3 to 2.
  EXPECT_EQ(again->HeldSeen, 2);
  EXPECT_EQ(again->Reconciled, 0);
  EXPECT_EQ(again->StillHeld, 2);
  EXPECT_EQ(files(dir()), after);
}

// The run has no limit but stops at its first event, so only row 0 is in flight. Once Reconcile
// commits it, nothing blocks the store, and the next run posts row 1 alone because row 0 is
// skipped as committed.
TEST_F(ReconcileTest, UnblocksTheNextRunAfterACrashAfterReceipt) {
  Preview p = preview(rows(2));
  mustImport(p);
  store.Faults.CrashAfterReceipt = true;
  RunResult r;
  ASSERT_FALSE(store.RunReviewed(0, p, &r));
  store.Faults = FaultHooks{};
  auto rec = store.Reconcile();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->HeldSeen, 1);
  EXPECT_EQ(rec->Reconciled, 1);
  EXPECT_EQ(rec->StillHeld, 0);
  RunResult next = mustRun(0, p);
  EXPECT_FALSE(next.Blocked);
  EXPECT_EQ(next.Keys, std::vector<std::string>{p.Rows[1].EventKey});
}

// An intent without a receipt does not show whether the posting took place, so Reconcile leaves
// the hold alone and writes nothing. A later run still returns success, but reports itself as
// blocked.
TEST_F(ReconcileTest, CrashAfterIntentStaysHeld) {
  Preview p = preview(rows(2));
  mustImport(p);
  store.Faults.CrashAfterIntent = true;
  RunResult r;
  ASSERT_FALSE(store.RunReviewed(0, p, &r));
  store.Faults = FaultHooks{};
  const Files before = files(dir());
  auto rec = store.Reconcile();
  ASSERT_TRUE(rec);
  EXPECT_EQ(rec->HeldSeen, 1);
  EXPECT_EQ(rec->Reconciled, 0);
  EXPECT_EQ(rec->StillHeld, 1);
  EXPECT_EQ(files(dir()), before);
  EXPECT_TRUE(mustRun(0, p).Blocked);
}

// progress over hand-made states: the counts and outcome rules.
TEST(Progress, OutcomeTable) {
  struct Case {
    std::string name;
    int eligible, withheld, excluded, committed;
    // Unresolved is total minus verified minus excluded, where total is eligible plus withheld. In
    // the first case that is 7 - 3 - 0 = 4, in the third 7 - 4 - 3 = 0. Excluded rows are part of
    // the withheld ones and are not added to the total again.
    int64_t verified, unresolved;
    // Anything unresolved keeps the batch open. With nothing unresolved, the outcome depends on
    // whether rows were excluded, even when no row was eligible at all.
    std::string_view outcome;
  };
  const std::vector<Case> cases = {
      {"3 of 4 committed, 3 withheld", 4, 3, 0, 3, 3, 4, kOutcomeOpen},
      {"4 of 4 committed, 3 withheld", 4, 3, 0, 4, 4, 3, kOutcomeOpen},
      {"4 of 4 committed, 3 excluded", 4, 3, 3, 4, 4, 0, kOutcomeWithExclusions},
      {"5 of 5 committed", 5, 0, 0, 5, 5, 0, kOutcomeVerified},
      {"all excluded", 0, 5, 5, 0, 0, 0, kOutcomeWithExclusions},
      {"nothing committed", 2, 0, 0, 0, 0, 2, kOutcomeOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Preview p = preview(rows(c.eligible), workbook(1), 1, c.withheld, c.excluded);
    LedgerState s;
    PinnedRun run;
    run.RunID = "r";
    run.SourceName = p.Source.Name;
    run.Counts = p.Counts;
    run.Manifest = p.Rows;
    for (int i = 0; i < c.eligible; ++i) {
      LedgerEntry e;
      e.EventKey = p.Rows[i].EventKey;
      // The hash must be built from the same values as the manifest row, including the reason and
      // note given here as literals. With a different hash, a committed entry would not count as
      // verified.
      e.PayloadHash = ComputePayloadHash(e.EventKey, p.Rows[i].Reading, "21", "");
      // The first `committed` entries are COMMITTED and the rest READY: with 3 of 4, indexes 0 to
      // 2 are committed and index 3 is not.
      e.State = EntryState::FromText(i < c.committed ? kCommitted : kReady);
      s.Entries[e.EventKey] = e;
    }
    BatchProgress b = progress(s, run);
    EXPECT_EQ(b.ID, "r");
    EXPECT_EQ(b.Source, "readings.xlsx");
    EXPECT_EQ(b.Total, c.eligible + c.withheld);
    EXPECT_EQ(b.ReviewHeld, c.withheld);
    EXPECT_EQ(b.Excluded, c.excluded);
    EXPECT_EQ(b.Verified, c.verified);
    EXPECT_EQ(b.Unresolved, c.unresolved);
    EXPECT_EQ(b.Outcome, c.outcome);
  }
}

using StatusTest = StoreTest;

TEST_F(StatusTest, CountsAndBatchesOverARealStore) {
  Preview a = preview(rows(4), workbook(1), 1, 3, 3);
  mustImport(a);
  mustRun(0, a);
  // Workbook 2 repeats row 0 with another reading: its row is committed,
  // but not with this run's values, so the batch stays open.
  Preview b = preview({row("TEST", 0, "1"), row("TEST", 9)}, workbook(2));
  mustImport(b);
  // Acknowledging the conflict resets the entry's open count but keeps the conflict record, which
  // is why Conflicts is still 1 below.
  ASSERT_TRUE(store.ResolveConflict(a.Rows[0].EventKey, "keep-existing", "clerk", "seen"));
  mustRun(0, b);

  auto st = store.Status();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Runs, 2);
  // Four events come from the first workbook and one, row 9, from the second. The repeated row 0
  // maps to its existing event and adds none.
  EXPECT_EQ(st->Events, 5);
  EXPECT_EQ(st->Ready, 0);
  // A conflict on a committed event does not put it on hold, unlike one on a READY event.
  EXPECT_EQ(st->Held, 0);
  EXPECT_EQ(st->Committed, 5);
  EXPECT_EQ(st->Conflicts, 1);  // still counted once resolved
  EXPECT_EQ(st->Receipts, 5);
  ASSERT_EQ(st->Batches.size(), 2u);
  EXPECT_EQ(st->Batches[0].Outcome, kOutcomeWithExclusions);
  EXPECT_EQ(st->Batches[1].Verified, 1);
  // Of the two rows in this batch only row 9 was committed with its own values, so 2 - 1 - 0 = 1
  // stays unresolved.
  EXPECT_EQ(st->Batches[1].Unresolved, 1);
  EXPECT_EQ(st->Batches[1].Outcome, kOutcomeOpen);

  json::Value v = ToJSON(*st);
  // Comparing the encoded text fixes the key names and their order as well as the values. The run
  // ID is spliced in because it is not known beforehand.
  EXPECT_EQ(json::Encode(*v.find("Batches")->items().begin()),
            Str("{\"excluded\":3,\"runId\":\"", st->Batches[0].ID,
                "\",\"source\":\"readings.xlsx\",\"sourceRows\":7,\"withheldAtReview\":3,"
                "\"verified\":4,\"unresolved\":0,\"outcome\":\"SIMULATION WITH EXCLUSIONS\"}"));
}

// A row counts as verified only when every hashed value is the one its event
// was committed with: a second workbook that repeats a committed event with
// any one of them changed does not finish its batch, one that repeats it
// exactly does.
TEST_F(StatusTest, RepeatedRowVerifiedOnlyWithEveryValueEqual) {
  struct Case {
    std::string name;
    PreviewRow repeat;
    int64_t verified;
  };
  const std::vector<Case> cases = {
      {"same values", row("TEST", 0), 2},
      {"other reading", row("TEST", 0, "1"), 1},
      {"other reason", row("TEST", 0, "", "22"), 1},
      {"other note", row("TEST", 0, "", "21", "x"), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own store, since all of them commit the same event and a leftover entry
    // would change the next result.
    store = NewStore(dir().parent_path() / c.name);
    Preview a = preview(rows(1));
    mustImport(a);
    mustRun(0, a);
    Preview b = preview({c.repeat, row("TEST", 9)}, workbook(2));
    mustImport(b);
    // An expected count of 1 marks the cases where the repeat differs. Only those record a
    // conflict that can be acknowledged.
    if (c.verified == 1) {
      ASSERT_TRUE(store.ResolveConflict(a.Rows[0].EventKey, "keep-existing", "clerk", "seen"));
    }
    mustRun(0, b);
    auto st = store.Status();
    ASSERT_TRUE(st);
    ASSERT_EQ(st->Batches.size(), 2u);
    // Row 9 is verified in each case. The repeated row 0 brings the count to 2 only when all its
    // values agree.
    EXPECT_EQ(st->Batches[1].Verified, c.verified);
    EXPECT_EQ(st->Batches[1].Outcome, c.verified == 2 ? kOutcomeVerified : kOutcomeOpen);
  }
}

TEST_F(StatusTest, ReadersNeverWriteAndFailWhileLocked) {
  Preview p = preview(rows(2));
  mustImport(p);
  const Files before = files(dir());
  ASSERT_TRUE(store.Status());
  ASSERT_TRUE(store.Snapshot());
  EXPECT_EQ(files(dir()), before);

  // This test holds the lock itself, so a call that waited for its release would never return.
  // Readers and writers alike have to give up with an error.
  auto held = acquireLock(dir());
  ASSERT_TRUE(held);
  EXPECT_EQ(message(store.Status()), "ledger is locked by another worker");
  EXPECT_EQ(message(store.Snapshot()), "ledger is locked by another worker");
  EXPECT_EQ(message(store.Reconcile()), "ledger is locked by another worker");
  EXPECT_EQ(message(store.Import(p)), "ledger is locked by another worker");
  ASSERT_TRUE(held->Release());
  // Every operation released its lock on the way out, failing or not.
  ASSERT_TRUE(store.Status());
  // Taking the lock directly shows that the Status call just before it did not keep it.
  auto again = acquireLock(dir());
  EXPECT_TRUE(again);
}

}  // namespace
}  // namespace tolvo::ledger::testing
