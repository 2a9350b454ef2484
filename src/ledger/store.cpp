// Loading and saving the two documents of a store, and the operation frame.
#include "ledger/store.h"

#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "base/encoding.h"
#include "base/error.h"
#include "base/json.h"
#include "base/strings.h"
#include "ledger/atomic.h"
#include "ledger/encode.h"
#include "ledger/errors.h"
#include "ledger/frame.h"
#include "ledger/key_index.h"
#include "ledger/private_file.h"
#include "ledger/store_internal.h"
#include "platform/bounded_read.h"
#include "platform/file.h"
#include "safeio/safeio.h"

namespace tolvo::ledger {

Store NewStore(std::filesystem::path dir) {
  Store s;
  s.Dir = std::move(dir);
  s.Now = [] { return tolvo::Now(); };
  return s;
}

bool present(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::file_status st = std::filesystem::symlink_status(path, ec);
  return st.type() != std::filesystem::file_type::not_found;
}

std::string nowISO(const Store& store) {
  return FormatRFC3339(store.Now ? store.Now() : tolvo::Now());
}

bool matchMarker(const Store& store, std::string_view identity) {
  // An identity is 32 characters: anything much longer cannot match, and is
  // not worth reading.
  constexpr size_t kIdentityLimit = 4096;
  auto marker = platform::ReadBounded(storeFile(store, kIdentityFile), kIdentityLimit);
  return marker && !marker->OverLimit && marker->Bytes == identity;
}

void adoptSentinel(const Store& store, const LedgerState& state) {
  if (state.StoreID.empty() || present(storeFile(store, kSentinelFile))) return;
  // The sentinel is written, never read: a store that cannot write it now
  // still works, and the next load tries again.
  (void)atomicWriteBytes(storeFile(store, kSentinelFile), state.StoreID);
}

Result<LedgerState> loadState(const Store& store, std::optional<RowEntries>* rows) {
  auto text = safeio::Read(storeFile(store, kStateFile));
  if (!text) {
    if (!IsNotExist(text.error())) return Fail(text.error());
    if (present(storeFile(store, kIdentityFile)) || present(storeFile(store, kReceiptsFile))) {
      return fail(kErrMissingLedger);
    }
    LedgerState fresh;  // a new store: nothing to verify yet
    return fresh;
  }
  auto state = ParseState(std::move(*text));
  if (!state) {
    return Fail(Error(Str("corrupt state file: ", state.error().message()), state.error()));
  }
  if (tolvo::Status st = verifyState(store, *state, rows); !st) return Fail(st.error());
  adoptSentinel(store, *state);
  return state;
}

Result<IndexedReceipts> readReceipts(const Store& store) {
  auto text = safeio::Read(storeFile(store, kReceiptsFile));
  if (!text) {
    if (!IsNotExist(text.error())) return Fail(text.error());
    if (present(storeFile(store, kIdentityFile))) return fail(kErrMissingReceipts);
    return IndexedReceipts{};
  }
  auto decoded = ParseReceipts(std::move(*text));
  if (!decoded) {
    return Fail(Error(Str("corrupt receipt store: ", decoded.error().message()), decoded.error()));
  }
  ReceiptStore& r = decoded->Store;
  const size_t intents = r.ByIntent.size() + decoded->NullReceipts.size();
  if (r.SchemaVersion != kSchemaVersion || !decoded->ByIntentPresent ||
      !decoded->ByEventKeyPresent || r.StoreID.empty() || !matchMarker(store, r.StoreID) ||
      intents != r.ByEventKey.size()) {
    return fail(kErrInvalidReceipts);
  }
  // A receipt that is not there cannot be indexed.
  if (!decoded->NullReceipts.empty()) return fail(kErrReceiptIndex);
  // The receipts are indexed by their intents, which are short to hash; the
  // index refers to the map's keys, and the map's nodes move with the store.
  const size_t filed = r.ByIntent.size();
  IndexedReceipts out{std::move(r), ReceiptIndex(filed)};
  for (const auto& [intent, receipt] : out.store.ByIntent) {
    if (intent.empty() || receipt.IntentID != intent) return fail(kErrReceiptIndex);
    (void)out.byIntent.insert(intent, &receipt);
  }
  return out;
}

const SimulatedReceipt* filedReceipt(const ReceiptIndex& byIntent, std::string_view key,
                                     std::string_view intent) {
  const SimulatedReceipt* const* filed = byIntent.find(intent);
  return filed != nullptr && (*filed)->EventKey == key ? *filed : nullptr;
}

Result<ReceiptStore> loadReceipts(const Store& store) {
  auto r = readReceipts(store);
  if (!r) return Fail(r.error());
  // Every key of ByEventKey names an intent whose receipt carries that key.
  // As many keys as intents: so each receipt is reached from exactly one key
  // (two keys naming one intent would need its receipt to carry both), and
  // ByEventKey files each receipt's intent under the receipt's own key.
  for (const auto& [key, intent] : r->store.ByEventKey) {
    if (filedReceipt(r->byIntent, key, intent) == nullptr) return fail(kErrReceiptIndex);
  }
  return std::move(r->store);
}

namespace {

// inPlace collects the outcome of the writes of one save. A write whose file
// is in place but not known to be flushed lets the save go on (every reader
// sees the new file, and what follows is built on it); any other failure
// stops it. The save reports the failure, else the first unflushed write.
class inPlace {
 public:
  // step records a write's outcome and reports whether the save may go on.
  bool step(tolvo::Status st) {
    if (st) return true;
    if (!platform::IsReplacedNotFlushed(st.error())) {
      failed_ = st.error();
      return false;
    }
    if (!unflushed_) unflushed_ = st.error();
    return true;
  }
  tolvo::Status result() const {
    if (failed_) return Fail(*failed_);
    if (unflushed_) return Fail(*unflushed_);
    return OK();
  }

