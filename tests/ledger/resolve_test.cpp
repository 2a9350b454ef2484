// Operator resolutions: ClearNoWriteHold and ResolveConflict.
#include <gtest/gtest.h>

#include "ledger/errors.h"
#include "store_fixture.h"

namespace tolvo::ledger::testing {
namespace {

// A store with one entry in each situation a resolution meets:
//   ready      READY, no conflict
//   committed  COMMITTED with two conflicts
//   conflict   HELD by a conflicting import
//   removed    HELD, dropped by a newer revision
//   inflight   HELD in flight without a receipt (the run stopped after its intent)
class ResolveTest : public StoreTest {
 public:
  // The order matters. Row 0 has to be committed before the second run stops, because an in-flight
  // hold blocks further runs. Row 0 then collects two conflicts, from workbooks 2 and 3, and row 2
  // gets one, which holds it. Row 50 is held because revision 2 of workbook 4 has only row 51. The
  // last run skips the committed row 0, so its limit of 1 falls on row 1. Row 3 is never touched
  // and stays READY.
  void SetUp() override {
    a = preview(rows(4));
    mustImport(a);
    mustRun(1, a);  // row 0 committed
    mustImport(preview({row("TEST", 0, "1"), row("TEST", 2, "2")}, workbook(2)));
    mustImport(preview({row("TEST", 0, "3")}, workbook(3)));
    mustImport(preview({row("TEST", 50)}, workbook(4)));
    mustImport(preview({row("TEST", 51)}, workbook(4), 2));
    store.Faults.CrashAfterIntent = true;
    RunResult r;
    EXPECT_EQ(message(store.RunReviewed(1, a, &r)), kErrCrashAfterIntent);  // row 1
    store.Faults = FaultHooks{};
    committed = a.Rows[0].EventKey;
    inflight = a.Rows[1].EventKey;
    conflict = a.Rows[2].EventKey;
    ready = a.Rows[3].EventKey;
    removed = row("TEST", 50).EventKey;
  }
  Preview a;
  // Event keys of the five situations, set at the end of SetUp. The call tables read them through
  // `this`.
  std::string committed, inflight, conflict, ready, removed;
};

TEST_F(ResolveTest, RefusalsLeaveTheStoreUnchanged) {
  struct Case {
    std::string name;
    std::function<Status(const Store&)> call;
    std::string message;
  };
  const std::string args(kErrResolutionArgs);
  // The cases also fix which check answers first. An empty key is a bad argument, not an unknown
  // key. An unknown key and an in-flight entry are both reported even when the decision is
  // "bogus", so the decision is judged after them. Decisions are matched exactly, including case.
  const std::vector<Case> cases = {
      {"clear: empty key", [](const Store& s) { return s.ClearNoWriteHold("", "op", "note"); },
       args},
      {"clear: blank operator",
       [this](const Store& s) { return s.ClearNoWriteHold(inflight, " \t", "note"); }, args},
      {"clear: note of spaces",
       [this](const Store& s) { return s.ClearNoWriteHold(inflight, "op", "   "); }, args},
      {"clear: unknown key",
       [](const Store& s) { return s.ClearNoWriteHold("nope", "op", "note"); },
       std::string(kErrKeyNotFound)},
      {"clear: ready entry",
       [this](const Store& s) { return s.ClearNoWriteHold(ready, "op", "note"); },
       std::string(kErrNotInFlight)},
      {"clear: conflict hold",
       [this](const Store& s) { return s.ClearNoWriteHold(conflict, "op", "note"); },
       std::string(kErrNotInFlight)},
      {"clear: committed entry",
       [this](const Store& s) { return s.ClearNoWriteHold(committed, "op", "note"); },
       std::string(kErrNotInFlight)},
      {"resolve: note of spaces",
       [this](const Store& s) { return s.ResolveConflict(conflict, "requeue", "op", " "); }, args},
      {"resolve: unknown key before the decision",
       [](const Store& s) { return s.ResolveConflict("nope", "bogus", "op", "note"); },
       std::string(kErrKeyNotFound)},
      {"resolve: in flight, whatever the decision",
       [this](const Store& s) { return s.ResolveConflict(inflight, "bogus", "op", "note"); },
       std::string(kErrInFlightResolve)},
      {"resolve: in flight, requeue",
       [this](const Store& s) { return s.ResolveConflict(inflight, "requeue", "op", "note"); },
       std::string(kErrInFlightResolve)},
      {"requeue: ready entry",
       [this](const Store& s) { return s.ResolveConflict(ready, "requeue", "op", "note"); },
       std::string(kErrNotRequeueable)},
      {"requeue: committed entry",
       [this](const Store& s) { return s.ResolveConflict(committed, "requeue", "op", "note"); },
       std::string(kErrNotRequeueable)},
      {"keep-existing: ready entry without conflicts",
       [this](const Store& s) { return s.ResolveConflict(ready, "keep-existing", "op", "note"); },
       std::string(kErrNoOpenConflict)},
      {"decision with a capital letter",
       [this](const Store& s) { return s.ResolveConflict(conflict, "Requeue", "op", "note"); },
       "unknown conflict decision \"Requeue\" (use requeue or keep-existing)"},
  };
  // One snapshot serves all cases. They share a store, which works only because a refused call
  // changes nothing, and a write by any case would show up at once.
  const Files before = files(dir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(message(c.call(store)), c.message);
    EXPECT_EQ(files(dir()), before);
  }
}

TEST_F(ResolveTest, ClearNoWriteHoldReturnsTheAttemptToReady) {
  // A copy taken before the call, because clearing empties the entry's IntentID and the old value
  // is needed for the comparisons below.
  const LedgerEntry before = entry(a.Rows[1]);
  // The padding around both texts is deliberate: the record below must hold them trimmed.
  ASSERT_TRUE(store.ClearNoWriteHold(inflight, "  clerk  ", "  no write on host\n"));
  LedgerState s = mustSnapshot().State;
  const LedgerEntry& e = s.Entries.at(inflight);
  EXPECT_EQ(e.State, kReady);
  EXPECT_TRUE(e.HoldReason.empty());
  EXPECT_TRUE(e.IntentID.empty());
  // Only the intent's ID is dropped. The time it was written stays on the entry as a trace of the
  // earlier attempt.
  EXPECT_EQ(e.IntentWrittenAt, before.IntentWrittenAt);
  ASSERT_EQ(s.Resolutions.size(), 1u);
  const ResolutionRecord& r = s.Resolutions[0];
  EXPECT_EQ(r.EventKey, inflight);
  EXPECT_EQ(r.Action, "clear-no-write-hold");
  EXPECT_EQ(r.Operator, "clerk");
  EXPECT_EQ(r.Note, "no write on host");
  EXPECT_EQ(r.PriorHold, "intent written; awaiting verified receipt");
  // The entry no longer names the abandoned attempt, so the resolution record is where its ID is
  // kept.
  EXPECT_EQ(r.PriorIntent, before.IntentID);
  EXPECT_FALSE(r.RecordedAt.empty());

  // Runs are no longer blocked, and the next attempt has a new identity.
  RunResult run = mustRun(1, a);
  EXPECT_FALSE(run.Blocked);
  EXPECT_EQ(run.Keys, std::vector<std::string>{inflight});
  // Receipts are matched by intent ID among other fields, so with a fresh ID a receipt of the
  // abandoned attempt could not be taken for one of the new attempt.
  EXPECT_NE(entry(a.Rows[1]).IntentID, before.IntentID);
}

TEST_F(ResolveTest, ClearNoWriteHoldIsRefusedOnceAReceiptExists) {
  // The attempt left by SetUp has to be cleared first, or the run below would be blocked. That run
  // then picks up the same event again and this time stops with its receipt saved.
  ASSERT_TRUE(store.ClearNoWriteHold(inflight, "clerk", "no write"));
  store.Faults.CrashAfterReceipt = true;
  RunResult r;
  ASSERT_FALSE(store.RunReviewed(1, a, &r));
  store.Faults = FaultHooks{};
  const Files before = files(dir());
  // The entry is in flight just as before, and the receipt alone turns the accepted call into a
  // refusal. Clearing now would let an event that already has a receipt be posted a second time.
  EXPECT_EQ(message(store.ClearNoWriteHold(inflight, "clerk", "no write")), kErrReceiptExists);
  EXPECT_EQ(files(dir()), before);
}

// Requeue settles the conflict in favour of the values recorded first. The reading "2" from
// workbook 2 is not taken over, so both the reading and the payload hash stay as they were.
TEST_F(ResolveTest, RequeueReturnsAHeldEntryToReadyWithItsValues) {
  const LedgerEntry before = entry(a.Rows[2]);
  ASSERT_TRUE(store.ResolveConflict(conflict, "requeue", "clerk", "keep the first reading"));
  LedgerState s = mustSnapshot().State;
  const LedgerEntry& e = s.Entries.at(conflict);
  EXPECT_EQ(e.State, kReady);
  EXPECT_TRUE(e.HoldReason.empty());
  EXPECT_EQ(e.ConflictCount, 0);
  EXPECT_EQ(e.Reading, before.Reading);
  EXPECT_EQ(e.PayloadHash, before.PayloadHash);
  // New records are appended, so the last one belongs to the call above.
  const ResolutionRecord& r = s.Resolutions.back();
  EXPECT_EQ(r.Action, "resolve-conflict-requeue");
  EXPECT_EQ(r.PriorHold, kHoldConflict);
  // The entry was held by an import and never attempted, so there is no earlier intent to record.
  EXPECT_TRUE(r.PriorIntent.empty());
}

TEST_F(ResolveTest, KeepExistingAcknowledgesWithoutChangingTheState) {
  ASSERT_EQ(entry(a.Rows[0]).ConflictCount, 2);
  // One call acknowledges both open conflicts: the count goes from 2 to 0, not to 1.
  ASSERT_TRUE(store.ResolveConflict(committed, "keep-existing", "clerk", "posted value stands"));
  LedgerEntry c = entry(a.Rows[0]);
  EXPECT_EQ(c.State, kCommitted);
  EXPECT_EQ(c.ConflictCount, 0);

  // A removed entry has no conflicts but is held: accepted, and stays held.
  ASSERT_TRUE(store.ResolveConflict(removed, "keep-existing", "clerk", "dropped on purpose"));
  LedgerState s = mustSnapshot().State;
  // keep-existing does not release a hold. The entry stays out of runs, and only the resolution
  // record is new.
  EXPECT_EQ(s.Entries.at(removed).State, kHeld);
  EXPECT_EQ(s.Entries.at(removed).HoldReason, kHoldRemoved);
  ASSERT_EQ(s.Resolutions.size(), 2u);
  EXPECT_EQ(s.Resolutions[0].Action, "resolve-conflict-keep-existing");
  EXPECT_TRUE(s.Resolutions[0].PriorHold.empty());  // it was not held
  EXPECT_EQ(s.Resolutions[1].PriorHold, kHoldRemoved);
  // Conflict records are never removed.
  EXPECT_EQ(s.Conflicts.size(), 3u);
}

}  // namespace
}  // namespace tolvo::ledger::testing
