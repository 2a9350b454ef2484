// Operator resolutions: the decisions only a person may take, each recorded
// in the state as an audit record. Neither changes an entry's recorded
// values, so whatever is posted later is what was first imported.
#include "base/no_throw.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "ledger/errors.h"
#include "ledger/frame.h"
#include "ledger/store.h"
#include "ledger/store_internal.h"

namespace tolvo::ledger {

namespace {

// Operator and note count as missing when they hold only white space. The key is tested untrimmed
// because it is looked up exactly as given.
bool argumentsGiven(std::string_view eventKey, std::string_view op, std::string_view note) {
  return !eventKey.empty() && !TrimSpace(op).empty() && !TrimSpace(note).empty();
}

// Fills the fields both resolutions share. The callers add the prior hold and, where there is one,
// the prior intent.
ResolutionRecord record(const Store& store, std::string_view eventKey, std::string_view action,
                        std::string_view op, std::string_view note) {
  ResolutionRecord r;
  r.EventKey = std::string(eventKey);
  r.Action = std::string(action);
  r.Operator = std::string(TrimSpace(op));
  r.Note = std::string(TrimSpace(note));
  r.RecordedAt = nowISO(store);
  return r;
}

}  // namespace

tolvo::Status Store::ClearNoWriteHold(std::string_view eventKey, std::string_view op,
                                      std::string_view note) const {
  return NoThrow("clear hold", [&]() -> tolvo::Status {
    // Tested before the frame is opened, so a call with missing arguments ends without touching
    // the store.
    if (!argumentsGiven(eventKey, op, note)) return fail(kErrResolutionArgs);
    auto frame = openFrame(*this);
    if (!frame) return Fail(frame.error());
    const std::string key(eventKey);
    auto it = frame->state.Entries.find(key);
    if (it == frame->state.Entries.end()) return fail(kErrKeyNotFound);
    LedgerEntry& entry = it->second;
    if (!entry.inFlight()) return fail(kErrNotInFlight);
    // Any evidence of a write, under the intent or under the key, means the
    // attempt may have happened: only Reconcile may decide it.
    if (frame->receipts.receipt(entry.IntentID) != nullptr ||
        frame->receipts.ByEventKey.contains(key)) {
      return fail(kErrReceiptExists);
    }
    // Built before ClearIntent changes the entry, so the record keeps the hold reason and intent
    // as they were.
    ResolutionRecord r = record(*this, eventKey, kActionClearNoWriteHold, op, note);
    r.PriorHold = entry.HoldReason;
    r.PriorIntent = entry.IntentID;
    if (!ClearIntent(entry)) return fail(kErrNotInFlight);
    // The record and the changed entry go out in the same save, so the state on disk does not get
    // one without the other.
    frame->state.Resolutions.push_back(std::move(r));
    return saveState(*this, frame->state, frame->saves, nullptr, &frame->lock);
  });
}

tolvo::Status Store::ResolveConflict(std::string_view eventKey, std::string_view decision,
                                     std::string_view op, std::string_view note) const {
  return NoThrow("resolve", [&]() -> tolvo::Status {
    if (!argumentsGiven(eventKey, op, note)) return fail(kErrResolutionArgs);
    auto frame = openFrame(*this);
    if (!frame) return Fail(frame.error());
    auto it = frame->state.Entries.find(std::string(eventKey));
    if (it == frame->state.Entries.end()) return fail(kErrKeyNotFound);
    LedgerEntry& entry = it->second;
    // Applies to both decisions: an uncertain attempt has to be settled by Reconcile or
    // ClearNoWriteHold first.
    if (entry.inFlight()) return fail(kErrInFlightResolve);
    if (decision == kDecisionRequeue) {
      ResolutionRecord r = record(*this, eventKey, kActionRequeue, op, note);
      r.PriorHold = entry.HoldReason;
      // A refused move returns before the record is added and before any save, so it leaves no
      // trace on disk.
      if (!Requeue(entry)) return fail(kErrNotRequeueable);  // HELD only
      frame->state.Resolutions.push_back(std::move(r));
      return saveState(*this, frame->state, frame->saves, nullptr, &frame->lock);
    }
    if (decision == kDecisionKeepExisting) {
      // Either an open conflict or a hold is enough: a READY entry with a count of 2 passes, one
      // with a count of 0 is refused.
      if (entry.ConflictCount == 0 && entry.State != kHeld) return fail(kErrNoOpenConflict);
      ResolutionRecord r = record(*this, eventKey, kActionKeepExisting, op, note);
      r.PriorHold = entry.HoldReason;
      frame->state.Resolutions.push_back(std::move(r));
      // Only the count is reset; the entry's state is not touched, so a HELD entry stays HELD
      // after this decision.
      entry.ConflictCount = 0;
      return saveState(*this, frame->state, frame->saves, nullptr, &frame->lock);
    }
    return Fail(
        Str("unknown conflict decision ", Quote(decision), " (use requeue or keep-existing)"));
  });
}

}  // namespace tolvo::ledger
