// The simulated posting run. Before each simulated write the run makes a
// durable intent; after it, it reads the receipt back from disk and only then
// commits. An attempt stopped anywhere in between stays held in flight, and
// no run starts again until it is reconciled or cleared: an attempt whose
// outcome is uncertain is never replayed.
#include <optional>
#include <utility>

#include "base/encoding.h"
#include "base/no_throw.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "ledger/errors.h"
#include "ledger/event_key.h"
#include "ledger/frame.h"
#include "ledger/store.h"
#include "ledger/store_internal.h"
#include "platform/file.h"
#include "safeio/safeio.h"

namespace tolvo::ledger {

Result<std::set<std::string>> approvedKeys(const LedgerState& state, const Preview& preview) {
  const PinnedRun* latest = nullptr;
  for (auto run = state.Runs.rbegin(); run != state.Runs.rend(); ++run) {
    if (EqualFoldASCII(run->SourceSHA256, preview.Source.SHA256)) {
      latest = &*run;
      break;
    }
  }
  if (latest == nullptr || latest->Fingerprint != fingerprint(preview)) {
    return fail(kErrPreviewExpired);
  }
  // Only values the clerk confirmed are posted: a row whose event was first
  // recorded with other values is not approved.
  std::set<std::string> keys;
  for (const PreviewRow& row : latest->Manifest) {
    auto it = state.Entries.find(row.EventKey);
    if (it == state.Entries.end()) continue;
    if (it->second.PayloadHash ==
        ComputePayloadHash(row.EventKey, row.Reading, row.Reason, row.ReviewNote)) {
      keys.insert(row.EventKey);
    }
  }
  return keys;
}

namespace {

// poster carries one run's copies through the protocol for each event.
class poster {
 public:
  poster(const Store& store, Frame& frame, RunResult& result)
      : store_(store), frame_(frame), result_(result) {}

  Status post(LedgerEntry& entry) {
    // The intent, durable before anything is written for the event.
    auto intent = NewRandomID();
    if (!intent) return Fail(intent.error());
    // Only READY entries reach here (process picks them).
    if (!Intend(entry, *intent, nowISO(store_))) return fail(kErrCorruptLedger);
    ++result_.Attempted;
    result_.Keys.push_back(entry.EventKey);
    if (tolvo::Status st = save(entry); !st) {
      // An intent in place is an attempt in flight, flushed or not.
      return inPlace(st) ? held(st) : st;
    }

    // A crash here leaves an intent without a receipt: held in flight.
    checkpoint("intent");
    if (store_.Faults.CrashAfterIntent) return held(fail(kErrCrashAfterIntent));

    // The simulated write.
    SimulatedReceipt receipt;
    receipt.IntentID = *intent;
    receipt.EventKey = entry.EventKey;
    receipt.PayloadHash = entry.PayloadHash;
    receipt.Account = entry.Account;
    receipt.Service = entry.Service;
    receipt.Meter = entry.Meter;
    receipt.Period = entry.Period;
    receipt.Event = entry.Event;
    receipt.Reading = entry.Reading;
    receipt.Reason = entry.Reason;
    receipt.CommittedAt = nowISO(store_);
    ReceiptStore& receipts = frame_.receipts;
    receipts.ByIntent.insert_or_assign(*intent, std::move(receipt));
    receipts.ByEventKey.insert_or_assign(entry.EventKey, *intent);
    if (tolvo::Status st = saveReceipts(store_, receipts, &frame_.text, &frame_.lock); !st) {
      // A receipt in place is the simulated write done; only one that is not
      // on disk is taken back out of the copy in memory.
      if (!inPlace(st)) {
        receipts.ByIntent.erase(*intent);
        receipts.ByEventKey.erase(entry.EventKey);
      }
      return held(Fail(st.error()));
    }

    // A crash here leaves a receipt that Reconcile can commit.
    checkpoint("receipt");
    if (store_.Faults.CrashAfterReceipt) return held(fail(kErrCrashAfterReceipt));

    // Read back: only what is on disk counts as evidence.
    std::optional<ReceiptStore> loaded;
    auto back = readBack(loaded);
    if (!back) return held(Fail(back.error()));
    const ReceiptStore* reread = *back;
    auto indexed = reread->ByEventKey.find(entry.EventKey);
    const SimulatedReceipt* evidence = reread->receipt(*intent);
    if (indexed == reread->ByEventKey.end() || indexed->second != *intent ||
        !receiptMatchesEntry(evidence, entry)) {
      return held(Fail(Str("receipt verification mismatch for intent ", *intent)));
    }

    // Commit.
    // The entry is in flight under the evidence's intent, checked just above.
    if (!Commit(entry, *evidence, false)) return held(fail(kErrCorruptLedger));
    tolvo::Status st = save(entry);
    if (!st && !inPlace(st)) return held(st);
    // The commit is on disk: the event is committed, even if the flush failed.
    ++result_.Committed;
    return st;
  }

