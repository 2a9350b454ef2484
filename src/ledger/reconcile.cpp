// Reconcile: the recovery after a run stopped between the simulated write
// and the commit. It decides from the receipts alone; it never writes a
// receipt and never repeats an attempt.
#include "ledger/frame.h"
#include "ledger/store.h"

namespace tolvo::ledger {

Result<ReconcileResult> Store::Reconcile() const {
  auto frame = openFrame(*this);
  if (!frame) return Fail(frame.error());
  ReconcileResult result;
  for (const std::string& key : frame->state.Order) {
    LedgerEntry& entry = frame->state.Entries.at(key);
    if (entry.State != kHeld) continue;
    ++result.HeldSeen;
    const SimulatedReceipt* receipt =
        entry.IntentID.empty() ? nullptr : frame->receipts.receipt(entry.IntentID);
    if (entry.IntentID.empty() || !receiptMatchesEntry(receipt, entry)) {
      ++result.StillHeld;  // held for review reasons, or no matching evidence
      continue;
    }
    entry.State = std::string(kCommitted);
    entry.VerifiedReceiptID = receipt->IntentID;
    entry.CommittedAt = receipt->CommittedAt;
    entry.HoldReason.clear();
    entry.Reconciled = true;
    ++result.Reconciled;
    result.Keys.push_back(key);
  }
  if (result.Reconciled > 0) {
    if (tolvo::Status st = saveState(frame->state, frame->saves, nullptr, &frame->lock); !st) return Fail(st.error());
  }
  return result;
}

}  // namespace tolvo::ledger
