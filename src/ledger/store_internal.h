// The building blocks of the store's operations (internal to the ledger).
//
// Each public operation of Store (store.h) is made of these: it loads and
// verifies both documents, works on its own copies and saves each step. They
// take the Store as the handle on its folder, its clock and its fault hooks.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "ledger/key_index.h"
#include "ledger/preview.h"
#include "ledger/records.h"
#include "ledger/store.h"

namespace tolvo::ledger {

class EncodeCache;
class fileLock;

// VerifiedEntry is an entry of a state under verification, with where in
// Order the key that reached it stands (kUnseen while none has).
struct VerifiedEntry {
  static constexpr size_t kUnseen = static_cast<size_t>(-1);
  const LedgerEntry* entry = nullptr;
  size_t at = kUnseen;
};
// EntryIndex indexes a state's entries by their map keys, which it refers
// to: it is valid while that state's map is neither changed nor destroyed
// (moving the map keeps it valid).
using EntryIndex = KeyIndex<VerifiedEntry>;
// RowEntries holds, for each run of a verified state, the entry of each row
// of its manifest, position by position. Like EntryIndex it points into the
// state's map.
using RowEntries = std::vector<std::vector<const LedgerEntry*>>;

// storeFile is the path of one of the store's files.
inline std::filesystem::path storeFile(const Store& store, std::string_view name) {
  return store.Dir / name;
}

// loadState reads and verifies "state.json" and writes a missing sentinel;
// a new store (no files) yields an empty, unverified state. `rows` (may be
// null) receives what verifyState found of the manifest rows.
Result<LedgerState> loadState(const Store& store, std::optional<RowEntries>* rows = nullptr);
// verifyState checks the digest, identity and every invariant of the state.
// `rows` (may be null) receives, when the state passes, the entry of every
// manifest row that the checks found, for a caller that looks them up next;
// it is left as it was when the state fails.
Status verifyState(const Store& store, const LedgerState& state,
                   std::optional<RowEntries>* rows = nullptr);
// matchMarker: "simulation.id" can be read and equals the identity exactly.
bool matchMarker(const Store& store, std::string_view identity);
// adoptSentinel writes "initialized.ok" when it is missing; failures ignored.
void adoptSentinel(const Store& store, const LedgerState& state);
// ReceiptIndex indexes a receipt store's receipts by their intents, which it
// refers to: it is valid while that store's map is neither changed nor
// destroyed (moving the map keeps it valid).
using ReceiptIndex = KeyIndex<const SimulatedReceipt*>;
struct IndexedReceipts {
  ReceiptStore store;
  ReceiptIndex byIntent{0};  // every receipt of store.ByIntent
};
// readReceipts reads "receipts.json" and makes every check of loadReceipts
// but the one of ByEventKey, which the caller makes with filedReceipt for
// each of its members, before it trusts anything else of the store.
Result<IndexedReceipts> readReceipts(const Store& store);
// filedReceipt is the receipt that the member (key, intent) of ByEventKey
// files, when the intent has one and it carries that key; else nullptr.
const SimulatedReceipt* filedReceipt(const ReceiptIndex& byIntent, std::string_view key,
                                     std::string_view intent);
// loadReceipts reads "receipts.json" and checks it on its own.
Result<ReceiptStore> loadReceipts(const Store& store);
// checkedReceipts loads the receipts and cross-checks them with the state,
// which must be verified (as loadState returns it): the check relies on each
// entry carrying its own map key as its event key.
Result<ReceiptStore> checkedReceipts(const Store& store, const LedgerState& state);
// saveState makes the state durable; `saves` counts the saves of one
// operation (it starts at 0). The first save of a new store also creates
// its identity and its empty receipt store. `cache` (may be null) keeps the
// text of unchanged records between the saves of one operation.
// `lock` (may be null) is the operation's lock, checked first: a save is
// refused with "ledger is locked by another worker" once its lock file was
// pulled away. A file that is in place but not flushed (an error of kind
// platform::kReplacedNotFlushed) does not stop the save's later writes;
// the save then reports that error, and the new state is on disk.
Status saveState(const Store& store, LedgerState& state, int64_t& saves,
                 EncodeCache* cache = nullptr, const fileLock* lock = nullptr);
// saveReceipts makes the receipt store durable; `lock` as for saveState.
Status saveReceipts(const Store& store, const ReceiptStore& receipts, EncodeCache* cache = nullptr,
                    const fileLock* lock = nullptr);
// nowISO is the clock's time as an RFC 3339 UTC time stamp.
std::string nowISO(const Store& store);

// digest: SHA-256 of the compact JSON of the value, 64 lower-case hex characters.
std::string digest(const json::Value& value);
// stateDigest: the digest of the state with its Digest emptied.
std::string stateDigest(const LedgerState& state);
// fingerprint: the digest of the preview with its source name emptied.
std::string fingerprint(const Preview& preview);
// receiptMatchesEntry: the receipt exists, has an intent and a commit time,
// and carries exactly the entry's intent, key, hash and posted values.
bool receiptMatchesEntry(const SimulatedReceipt* receipt, const LedgerEntry& entry);
// approvedKeys: the events the preview may post; only while it is the latest
// import of its workbook, and only rows whose values the ledger recorded.
Result<std::set<std::string>> approvedKeys(const LedgerState& state, const Preview& preview);
// progress summarises one run of the state.
BatchProgress progress(const LedgerState& state, const PinnedRun& run);
// verifiedProgress is progress for a run of a verified state, given the
// entries of the run's rows (see RowEntries).
BatchProgress verifiedProgress(const std::vector<const LedgerEntry*>& rowEntries,
                               const PinnedRun& run);

}  // namespace tolvo::ledger