 private:
  // readBack returns the receipt store as it is on disk now. The file is
  // always read back; when its text is exactly the text this run just wrote,
  // decoding it could only give the copy in memory again (every record in it
  // was read from disk or built from such records, so its text decodes to
  // itself), and that copy is used. Any other text is loaded and checked in
  // full, with the errors of loadReceipts.
  Result<const ReceiptStore*> readBack(std::optional<ReceiptStore>& holder) {
    auto text = safeio::Read(storeFile(store_, kReceiptsFile));
    if (text && !frame_.text.receiptsFile.empty() && *text == frame_.text.receiptsFile &&
        matchMarker(store_, frame_.receipts.StoreID)) {
      return &frame_.receipts;
    }
    auto full = loadReceipts(store_);
    if (!full) return Fail(full.error());
    holder = std::move(*full);
    return &*holder;
  }

  // save makes the state durable after a step on `entry`, the only record a
  // step changes.
  Status save(const LedgerEntry& entry) {
    frame_.text.onlyEntry = entry.EventKey;
    Status st = saveState(store_, frame_.state, frame_.saves, &frame_.text, &frame_.lock);
    frame_.text.onlyEntry.reset();
    return st;
  }

  static bool inPlace(const Status& st) { return platform::IsReplacedNotFlushed(st.error()); }

  void checkpoint(std::string_view point) {
    if (store_.Faults.checkpoint) store_.Faults.checkpoint(point);
  }

  // held: the run stops with the event in flight.
  Status held(Status st) {
    ++result_.Held;
    return st;
  }

  const Store& store_;
  Frame& frame_;
  RunResult& result_;
};

// process is the run itself, after the preview was validated.
tolvo::Status process(const Store& store, int64_t limit, const Preview& preview,
                      RunResult* result) {
  RunResult local;
  RunResult& r = result != nullptr ? *result : local;
  r = RunResult{};
  if (limit < 0) return fail(kErrNegativeLimit);
  auto frame = openFrame(store);
  if (!frame) return Fail(frame.error());
  auto approved = approvedKeys(frame->state, preview);
  if (!approved) return Fail(approved.error());
  for (const auto& [key, entry] : frame->state.Entries) {
    if (entry.inFlight()) {
      r.Blocked = true;
      r.Held = 1;
      return OK();
    }
  }
  poster p(store, *frame, r);
  for (const std::string& key : frame->state.Order) {
    if (!approved->contains(key)) continue;
    if (limit > 0 && r.Attempted >= limit) break;
    LedgerEntry& entry = frame->state.Entries.at(key);
    if (entry.State.kind() != EntryState::Kind::Ready) continue;
    if (tolvo::Status st = p.post(entry); !st) return st;
  }
  return OK();
}

}  // namespace

tolvo::Status Store::RunReviewed(int64_t limit, const Preview& preview, RunResult* result) const {
  if (result != nullptr) *result = RunResult{};
  if (tolvo::Status st = ValidatePreview(preview); !st) return st;
  // On an exception, what was saved before stays reported in `result`.
  return NoThrow("run", [&] { return process(*this, limit, preview, result); });
}

}  // namespace tolvo::ledger
