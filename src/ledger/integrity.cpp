// Nothing is trusted from disk: the state is checked against its digest and
// its own invariants, and every receipt against the state, before any
// operation acts on them.
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/json.h"
#include "ledger/encode.h"
#include "ledger/errors.h"
#include "ledger/event_key.h"
#include "ledger/frame.h"
#include "ledger/key_index.h"
#include "ledger/payload_check.h"
#include "ledger/store.h"
#include "ledger/store_internal.h"

namespace tolvo::ledger {

std::string digest(const json::Value& value) { return Sha256Hex(json::Encode(value)); }

std::string stateDigest(const LedgerState& state) { return StateDigest(state); }

std::string fingerprint(const Preview& preview) {
  Preview unnamed = preview;
  unnamed.Source.Name.clear();
  return digest(ToJSON(unnamed));
}

tolvo::Status verifyState(const Store& store, const LedgerState& s,
                          std::optional<RowEntries>* rows) {
  if (s.Digest.empty() || s.Digest != stateDigest(s)) return fail(kErrCorruptLedger);
  if (s.SchemaVersion != kSchemaVersion) return fail(kErrCorruptLedger);
  if (s.StoreID.empty() || !matchMarker(store, s.StoreID)) return fail(kErrCorruptLedger);
  if (s.Runs.empty()) return fail(kErrCorruptLedger);
  if (s.Entries.size() != s.Order.size()) return fail(kErrCorruptLedger);
  if (s.Order.empty()) {
    // Only all-excluded previews can leave a store without events.
    for (const PinnedRun& run : s.Runs) {
      if (!run.Manifest.empty() || run.Counts.Total < 1 ||
          run.Counts.Excluded != run.Counts.Total) {
        return fail(kErrCorruptLedger);
      }
    }
  }
  // Each key of Order must name its own entry, once. Order lists the keys in
  // the order of their first import, which is often the map's own order (a
  // workbook sorted by account): while it is, each key's entry is the next
  // one of the map, reached once by construction, with one comparison of
  // keys and no index. From the first key out of that order on, the entries
  // are indexed by key, each marked when a key of Order reaches it (the ones
  // the walk reached are marked with their places).
  std::vector<const LedgerEntry*> byOrder;  // the entry of each key of Order
  byOrder.reserve(s.Order.size());
  PayloadCheck payload;
  auto holds = [&](const std::string& key, const LedgerEntry& e) {
    return e.EventKey == key &&
           payload.Matches(e.PayloadHash, key, e.Reading, e.Reason, e.ReviewNote) && Fits(e);
  };
  size_t walked = 0;
  for (auto it = s.Entries.begin(); walked < s.Order.size() && it->first == s.Order[walked];
       ++it, ++walked) {
    if (!holds(s.Order[walked], it->second)) return fail(kErrCorruptLedger);
    byOrder.push_back(&it->second);
  }
  std::optional<EntryIndex> built;
  auto index = [&]() -> EntryIndex& {
    if (!built) {
      built.emplace(s.Entries.size());
      size_t place = 0;
      for (const auto& [key, e] : s.Entries) {
        (void)built->insert(key,
                            VerifiedEntry{&e, place < walked ? place : VerifiedEntry::kUnseen});
        ++place;
      }
    }
    return *built;
  };
  for (size_t at = walked; at < s.Order.size(); ++at) {
    const std::string& key = s.Order[at];
    VerifiedEntry* r = index().find(key);
    if (r == nullptr || r->at != VerifiedEntry::kUnseen) return fail(kErrCorruptLedger);
    r->at = at;
    if (!holds(key, *r->entry)) return fail(kErrCorruptLedger);
    byOrder.push_back(r->entry);
  }
  // From here the keys of Order are exactly the keys of the entries (as many,
  // each reached once), so Order and the index answer for the entries.
  RowEntries found;
  if (rows != nullptr) found.reserve(s.Runs.size());
  for (const PinnedRun& run : s.Runs) {
    // The counts come from disk: a sum that does not fit is a corrupt store,
    // not arithmetic to wrap around.
    int64_t sum = 0;
    if (run.Counts.Ready != static_cast<int64_t>(run.Manifest.size()) ||
        __builtin_add_overflow(run.Counts.Ready, run.Counts.Held, &sum) ||
        run.Counts.Total != sum) {
      return fail(kErrCorruptLedger);
    }
    // An import appends the events new to it to Order in the order of its
    // rows: a row's key is first compared with the key of Order after the
    // last row's, and looked up only when it is another.
    std::vector<const LedgerEntry*> runRows;
    if (rows != nullptr) runRows.reserve(run.Manifest.size());
    size_t next = 0;
    for (const PreviewRow& row : run.Manifest) {
      const LedgerEntry* e = nullptr;
      if (next < s.Order.size() && row.EventKey == s.Order[next]) {
        e = byOrder[next++];
      } else {
        const VerifiedEntry* r = index().find(row.EventKey);
        if (r == nullptr) return fail(kErrCorruptLedger);
        e = r->entry;
        next = r->at + 1;
      }
      if (rows != nullptr) runRows.push_back(e);
    }
    if (rows != nullptr) found.push_back(std::move(runRows));
  }
  if (rows != nullptr) rows->emplace(std::move(found));
  return OK();
}

namespace {

// postedValuesMatch is receiptMatchesEntry without its checks of the
// receipt's intent and event key: what is left are the commit time and the
// posted values. It is all a receipt that the receipt store files under the
// entry's key and intent, in a verified state, needs: the receipt's intent is
// its map key, which is not empty, and is the entry's intent; its event key
// is the key it is filed under, which is the entry's map key and so the
// entry's own event key.
bool postedValuesMatch(const SimulatedReceipt& r, const LedgerEntry& e) {
  return !r.CommittedAt.empty() && r.PayloadHash == e.PayloadHash && r.Account == e.Account &&
         r.Service == e.Service && r.Meter == e.Meter && r.Period == e.Period &&
         r.Event == e.Event && r.Reading == e.Reading && r.Reason == e.Reason;
}

}  // namespace

bool receiptMatchesEntry(const SimulatedReceipt* r, const LedgerEntry& e) {
  return r != nullptr && !r->IntentID.empty() && r->IntentID == e.IntentID &&
         r->EventKey == e.EventKey && postedValuesMatch(*r, e);
}

Result<ReceiptStore> checkedReceipts(const Store& store, const LedgerState& state) {
  auto receipts = readReceipts(store);
  if (!receipts) return Fail(receipts.error());
  const ReceiptStore& r = receipts->store;
  // Both maps are sorted by event key: one walk side by side makes the
  // receipt store's own check of each member of ByEventKey (loadReceipts'),
  // and finds each filed receipt's entry and each entry's receipt, one
  // comparison of keys a step. The store's own checks come first: a failed
  // one is reported at once, a failed cross-check once the walk has made
  // them all. A receipt filed under a key without its entry is reported
  // wherever it stands; missing evidence only once every filed key has its
  // entry.
  //
  // A committed entry's evidence is the receipt filed under its intent. That
  // receipt's own key must be the entry's, and the receipt store files each
  // receipt's intent under its key: so it is the receipt at the entry's key
  // in ByEventKey. An entry whose key is not there has no receipt that can
  // match it.
  bool orphaned = false;
  bool evidenceMissing = false;
  auto filed = r.ByEventKey.begin();
  const auto filedEnd = r.ByEventKey.end();
  for (const auto& [key, entry] : state.Entries) {
    const SimulatedReceipt* receipt = nullptr;
    if (filed != filedEnd) {
      const int order = filed->first.compare(key);
      if (order < 0) {
        orphaned = true;
        break;
      }
      if (order == 0) {
        receipt = filedReceipt(receipts->byIntent, filed->first, filed->second);
        if (receipt == nullptr) return fail(kErrReceiptIndex);
        const bool own = entry.IntentID == filed->second;
        ++filed;
        if (!own) {
          orphaned = true;
          break;
        }
      }
    }
    if (entry.State.kind() == EntryState::Kind::Committed && !evidenceMissing &&
        (receipt == nullptr || !postedValuesMatch(*receipt, entry))) {
      evidenceMissing = true;
    }
  }
  // Whatever is filed beyond the entries has none; it is still checked.
  for (; filed != filedEnd; ++filed) {
    if (filedReceipt(receipts->byIntent, filed->first, filed->second) == nullptr) {
      return fail(kErrReceiptIndex);
    }
    orphaned = true;
  }
  if (r.StoreID != state.StoreID) return fail(kErrReceiptIdentity);
  if (orphaned) return fail(kErrOrphanedReceipt);
  if (evidenceMissing) return fail(kErrMissingEvidence);
  return std::move(receipts->store);
}

}  // namespace tolvo::ledger
