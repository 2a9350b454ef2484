// The ledger's fixed messages, shared by its operations and tests.
#pragma once

#include <string_view>

namespace tolvo::ledger {

// Loading and checking a store.
inline constexpr std::string_view kErrMissingLedger =
    "missing ledger in an existing store, recovery required";
// These texts are views of string literals, so they can be kept or returned without copying.
inline constexpr std::string_view kErrCorruptLedger =
    "ledger incomplete or corrupt, simulation stopped";
inline constexpr std::string_view kErrMissingReceipts = "missing receipt store, recovery required";
inline constexpr std::string_view kErrInvalidReceipts = "invalid receipt store";
inline constexpr std::string_view kErrReceiptIndex = "inconsistent receipt index";
inline constexpr std::string_view kErrReceiptIdentity = "receipt store identity mismatch";
inline constexpr std::string_view kErrOrphanedReceipt = "orphaned receipt, investigation needed";
// Fits compares VerifiedReceiptID only with the entry's own IntentID, so it cannot tell whether a
// receipt with that ID is really in the store.
inline constexpr std::string_view kErrMissingEvidence =
    "verified event lacks matching evidence, simulation stopped";

// Injected failures.
inline constexpr std::string_view kErrInjectedState = "injected state persistence failure";
inline constexpr std::string_view kErrInjectedReceipt = "injected receipt persistence failure";
inline constexpr std::string_view kErrCrashAfterIntent = "injected crash after intent persistence";
inline constexpr std::string_view kErrCrashAfterReceipt =
    "injected crash after simulated receipt write";

// Import.
inline constexpr std::string_view kErrStaleRevision =
    "stale or conflicting preview revision for this source";
inline constexpr std::string_view kErrRowCountChanged =
    "source row count cannot change for the same workbook";

// Run.
inline constexpr std::string_view kErrNegativeLimit = "negative limit";
inline constexpr std::string_view kErrPreviewExpired =
    "preview expired, review this workbook again";

// Resolutions.
inline constexpr std::string_view kErrResolutionArgs = "eventKey, operator and note are required";
inline constexpr std::string_view kErrKeyNotFound = "eventKey not found";
// ClearIntent and Commit both refuse an entry that is not in flight, and return only false; the
// reason has to come from a text like this one.
inline constexpr std::string_view kErrNotInFlight = "entry is not a held in-flight intent";
// ClearIntent sees only the entry and cannot know of a receipt. Clearing an intent that has one
// would make a posted event READY again.
inline constexpr std::string_view kErrReceiptExists =
    "matching receipt exists; run Reconcile instead";
// Requeue refuses this case: a HELD entry with an intent leaves that state only through Commit or
// ClearIntent.
inline constexpr std::string_view kErrInFlightResolve =
    "in-flight held intent must be reconciled or cleared via ClearNoWriteHold";
// Requeue starts from HELD alone, so READY, COMMITTED and unknown entries are all refused.
inline constexpr std::string_view kErrNotRequeueable =
    "only a held non-committed entry can be requeued";
// Requeue sets ConflictCount back to 0 when it succeeds.
inline constexpr std::string_view kErrNoOpenConflict = "entry has no open conflict to resolve";

}  // namespace tolvo::ledger
