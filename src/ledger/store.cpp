// Loading and saving the two documents of a store, and the operation frame.
#include "ledger/store.h"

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

Result<std::string> newRandomID() { return NewRandomID(); }

std::string Store::nowISO() const { return FormatRFC3339(Now ? Now() : tolvo::Now()); }

bool Store::matchMarker(std::string_view identity) const {
  auto marker = platform::ReadFile(file(kIdentityFile));
  return marker && *marker == identity;
}

void Store::adoptSentinel(const LedgerState& state) const {
  if (state.StoreID.empty() || present(file(kSentinelFile))) return;
  // The sentinel is written, never read: a store that cannot write it now
  // still works, and the next load tries again.
  (void)atomicWriteBytes(file(kSentinelFile), state.StoreID);
}

Result<LedgerState> Store::loadState() const {
  auto text = safeio::Read(file(kStateFile));
  if (!text) {
    if (!IsNotExist(text.error())) return Fail(text.error());
    if (present(file(kIdentityFile)) || present(file(kReceiptsFile))) {
      return fail(kErrMissingLedger);
    }
    LedgerState fresh;  // a new store: nothing to verify yet
    return fresh;
  }
  auto state = ParseState(std::move(*text));
  if (!state) {
    return Fail(Error(Str("corrupt state file: ", state.error().message()), state.error()));
  }
  if (tolvo::Status st = verifyState(*state); !st) return Fail(st.error());
  adoptSentinel(*state);
  return state;
}

Result<ReceiptStore> Store::loadReceipts() const {
  auto text = safeio::Read(file(kReceiptsFile));
  if (!text) {
    if (!IsNotExist(text.error())) return Fail(text.error());
    if (present(file(kIdentityFile))) return fail(kErrMissingReceipts);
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
      !decoded->ByEventKeyPresent || r.StoreID.empty() || !matchMarker(r.StoreID) ||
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

tolvo::Status Store::saveState(LedgerState& state, int64_t& saves, EncodeCache* cache) const {
  ++saves;
  if (Faults.FailStateWriteOnCall > 0 && Faults.FailStateWriteOnCall == saves) {
    return fail(kErrInjectedState);
  }
  if (state.StoreID.empty()) {
    // First save of a new store: identity, then the empty receipt store, then
    // the state. A crash in between leaves a store that asks for recovery
    // instead of one that looks new.
    auto id = newRandomID();
    if (!id) return Fail(id.error());
    if (tolvo::Status st = atomicWriteBytes(file(kIdentityFile), *id); !st) return st;
    ReceiptStore empty;
    empty.StoreID = *id;
    std::string text;
    EncodeReceiptsFile(empty, nullptr, text);
    if (tolvo::Status st = SavePrivate(file(kReceiptsFile), text); !st) return st;
    state.StoreID = *id;
  }
  std::string localDigestText, localFile;
  std::string& digestText = cache != nullptr ? cache->stateDigestText : localDigestText;
  std::string& text = cache != nullptr ? cache->stateFile : localFile;
  EncodeStateForDigest(state, cache, digestText);
  state.Digest = Sha256Hex(digestText);
  EncodeStateFile(state, cache, text);
  if (tolvo::Status st = SavePrivate(file(kStateFile), text); !st) return st;
  if (!present(file(kSentinelFile))) {
    if (tolvo::Status st = atomicWriteBytes(file(kSentinelFile), state.StoreID); !st) return st;
  }
  return OK();
}

tolvo::Status Store::saveReceipts(const ReceiptStore& receipts, EncodeCache* cache) const {
  if (Faults.FailReceiptWrite) return fail(kErrInjectedReceipt);
  std::string local;
  std::string& text = cache != nullptr ? cache->receiptsFile : local;
  EncodeReceiptsFile(receipts, cache, text);
  tolvo::Status st = SavePrivate(file(kReceiptsFile), text);
  if (!st) text.clear();  // nothing known to be on disk
  return st;
}

Result<Frame> openFrame(const Store& store) {
  Frame f;
  auto lock = acquireLock(store.Dir);
  if (!lock) return Fail(lock.error());
  f.lock = std::move(*lock);
  auto state = store.loadState();
  if (!state) return Fail(state.error());
  f.state = std::move(*state);
  auto receipts = store.checkedReceipts(f.state);
  if (!receipts) return Fail(receipts.error());
  f.receipts = std::move(*receipts);
  return f;
}

}  // namespace tolvo::ledger
