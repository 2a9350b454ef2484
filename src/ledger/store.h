// A ledger store: one folder per review lane that records every imported
// event, what happened to it, and the simulated receipts that prove a
// posting happened.
//
// A Store is a handle with a folder and a clock; it keeps nothing between
// operations. Every operation below runs the same frame: it takes the
// folder's lock (a busy store fails at once with "ledger is locked by another
// worker"), loads and verifies both documents and cross-checks the receipts
// against the state, works on its own copies and saves each step atomically,
// and releases the lock on every way out. What is on disk is the truth;
// callers may use a fresh Store for every call and from any thread.
//
// Files in the folder: "state.json" and "receipts.json" (protected records of
// indented JSON), "simulation.id" (the store identity), "initialized.ok" (the
// identity again, written once) and "ledger.lock".
//
// The file format: docs/formats.md, "Store identity (simulation.id and initialized.ok)".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/timestamp.h"
#include "ledger/preview.h"
#include "ledger/records.h"

namespace tolvo::ledger {

// File names inside a store folder.
inline constexpr std::string_view kStateFile = "state.json";
inline constexpr std::string_view kReceiptsFile = "receipts.json";
inline constexpr std::string_view kIdentityFile = "simulation.id";
inline constexpr std::string_view kSentinelFile = "initialized.ok";

// The operator recorded on a run whose preview named nobody.
inline constexpr std::string_view kDefaultRunOperator = "local-simulator";

// FaultHooks are crash-safety probes for tests; all off by default. The
// desktop never sets them.
struct FaultHooks {
  // Called with "intent" right after an intent is saved and with "receipt"
  // right after a receipt is saved.
  std::function<void(std::string_view)> checkpoint;
  // Stop the run right after the intent is saved.
  bool CrashAfterIntent = false;
  // Stop the run right after the receipt is saved.
  bool CrashAfterReceipt = false;
  // When > 0, the state save with this number within one operation (from 1)
  // fails before anything is written.
  int64_t FailStateWriteOnCall = 0;
  // Every receipt save fails before anything is written.
  bool FailReceiptWrite = false;
};

// ImportResult is what Import did.
struct ImportResult {
  std::string RunID;      // the new run, or the existing one for a preview already imported
  int64_t New = 0;        // entries created READY
  int64_t Unchanged = 0;  // rows whose event already existed with the same values
  int64_t Conflicts = 0;  // rows whose event already existed with other values
  int64_t Held = 0;       // entries this import turned from READY to HELD
};

// RunResult is what a simulated run did, also when it stopped with an error.
struct RunResult {
  bool Blocked = false;           // "blocked": an in-flight hold kept the run from starting
  int64_t Attempted = 0;          // "attempted": intents written
  int64_t Committed = 0;          // "committed": events committed
  int64_t Held = 0;               // "held": left in flight by a stop; 1 when Blocked
  std::vector<std::string> Keys;  // "keys": events given an intent, in order

  bool operator==(const RunResult&) const = default;
};

// ReconcileResult is what Reconcile did.
struct ReconcileResult {
  int64_t HeldSeen = 0;           // entries HELD when it started
  int64_t Reconciled = 0;         // committed from their receipt by this call
  int64_t StillHeld = 0;          // HELD entries left as they were
  std::vector<std::string> Keys;  // reconciled events, in Order
};

// Outcomes of a batch.
inline constexpr std::string_view kOutcomeOpen = "OPEN";
inline constexpr std::string_view kOutcomeVerified = "SIMULATION VERIFIED";
inline constexpr std::string_view kOutcomeWithExclusions = "SIMULATION WITH EXCLUSIONS";

// BatchProgress summarises one pinned run.
struct BatchProgress {
  int64_t Excluded = 0;    // "excluded": the run's Counts.Excluded
  std::string ID;          // "runId"
  std::string Source;      // "source": the run's SourceName
  int64_t Total = 0;       // "sourceRows": the run's Counts.Total
  int64_t ReviewHeld = 0;  // "withheldAtReview": the run's Counts.Held
  int64_t Verified = 0;    // "verified": rows committed with exactly their values
  int64_t Unresolved = 0;  // "unresolved": Total - Verified - Excluded
  std::string Outcome;     // "outcome": kOutcomeOpen, kOutcomeVerified or kOutcomeWithExclusions

