// The simulated posting run: approval, the limit, blocking, and what each
// stop leaves behind.
#include <gtest/gtest.h>

#include "ledger/errors.h"
#include "store_fixture.h"

namespace tolvo::ledger::testing {
namespace {

using RunTest = StoreTest;

// The order of the rows is kept, so comparing the result with RunResult.Keys checks the order of
// the attempts as well as which events were tried.
std::vector<std::string> keysOf(const std::vector<PreviewRow>& rs) {
  std::vector<std::string> out;
  for (const PreviewRow& r : rs) out.push_back(r.EventKey);
  return out;
}

TEST_F(RunTest, LimitCapsIntentsInFirstImportOrder) {
  Preview p = preview(rows(5));
  mustImport(p);
  // Rows 0 to 2 use up the limit of 3. The second run passes over them and finds only rows 3 and
  // 4, so it ends below its limit.
  RunResult first = mustRun(3, p);
  EXPECT_FALSE(first.Blocked);
  EXPECT_EQ(first.Attempted, 3);
  EXPECT_EQ(first.Committed, 3);
  EXPECT_EQ(first.Held, 0);
  EXPECT_EQ(first.Keys, keysOf({p.Rows[0], p.Rows[1], p.Rows[2]}));

  // Committed events are skipped and do not count toward the limit.
  RunResult second = mustRun(3, p);
  EXPECT_EQ(second.Keys, keysOf({p.Rows[3], p.Rows[4]}));
  EXPECT_EQ(second.Committed, 2);
  RunResult third = mustRun(3, p);
  // A run with nothing left to post succeeds and equals a default result: not blocked, all counts
  // zero and no keys.
  EXPECT_EQ(third, RunResult{});

  auto st = store.Status();
  ASSERT_TRUE(st);
  EXPECT_EQ(st->Committed, 5);
  EXPECT_EQ(st->Receipts, 5);
}

TEST_F(RunTest, NoLimitPostsEveryApprovedReadyEvent) {
  Preview p = preview(rows(4));
  mustImport(p);
  // A limit of 0 means no limit, while a negative one is refused as an error.
  RunResult r = mustRun(0, p);
  EXPECT_EQ(r.Attempted, 4);
  EXPECT_EQ(r.Committed, 4);
}

TEST_F(RunTest, CommittedEventCarriesItsReceipt) {
  Preview p = preview({row("TEST", 0, "42", "07", "checked twice")});
  mustImport(p);
  mustRun(0, p);
  LedgerSnapshot snap = mustSnapshot();
  const LedgerEntry& e = snap.State.Entries.at(p.Rows[0].EventKey);
  EXPECT_EQ(e.State, kCommitted);
  EXPECT_EQ(e.VerifiedReceiptID, e.IntentID);
  EXPECT_TRUE(e.HoldReason.empty());
  EXPECT_FALSE(e.IntentWrittenAt.empty());
  EXPECT_FALSE(e.Reconciled);
  const SimulatedReceipt& r = snap.Receipts.ByIntent.at(e.IntentID);
  // The expected receipt is built from the entry itself, so every posted field must agree between
  // the two files, the commit time included.
  SimulatedReceipt want{e.IntentID, e.EventKey, e.PayloadHash, e.Account, e.Service,    e.Meter,
                        e.Period,   e.Event,    e.Reading,     e.Reason,  e.CommittedAt};
  EXPECT_EQ(r, want);
  // The receipts are indexed twice, by intent and by event key, and both paths must lead to the
  // same receipt.
  EXPECT_EQ(snap.Receipts.ByEventKey.at(e.EventKey), e.IntentID);
  // Source name, source cell and review note are not part of the evidence.
  std::string doc = json::Encode(ToJSON(snap.Receipts));
  EXPECT_EQ(doc.find("checked twice"), std::string::npos);
  EXPECT_EQ(doc.find("Sheet1"), std::string::npos);
}

TEST_F(RunTest, RefusedBeforeTheStoreIsOpened) {
  Preview p = preview(rows(1));
  RunResult r;
  EXPECT_EQ(message(store.RunReviewed(-1, p, &r)), kErrNegativeLimit);
  Preview bad = p;
  bad.Revision = 0;
  EXPECT_EQ(message(store.RunReviewed(3, bad, &r)), "invalid preview revision 0");
  EXPECT_EQ(r, RunResult{});
  // Both refusals depend on the arguments alone and come before any disk access, so not even the
  // store's folder is created.
  EXPECT_FALSE(std::filesystem::exists(dir()));
}

TEST_F(RunTest, OnlyTheLatestImportOfAWorkbookMayRun) {
  Preview rev1 = preview(rows(2));
  RunResult r;
  EXPECT_EQ(message(store.RunReviewed(0, rev1, &r)), kErrPreviewExpired);  // never imported
  mustImport(rev1);
  // Both revisions hold the same rows, so it is the newer import that makes the first preview
  // expire and not a changed value.
  Preview rev2 = preview(rows(2), workbook(1), 2);
  mustImport(rev2);
  EXPECT_EQ(message(store.RunReviewed(0, rev1, &r)), kErrPreviewExpired);
  EXPECT_EQ(r, RunResult{});
  // Renamed, the latest one still runs: the name is not part of the fingerprint.
  rev2.Source.Name = "renamed.xlsx";
  EXPECT_EQ(mustRun(0, rev2).Committed, 2);
}

TEST_F(RunTest, ValuesOtherThanTheRecordedOnesAreNeverPosted) {
  Preview a = preview(rows(2));
  mustImport(a);
  // Row 1 arrives with 7777 while the store has 5001 on record from the first workbook. Row 5 is
  // new and shows that the rest of this preview can still be posted.
  Preview b = preview({row("TEST", 1, "7777"), row("TEST", 5)}, workbook(2));
  mustImport(b);  // row 1 conflicts and is held
  // Requeue makes row 1 READY again with its recorded 5001. From here on only the comparison with
  // the approved values keeps a run of b from posting it.
  ASSERT_TRUE(store.ResolveConflict(a.Rows[1].EventKey, "requeue", "clerk", "checked"));

  RunResult rb = mustRun(0, b);
  EXPECT_EQ(rb.Keys, keysOf({b.Rows[1]}));  // row 1 is not approved for b
  // The row was passed over, not held, so a run with the matching preview can still post it.
  EXPECT_EQ(entry(a.Rows[1]).State, kReady);

  RunResult ra = mustRun(0, a);
  EXPECT_EQ(ra.Keys, keysOf({a.Rows[0], a.Rows[1]}));
  EXPECT_EQ(mustSnapshot().Receipts.ByIntent.at(entry(a.Rows[1]).IntentID).Reading, "5001");
}

TEST_F(RunTest, HeldEntriesAreSkippedAndDoNotCountTowardTheLimit) {
  Preview rev1 = preview(rows(3));
  mustImport(rev1);
  mustImport(preview({row("TEST", 0, "1")}, workbook(2)));  // row 0 held by a conflict
  // Row 0 is skipped without using the limit of 1, which goes to row 1. A conflict hold does not
  // block the run, in contrast to an in-flight hold.
  RunResult r = mustRun(1, rev1);
  EXPECT_EQ(r.Keys, keysOf({rev1.Rows[1]}));
}

TEST_F(RunTest, AnInFlightHoldBlocksEveryRunOfTheStore) {
  Preview a = preview(rows(2));
  Preview b = preview(rows(2, 10), workbook(2));
  mustImport(a);
  mustImport(b);
  store.Faults.CrashAfterIntent = true;
  RunResult crashed;
  // The first event of a is left with an intent and no receipt. That single unknown outcome is
  // enough to stop runs of b too, although b comes from another workbook.
  EXPECT_EQ(message(store.RunReviewed(0, a, &crashed)), kErrCrashAfterIntent);
  store.Faults.CrashAfterIntent = false;

  const Files before = files(dir());
  for (const Preview& p : {a, b}) {
    RunResult r = mustRun(0, p);
    EXPECT_TRUE(r.Blocked);
    EXPECT_EQ(r.Held, 1);
    EXPECT_EQ(r.Attempted + r.Committed, 0);
    EXPECT_TRUE(r.Keys.empty());
  }
  // A blocked run only reports. It must leave the files byte for byte as they were, however often
  // it is repeated.
  EXPECT_EQ(files(dir()), before);
}

TEST_F(RunTest, CheckpointsFollowEachSave) {
  Preview p = preview(rows(2));
  mustImport(p);
  std::vector<std::string> seen;
  store.Faults.checkpoint = [&](std::string_view point) {
    // At each checkpoint the step before it is already on disk.
    LedgerState s = rawState();
    // Each event passes two checkpoints, so the number seen so far divided by 2 gives the row: 0
    // and 1 belong to row 0, 2 and 3 to row 1. The current point is appended only at the end,
    // after this index has been used.
    const std::string& key = p.Rows[seen.size() / 2].EventKey;
    // The entry is still in flight at the receipt checkpoint too, because the commit is a
    // separate, later state save.
    EXPECT_TRUE(s.Entries.at(key).inFlight()) << point;
    EXPECT_EQ(rawReceipts().ByEventKey.contains(key), point == "receipt");
    seen.emplace_back(point);
  };
  mustRun(0, p);
  // The pairs do not interleave: the second intent is written only after the first event has its
  // receipt.
  EXPECT_EQ(seen, (std::vector<std::string>{"intent", "receipt", "intent", "receipt"}));
}

// What each stop leaves behind, and what the store does next.
TEST_F(RunTest, EveryStopLeavesARecoverableStore) {
  struct Case {
    std::string name;
    std::function<void(FaultHooks&)> arm;
    std::string error;
    int64_t held;        // RunResult.Held
    bool inFlight;       // the entry is left HELD in flight
    bool receiptOnDisk;  // its receipt reached receipts.json
  };
  // The stops follow the order of the steps for one event: save the intent, save the receipt, save
  // the commit. The first and third are state saves, so failing call 1 hits the intent and failing
  // call 2 the commit. Held is 0 only in the first case, where no intent reached the disk. From
  // the receipt save onwards a receipt exists, which decides how the store recovers.
  const std::vector<Case> cases = {
      {"intent save fails", [](FaultHooks& f) { f.FailStateWriteOnCall = 1; },
       std::string(kErrInjectedState), 0, false, false},
      {"crash after intent", [](FaultHooks& f) { f.CrashAfterIntent = true; },
       std::string(kErrCrashAfterIntent), 1, true, false},
      {"receipt save fails", [](FaultHooks& f) { f.FailReceiptWrite = true; },
       std::string(kErrInjectedReceipt), 1, true, false},
      {"crash after receipt", [](FaultHooks& f) { f.CrashAfterReceipt = true; },
       std::string(kErrCrashAfterReceipt), 1, true, true},
      {"commit save fails", [](FaultHooks& f) { f.FailStateWriteOnCall = 2; },
       std::string(kErrInjectedState), 1, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir folder;
    Store s = NewStore(folder / "store");
    Preview p = preview(rows(3));
    ASSERT_TRUE(s.Import(p));
    // The faults are armed after the import, so its own state save cannot trigger them.
    c.arm(s.Faults);
    RunResult r;
    EXPECT_EQ(message(s.RunReviewed(0, p, &r)), c.error);
    // The attempt counts even when its intent could not be saved. The run stops there, so rows 1
    // and 2 are never tried and only the first key is listed.
    EXPECT_EQ(r.Attempted, 1);
    EXPECT_EQ(r.Committed, 0);
    EXPECT_EQ(r.Held, c.held);
    EXPECT_EQ(r.Keys, keysOf({p.Rows[0]}));
    s.Faults = FaultHooks{};

    auto snap = s.Snapshot();
    ASSERT_TRUE(snap) << snap.error().message();
    // This refers to the snapshot taken here. It keeps the state right after the stop and does not
    // follow the recovery calls below.
    const LedgerEntry& e = snap->State.Entries.at(p.Rows[0].EventKey);
    EXPECT_EQ(e.inFlight(), c.inFlight);
    EXPECT_EQ(e.State, c.inFlight ? kHeld : kReady);
    EXPECT_EQ(e.HoldReason, c.inFlight ? kHoldInFlight : "");
    EXPECT_EQ(snap->Receipts.ByEventKey.contains(e.EventKey), c.receiptOnDisk);
    EXPECT_EQ(snap->Receipts.ByIntent.size(), c.receiptOnDisk ? 1u : 0u);

    // Recovery: the receipt decides. With it, Reconcile commits and clearing
    // is refused; without it, Reconcile keeps the hold and clearing frees it.
    RunResult blocked;
    // Where no intent was saved, this run is not blocked and posts all three events itself. In the
    // other cases it returns success with Blocked set.
    ASSERT_TRUE(s.RunReviewed(0, p, &blocked));
    EXPECT_EQ(blocked.Blocked, c.inFlight);
    if (c.inFlight) {
      // Clearing is tried before Reconcile. Without a receipt it succeeds, so the entry is already
      // READY and Reconcile has nothing to commit. With a receipt it is refused, and Reconcile
      // then commits the entry.
      EXPECT_EQ(message(s.ClearNoWriteHold(e.EventKey, "clerk", "checked")),
                c.receiptOnDisk ? kErrReceiptExists : "ok");
      auto rec = s.Reconcile();
      ASSERT_TRUE(rec);
      EXPECT_EQ(rec->Reconciled, c.receiptOnDisk ? 1 : 0);
      RunResult rest;
      // This run posts whatever is left: all three events after a clear, or rows 1 and 2 after
      // Reconcile committed row 0.
      ASSERT_TRUE(s.RunReviewed(0, p, &rest));
      EXPECT_FALSE(rest.Blocked);
    }
    auto done = s.Snapshot();
    ASSERT_TRUE(done);
    for (const PreviewRow& row : p.Rows) {
      const LedgerEntry& fin = done->State.Entries.at(row.EventKey);
      EXPECT_EQ(fin.State, kCommitted);
      // The receipt must come from the very attempt the entry was committed with, not merely from
      // some attempt at the same event.
      EXPECT_EQ(done->Receipts.ByEventKey.at(row.EventKey), fin.IntentID);
    }
    // Each attempt has its own intent ID, so an event posted twice would show up here as a fourth
    // receipt.
    EXPECT_EQ(done->Receipts.ByIntent.size(), 3u);  // exactly one receipt per event
  }
}

TEST_F(RunTest, StopsLeaveTheFilesOfTheFailedStepUntouched) {
  Preview p = preview(rows(2));
  mustImport(p);
  const Files before = files(dir());
  store.Faults.FailStateWriteOnCall = 1;
  RunResult r;
  EXPECT_FALSE(store.RunReviewed(0, p, &r));
  // The intent is the first thing a run saves. When that save fails nothing has changed on disk,
  // and the entry is still READY for the second half of the test.
  EXPECT_EQ(files(dir()), before);

  store.Faults = FaultHooks{};
  store.Faults.FailReceiptWrite = true;
  EXPECT_FALSE(store.RunReviewed(0, p, &r));
  Files after = files(dir());
  EXPECT_EQ(after.at(std::string(kReceiptsFile)), before.at(std::string(kReceiptsFile)));
  // The state file differs because the intent was saved before the receipt was tried. This order
  // ensures that a posting never starts without a trace of it.
  EXPECT_NE(after.at(std::string(kStateFile)), before.at(std::string(kStateFile)));
}

// Every field the comparison covers: one changed field, or an empty intent
// or commit time, is a receipt that does not match.
TEST(ReceiptMatchesEntry, EveryComparedFieldMustBeEqual) {
  LedgerEntry e;
  e.IntentID = "i1";
  e.EventKey = "k1";
  e.PayloadHash = "h1";
  e.Account = "a1";
  e.Service = "s1";
  e.Meter = "m1";
  e.Period = "p1";
  e.Event = "e1";
  e.Reading = "r1";
  e.Reason = "21";
  e.SourceName = "book.xlsx";
  e.SourceCell = "F2";
  e.ReviewNote = "note";
  SimulatedReceipt r;
  r.IntentID = "i1";
  r.EventKey = "k1";
  r.PayloadHash = "h1";
  r.Account = "a1";
  r.Service = "s1";
  r.Meter = "m1";
  r.Period = "p1";
  r.Event = "e1";
  r.Reading = "r1";
  r.Reason = "21";
  // Only the receipt gets a commit time and the entry has none, yet the two match below. The time
  // has to be present but is not compared with the entry.
  r.CommittedAt = "2026-12-01T10:00:00Z";
  // The unchanged pair must match first. Otherwise the refusals below could pass for a reason
  // other than the field being changed.
  ASSERT_TRUE(receiptMatchesEntry(&r, e));
  EXPECT_FALSE(receiptMatchesEntry(nullptr, e));

  using Field = std::string SimulatedReceipt::*;
  const std::pair<const char*, Field> fields[] = {
      {"intentId", &SimulatedReceipt::IntentID},       {"eventKey", &SimulatedReceipt::EventKey},
      {"payloadHash", &SimulatedReceipt::PayloadHash}, {"account", &SimulatedReceipt::Account},
      {"service", &SimulatedReceipt::Service},         {"meter", &SimulatedReceipt::Meter},
      {"period", &SimulatedReceipt::Period},           {"event", &SimulatedReceipt::Event},
      {"reading", &SimulatedReceipt::Reading},         {"reason", &SimulatedReceipt::Reason},
  };
  for (const auto& [name, field] : fields) {
    // Each field is tried with a wrong value and with an empty one, so a missing value cannot pass
    // as "not compared".
    for (const char* value : {"x", ""}) {
      // A fresh copy each time keeps the change to one field, so a failure points to the field
      // named in the message.
      SimulatedReceipt tampered = r;
      tampered.*field = value;
      EXPECT_FALSE(receiptMatchesEntry(&tampered, e)) << name << " = \"" << value << "\"";
    }
  }
  SimulatedReceipt noTime = r;
  noTime.CommittedAt.clear();
  EXPECT_FALSE(receiptMatchesEntry(&noTime, e));
  // Source name, source cell and review note are not part of a receipt.
  LedgerEntry other = e;
  other.SourceName = "other.xlsx";
  other.SourceCell = "G9";
  other.ReviewNote = "";
  EXPECT_TRUE(receiptMatchesEntry(&r, other));
}

// Between the receipt save and the read-back, the file on disk changes: a
// changed value of any posted field stops the run with the event held.
TEST_F(RunTest, AReceiptThatReadsBackDifferentlyStopsTheRun) {
  using Field = std::string SimulatedReceipt::*;
  const std::pair<const char*, Field> fields[] = {
      {"account", &SimulatedReceipt::Account}, {"service", &SimulatedReceipt::Service},
      {"meter", &SimulatedReceipt::Meter},     {"period", &SimulatedReceipt::Period},
      {"event", &SimulatedReceipt::Event},     {"reading", &SimulatedReceipt::Reading},
      {"reason", &SimulatedReceipt::Reason},   {"payloadHash", &SimulatedReceipt::PayloadHash},
  };
  int n = 0;
  for (const auto& [name, field] : fields) {
    SCOPED_TRACE(name);
    // The folder uses n before it is raised and the workbook uses it after: the first field gets
    // store-0 with workbook 1, the next store-1 with workbook 2.
    Store s = NewStore(scratch_ / Str("store-", n));
    Preview p = preview(rows(2), workbook(++n));
    ASSERT_TRUE(s.Import(p));
    // The hook runs inside RunReviewed, between the receipt save and the read-back. The member
    // pointer is captured as a copy of its own because it comes from a structured binding.
    s.Faults.checkpoint = [&, field = field](std::string_view point) {
      // At the intent checkpoint there is no receipt yet, and begin() of the empty map must not be
      // dereferenced.
      if (point != "receipt") return;
      auto text = safeio::Read(storeFile(s, kReceiptsFile));
      // ASSERT macros return from the enclosing function, which here is the lambda, so a failure
      // ends the hook but not the run around it.
      ASSERT_TRUE(text);
      auto r = ReceiptsFromJSON(*json::Parse(*text));
      ASSERT_TRUE(r);
      // The run is at its first event, so the map holds a single receipt and begin() is the one
      // just saved.
      r->Store.ByIntent.begin()->second.*field = "1";
      // The file is written back in its normal form, so it still loads and the run stops on the
      // comparison, not on a parse error.
      ASSERT_TRUE(SavePrivate(storeFile(s, kReceiptsFile), json::EncodeIndent(ToJSON(r->Store))));
    };
    RunResult r;
    auto st = s.RunReviewed(0, p, &r);
    s.Faults = FaultHooks{};
    auto snap = s.Snapshot();
    ASSERT_FALSE(snap.has_value() && snap->State.Entries.empty());
    // The error message names the intent, whose ID is created during the run, so it has to be read
    // back from the stored entry.
    std::string intent = snap ? snap->State.Entries.at(p.Rows[0].EventKey).IntentID : "";
    EXPECT_EQ(message(st), "receipt verification mismatch for intent " + intent);
    EXPECT_EQ(r.Held, 1);
    EXPECT_EQ(r.Committed, 0);
    // The mismatching receipt stays; nothing may commit or clear the attempt.
    auto rec = s.Reconcile();
    ASSERT_TRUE(rec) << rec.error().message();
    // Reconcile commits only on a matching receipt, so the changed field keeps the entry held.
    EXPECT_EQ(rec->StillHeld, 1);
    // Clearing is refused as soon as any receipt exists for the attempt, whether or not it
    // matches. The event therefore cannot be posted again on the strength of a doubtful receipt.
    EXPECT_EQ(message(s.ClearNoWriteHold(p.Rows[0].EventKey, "clerk", "n")), kErrReceiptExists);
  }
}

}  // namespace
}  // namespace tolvo::ledger::testing
