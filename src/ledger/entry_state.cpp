/*
 * Maps state texts to kinds and back, and carries out the moves between states. A posting goes
 * through Admit, Intend and then Commit, or ClearIntent to try again; Hold and Requeue form the
 * review loop. Each move tests its guard before it writes a field, so a refused call leaves the
 * entry untouched.
 */
#include "ledger/entry_state.h"

#include <ostream>

#include "ledger/records.h"

namespace tolvo::ledger {

// Matching is exact, so "ready" becomes an unknown state that keeps "ready". Empty text gives a
// value equal to the default, which Admit accepts as new.
EntryState EntryState::FromText(std::string_view text) {
  if (text == kReady) return EntryState(Kind::Ready);
  if (text == kHeld) return EntryState(Kind::Held);
  if (text == kCommitted) return EntryState(Kind::Committed);
  EntryState s;
  s.unknown_ = std::string(text);
  return s;
}

// For an unknown state the view points into this object, so it must not outlive it or a change to
// it.
std::string_view EntryState::text() const {
  switch (kind_) {
    case Kind::Ready:
      return kReady;
    case Kind::Held:
      return kHeld;
    case Kind::Committed:
      return kCommitted;
    case Kind::Unknown:
      break;
  }
  return unknown_;
}

std::ostream& operator<<(std::ostream& out, const EntryState& s) { return out << s.text(); }

namespace {

using Kind = EntryState::Kind;

// Compares the kind alone. Kind::Unknown covers both a new entry and unrecognised text, which is
// why isNew compares the whole value.
bool is(const LedgerEntry& e, Kind k) { return e.State.kind() == k; }

// The new state of an entry not yet admitted is the default one, with no text.
bool isNew(const LedgerEntry& e) { return e.State == EntryState(); }

}  // namespace

bool Admit(LedgerEntry& e) {
  if (!isNew(e)) return false;
  e.State = EntryState(Kind::Ready);
  return true;
}

bool Hold(LedgerEntry& e, std::string_view reason) {
  if (!is(e, Kind::Ready) || reason.empty()) return false;
  e.State = EntryState(Kind::Held);
  e.HoldReason = std::string(reason);
  return true;
}

bool Intend(LedgerEntry& e, std::string intentID, std::string writtenAt) {
  if (!is(e, Kind::Ready) || intentID.empty()) return false;
  e.State = EntryState(Kind::Held);
  e.IntentID = std::move(intentID);
  e.IntentWrittenAt = std::move(writtenAt);
  e.HoldReason = std::string(kHoldInFlight);
  return true;
}

bool Commit(LedgerEntry& e, const SimulatedReceipt& receipt, bool reconciled) {
  if (!e.inFlight() || receipt.IntentID != e.IntentID) return false;
  e.State = EntryState(Kind::Committed);
  e.VerifiedReceiptID = receipt.IntentID;
  e.CommittedAt = receipt.CommittedAt;
  e.HoldReason.clear();
  // Only ever set here: passing false leaves an earlier true in place.
  if (reconciled) e.Reconciled = true;
  return true;
}

bool ClearIntent(LedgerEntry& e) {
  if (!e.inFlight()) return false;
  e.State = EntryState(Kind::Ready);
  e.HoldReason.clear();
  e.IntentID.clear();  // IntentWrittenAt keeps the abandoned attempt's time
  return true;
}

// An attempt in flight is refused because its outcome is uncertain, and READY would let it be
// posted again.
bool Requeue(LedgerEntry& e) {
  if (!is(e, Kind::Held) || e.inFlight()) return false;
  e.State = EntryState(Kind::Ready);
  e.HoldReason.clear();
  e.ConflictCount = 0;
  return true;
}

bool Fits(const LedgerEntry& e) {
  switch (e.State.kind()) {
    case Kind::Held:
      return !e.HoldReason.empty();
    case Kind::Ready:
      return e.IntentID.empty();
    case Kind::Committed:
      return !e.IntentID.empty() && e.VerifiedReceiptID == e.IntentID;
    case Kind::Unknown:
      break;
  }
  return false;
}

}  // namespace tolvo::ledger
