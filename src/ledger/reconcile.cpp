// Reconcile: the recovery after a run stopped between the simulated write
// and the commit. It decides from the receipts alone; it never writes a
// receipt and never repeats an attempt.
#include "base/no_throw.h"
#include "ledger/frame.h"
#include "ledger/store.h"
#include "ledger/store_internal.h"

namespace tolvo::ledger {

Result<ReconcileResult> Store::Reconcile() const {
  return NoThrow("reconcile", [&]() -> Result<ReconcileResult> {
    auto frame = openFrame(*this);
    if (!frame) return Fail(frame.error());
    ReconcileResult result;
    for (const std::string& key : frame->state.Order) {
      LedgerEntry& entry = frame->state.Entries.at(key);
      if (entry.State.kind() != EntryState::Kind::Held) continue;
      ++result.HeldSeen;
      const SimulatedReceipt* receipt =
          entry.IntentID.empty() ? nullptr : frame->receipts.receipt(entry.IntentID);
      // Held for review reasons, or no matching evidence: left as it is.
      if (entry.IntentID.empty() || !receiptMatchesEntry(receipt, entry) ||
          !Commit(entry, *receipt, true)) {
        ++result.StillHeld;
        continue;
      }
      ++result.Reconciled;
      result.Keys.push_back(key);
    }
    if (result.Reconciled > 0) {
      if (tolvo::Status st = saveState(*this, frame->state, frame->saves, nullptr, &frame->lock);
          !st)
        return Fail(st.error());
    }
    return result;
  });
}

}  // namespace tolvo::ledger
