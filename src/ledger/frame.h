// The operation frame every public ledger operation runs in (internal).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "ledger/encode.h"
#include "ledger/lock.h"
#include "ledger/records.h"
#include "ledger/store.h"
#include "ledger/store_internal.h"

namespace tolvo::ledger {

// Frame holds the lock and the operation's own verified copies. The lock is
// released when the frame goes away, on every way out of the operation.
struct Frame {
  fileLock lock;
  LedgerState state;
  ReceiptStore receipts;
  int64_t saves = 0;  // the save counter of this operation
  EncodeCache text;   // the text of what this operation saved, for its next saves
};

// openFrame: acquireLock, loadState, checkedReceipts. On failure nothing is
// held. `rows` (may be null) receives the entries of the state's manifest
// rows that its verification found (see loadState); they refer to the
// frame's state.
Result<Frame> openFrame(const Store& store, std::optional<RowEntries>* rows = nullptr);

// fail returns one of the fixed messages as an error.
inline Unexpected fail(std::string_view message) { return Fail(std::string(message)); }

// present reports whether a file may exist: anything but a clear "not there"
// counts, so a folder that cannot be inspected is never mistaken for a new
// store.
bool present(const std::filesystem::path& path);

}  // namespace tolvo::ledger
