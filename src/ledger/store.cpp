// Loading and saving the two documents of a store, and the operation frame.
#include "ledger/store.h"
#include "ledger/store_internal.h"

#include <system_error>
#include <utility>

#include "base/encoding.h"
#include "base/error.h"
#include "base/json.h"
#include "base/strings.h"
#include "ledger/atomic.h"
#include "ledger/encode.h"
#include "ledger/errors.h"
#include "ledger/frame.h"
#include "ledger/private_file.h"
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
  auto marker = platform::ReadFile(storeFile(store, kIdentityFile));
  return marker && *marker == identity;
}

void adoptSentinel(const Store& store, const LedgerState& state) {
  if (state.StoreID.empty() || present(storeFile(store, kSentinelFile))) return;
  // The sentinel is written, never read: a store that cannot write it now
  // still works, and the next load tries again.
  (void)atomicWriteBytes(storeFile(store, kSentinelFile), state.StoreID);
}

Result<LedgerState> loadState(const Store& store) {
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
  if (tolvo::Status st = verifyState(store, *state); !st) return Fail(st.error());
  adoptSentinel(store, *state);
  return state;
}

Result<ReceiptStore> loadReceipts(const Store& store) {
  auto text = safeio::Read(storeFile(store, kReceiptsFile));
  if (!text) {
    if (!IsNotExist(text.error())) return Fail(text.error());
    if (present(storeFile(store, kIdentityFile))) return fail(kErrMissingReceipts);
    ReceiptStore fresh;
    return fresh;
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
  for (const auto& [intent, receipt] : r.ByIntent) {
    if (intent.empty() || receipt.IntentID != intent) return fail(kErrReceiptIndex);
    auto indexed = r.ByEventKey.find(receipt.EventKey);
    if (indexed == r.ByEventKey.end() || indexed->second != intent) return fail(kErrReceiptIndex);
  }
  return std::move(decoded->Store);
}

tolvo::Status saveState(const Store& store, LedgerState& state, int64_t& saves,
                        EncodeCache* cache) {
  ++saves;
  if (store.Faults.FailStateWriteOnCall > 0 && store.Faults.FailStateWriteOnCall == saves) {
    return fail(kErrInjectedState);
  }
  if (state.StoreID.empty()) {
    // First save of a new store: identity, then the empty receipt store, then
    // the state. A crash in between leaves a store that asks for recovery
    // instead of one that looks new.
    auto id = NewRandomID();
    if (!id) return Fail(id.error());
    if (tolvo::Status st = atomicWriteBytes(storeFile(store, kIdentityFile), *id); !st) return st;
    ReceiptStore empty;
    empty.StoreID = *id;
    std::string text;
    EncodeReceiptsFile(empty, nullptr, text);
    if (tolvo::Status st = SavePrivate(storeFile(store, kReceiptsFile), text); !st) return st;
    state.StoreID = *id;
  }
  std::string localDigestText, localFile;
  std::string& digestText = cache != nullptr ? cache->stateDigestText : localDigestText;
  std::string& text = cache != nullptr ? cache->stateFile : localFile;
  EncodeStateForDigest(state, cache, digestText);
  state.Digest = Sha256Hex(digestText);
  EncodeStateFile(state, cache, text);
  if (tolvo::Status st = SavePrivate(storeFile(store, kStateFile), text); !st) return st;
  if (!present(storeFile(store, kSentinelFile))) {
    if (tolvo::Status st = atomicWriteBytes(storeFile(store, kSentinelFile), state.StoreID); !st) return st;
  }
  return OK();
}

tolvo::Status saveReceipts(const Store& store, const ReceiptStore& receipts, EncodeCache* cache) {
  if (store.Faults.FailReceiptWrite) return fail(kErrInjectedReceipt);
  std::string local;
  std::string& text = cache != nullptr ? cache->receiptsFile : local;
  EncodeReceiptsFile(receipts, cache, text);
  tolvo::Status st = SavePrivate(storeFile(store, kReceiptsFile), text);
  if (!st) text.clear();  // nothing known to be on disk
  return st;
}

Result<Frame> openFrame(const Store& store) {
  Frame f;
  auto lock = acquireLock(store.Dir);
  if (!lock) return Fail(lock.error());
  f.lock = std::move(*lock);
  auto state = loadState(store);
  if (!state) return Fail(state.error());
  f.state = std::move(*state);
  auto receipts = checkedReceipts(store, f.state);
  if (!receipts) return Fail(receipts.error());
  f.receipts = std::move(*receipts);
  return f;
}

}  // namespace tolvo::ledger