  bool operator==(const BatchProgress&) const = default;
};

// LedgerStatus counts a store's contents.
struct LedgerStatus {
  std::vector<BatchProgress> Batches;  // one per run, oldest first
  int64_t Runs = 0;
  int64_t Events = 0;  // entries (unique events)
  int64_t Ready = 0;
  int64_t Held = 0;
  int64_t Committed = 0;
  int64_t Conflicts = 0;  // conflict records, resolved ones included
  int64_t Receipts = 0;
};

// LedgerSnapshot is a verified copy of both documents; it belongs to the
// caller and may be stale as soon as it is returned.
struct LedgerSnapshot {
  LedgerState State;
  ReceiptStore Receipts;
};

// Resolution decisions.
inline constexpr std::string_view kDecisionRequeue = "requeue";
inline constexpr std::string_view kDecisionKeepExisting = "keep-existing";

class Store {
 public:
  std::filesystem::path Dir;  // the store folder
  FaultHooks Faults;          // off unless a test sets them
  // Clock; the system clock when absent.
  std::function<Time()> Now;

  // Import pins a confirmed preview as a run: new events become READY,
  // known events with other values are recorded as conflicts (a READY one is
  // held), and READY events that a newer revision of the same workbook no
  // longer holds are held. Importing the same preview again (under any file
  // name) finds the same run and writes nothing. All or nothing: on an
  // error nothing was imported, except when the error is of kind
  // platform::kReplacedNotFlushed, when the new state is in place (the import
  // happened, its flush failed) and `result` reports it, run identity
  // included. On any other error `result` is empty.
  tolvo::Status Import(Preview preview, ImportResult* result) const;
  // Import for callers that need only the outcome: any error, an unflushed
  // save included, is returned as the error.
  Result<ImportResult> Import(Preview preview) const;

  // RunReviewed validates the preview, then posts its approved READY events
  // in first-import order, at most `limit` of them (0: no limit; negative:
  // refused). Each event gets a durable intent, a simulated receipt, a
  // read-back and a commit. A run does not start while any event of the store
  // is held in flight (Blocked). `result` reports what was done, also when an
  // error stopped the run.
  tolvo::Status RunReviewed(int64_t limit, const Preview& preview, RunResult* result) const;

  // Reconcile commits held attempts whose receipt exists and matches. It never
  // writes a receipt and never repeats an attempt; it saves only when it
  // committed something.
  Result<ReconcileResult> Reconcile() const;

  // Status counts entries by state and summarises every run. Never writes.
  // A lane is idle (no run or hold open) when this succeeds with Ready and
  // Held both 0; any error means not idle.
  Result<LedgerStatus> Status() const;

  // Snapshot returns the verified state and receipt store. Never writes.
  Result<LedgerSnapshot> Snapshot() const;

  // ClearNoWriteHold returns an attempt held in flight to READY when no
  // receipt exists for it, on the operator's word; recorded with the note.
  tolvo::Status ClearNoWriteHold(std::string_view eventKey, std::string_view op,
                                 std::string_view note) const;

  // ResolveConflict decides a held or conflicted entry without an attempt in
  // flight: "requeue" returns a HELD entry to READY, "keep-existing"
  // acknowledges its conflicts. Recorded with the note.
  tolvo::Status ResolveConflict(std::string_view eventKey, std::string_view decision,
                                std::string_view op, std::string_view note) const;
};

// NewStore returns a handle on the folder with the system clock in UTC.
Store NewStore(std::filesystem::path dir);

// JSON form of the results (the support tool prints them).
json::Value ToJSON(const RunResult& r);
json::Value ToJSON(const BatchProgress& b);
// LedgerStatus members are named as its fields ("Batches", "Runs", ...).
json::Value ToJSON(const LedgerStatus& s);

}  // namespace tolvo::ledger