 private:
  std::optional<Error> failed_;
  std::optional<Error> unflushed_;
};

}  // namespace

tolvo::Status saveState(const Store& store, LedgerState& state, int64_t& saves, EncodeCache* cache,
                        const fileLock* lock) {
  ++saves;
  if (store.Faults.FailStateWriteOnCall > 0 && store.Faults.FailStateWriteOnCall == saves) {
    return fail(kErrInjectedState);
  }
  // A lock file pulled away since the operation began may have let another
  // worker in: then nothing more is written.
  if (lock != nullptr) {
    if (tolvo::Status st = lock->Check(); !st) return st;
  }
  const bool first = state.StoreID.empty();
  std::string identity;
  std::string receiptsRecord;
  if (first) {
    auto id = NewRandomID();
    if (!id) return Fail(id.error());
    identity = *id;
    ReceiptStore empty;
    empty.StoreID = identity;
    std::string receipts;
    EncodeReceiptsFile(empty, nullptr, receipts);
    auto record = safeio::Protect(receipts);
    if (!record) return Fail(record.error());
    receiptsRecord = std::move(*record);
    state.StoreID = identity;
  }
  std::string localFile;
  std::string& text = cache != nullptr ? cache->stateFile : localFile;
  state.Digest = StateDigest(state, cache);
  EncodeStateFile(state, cache, text);
  auto stateRecord = safeio::Protect(text);
  if (!stateRecord) {
    if (first) state.StoreID.clear();
    return Fail(stateRecord.error());
  }
  // Every document is encoded and protected before the first file is
  // written: a crash in the middle of the very first save leaves a store that
  // asks for recovery, and that window is now only the writes themselves. The
  // order stays identity, empty receipt store, state, sentinel, so that such
  // a store never looks new.
  inPlace written;
  if (first && (!written.step(atomicWriteBytes(storeFile(store, kIdentityFile), identity)) ||
                !written.step(atomicWriteBytes(storeFile(store, kReceiptsFile), receiptsRecord)))) {
    return written.result();
  }
  if (!written.step(atomicWriteBytes(storeFile(store, kStateFile), *stateRecord)))
    return written.result();
  if (!present(storeFile(store, kSentinelFile))) {
    (void)written.step(atomicWriteBytes(storeFile(store, kSentinelFile), state.StoreID));
  }
  return written.result();
}

tolvo::Status saveReceipts(const Store& store, const ReceiptStore& receipts, EncodeCache* cache,
                           const fileLock* lock) {
  if (store.Faults.FailReceiptWrite) return fail(kErrInjectedReceipt);
  if (lock != nullptr) {
    if (tolvo::Status st = lock->Check(); !st) return st;
  }
  std::string local;
  std::string& text = cache != nullptr ? cache->receiptsFile : local;
  EncodeReceiptsFile(receipts, cache, text);
  tolvo::Status st = SavePrivate(storeFile(store, kReceiptsFile), text);
  // Nothing is known to be on disk after a failure, unless the file is in place.
  if (!st && !platform::IsReplacedNotFlushed(st.error())) text.clear();
  return st;
}

Result<Frame> openFrame(const Store& store, std::optional<RowEntries>* rows) {
  Frame f;
  auto lock = acquireLock(store.Dir);
  if (!lock) return Fail(lock.error());
  f.lock = std::move(*lock);
  // The state is moved into the frame, its map's nodes with it: the
  // entries of its rows stay valid.
  auto state = loadState(store, rows);
  if (!state) return Fail(state.error());
  f.state = std::move(*state);
  auto receipts = checkedReceipts(store, f.state);
  if (!receipts) return Fail(receipts.error());
  f.receipts = std::move(*receipts);
  return f;
}

}  // namespace tolvo::ledger
