// The records of a ledger store: the state document ("state.json") and the
// receipt store ("receipts.json"), with their JSON form.
//
// Both documents are written member by member in the order of the fields
// below, maps sorted by key bytes, members marked "left out when empty"
// omitted when they hold an empty text, 0, false or an empty list. Reading
// accepts member names in any letter case and ignores members it does not
// know, so a document read and written again hashes the same however it was
// indented.
//
// The file formats: docs/formats.md, "Ledger state (state.json)" and
// "Receipt store (receipts.json)".
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "ledger/entry_state.h"
#include "ledger/preview.h"

namespace tolvo::ledger {

// Both documents carry this schema version.
inline constexpr int kSchemaVersion = 2;

// Hold reasons, as the entries record them.
inline constexpr std::string_view kHoldConflict =
    "conflicting values imported for existing eventKey";
inline constexpr std::string_view kHoldRemoved = "removed from a newer preview revision";
inline constexpr std::string_view kHoldInFlight = "intent written; awaiting verified receipt";

// LedgerEntry is the current state of one event. The recorded values
// (Account ... ReviewNote) never change after the entry is created.
struct LedgerEntry {
  std::string EventKey;           // "eventKey"; equals its map key
  std::string PayloadHash;        // "payloadHash" of the recorded values
  std::string SourceName;         // "sourceName" of the first import
  std::string SourceCell;         // "sourceCell" of the first import
  std::string Account;            // "account"
  std::string Service;            // "service"
  std::string Meter;              // "meter"
  std::string Period;             // "period"
  std::string Event;              // "event"
  std::string Reading;            // "reading"
  std::string Reason;             // "reason"
  std::string ReviewNote;         // "reviewNote"
  EntryState State;               // "state"; changed only by the moves of entry_state.h
  std::string HoldReason;         // "holdReason", left out when empty
  std::string IntentID;           // "intentId", left out when empty
  std::string IntentWrittenAt;    // "intentWrittenAt", left out when empty
  std::string VerifiedReceiptID;  // "verifiedReceiptId", left out when empty
  std::string CommittedAt;        // "committedAt", left out when empty
  bool Reconciled = false;        // "reconciled", left out when false
  int64_t ConflictCount = 0;      // "conflictCount", left out when 0

  // An attempt whose outcome is uncertain: HELD with an intent.
  bool inFlight() const { return State.kind() == EntryState::Kind::Held && !IntentID.empty(); }
  bool operator==(const LedgerEntry&) const = default;
};

// PinnedRun is one imported preview.
struct PinnedRun {
  std::string Fingerprint;           // "fingerprint": digest of the preview, source name emptied
  std::string Operator;              // "operator"; "local-simulator" when the preview named nobody
  std::vector<PreviewRow> Manifest;  // "manifest": rows as imported; null when none
  std::string RunID;                 // "runId"
  std::string SourceName;            // "sourceName"
  std::string SourceSHA256;          // "sourceSha256", as in the preview
  int64_t Revision = 0;              // "revision"
  PreviewCounts Counts;              // "counts"
  std::string ImportedAt;            // "importedAt"
  std::vector<std::string> EventKeys;  // "eventKeys": key of each manifest row, in order

  bool operator==(const PinnedRun&) const = default;
};

// ConflictRecord is one import that brought other values for a known event.
struct ConflictRecord {
  std::string EventKey;        // "eventKey"
  std::string RunID;           // "runId": the importing run
  std::string SourceName;      // "sourceName": the importing workbook
  std::string ExistingHash;    // "existingHash"
  std::string IncomingHash;    // "incomingHash"
  std::string ExistingState;   // "existingState": the entry's state at that moment
  std::string IncomingValues;  // "incomingValues": reading=%q reason=%q reviewNote=%q
  std::string RecordedAt;      // "recordedAt"

  bool operator==(const ConflictRecord&) const = default;
};

// Resolution actions.
inline constexpr std::string_view kActionClearNoWriteHold = "clear-no-write-hold";
inline constexpr std::string_view kActionRequeue = "resolve-conflict-requeue";
inline constexpr std::string_view kActionKeepExisting = "resolve-conflict-keep-existing";

// ResolutionRecord is one operator decision; never changed or removed.
struct ResolutionRecord {
  std::string EventKey;     // "eventKey"
  std::string Action;       // "action"
  std::string Operator;     // "operator"
  std::string Note;         // "note"
  std::string PriorHold;    // "priorHold", left out when empty
  std::string PriorIntent;  // "priorIntent", left out when empty
  std::string RecordedAt;   // "recordedAt"

  bool operator==(const ResolutionRecord&) const = default;
};

// LedgerState is the "state.json" document.
struct LedgerState {
  std::string Digest;                          // "digest", left out when empty
  std::string StoreID;                         // "storeId": equals "simulation.id"
  int SchemaVersion = kSchemaVersion;          // "schemaVersion"
  std::vector<PinnedRun> Runs;                 // "runs", oldest first
  std::vector<std::string> Order;              // "order": every key, first-import order
  std::map<std::string, LedgerEntry> Entries;  // "entries": event key -> entry
  std::vector<ConflictRecord> Conflicts;       // "conflicts", left out when empty
  std::vector<ResolutionRecord> Resolutions;   // "resolutions", left out when empty

  bool operator==(const LedgerState&) const = default;
};

// SimulatedReceipt is the evidence of one simulated posting: the entry's
// values without source name, source cell and review note.
struct SimulatedReceipt {
  std::string IntentID;     // "intentId"
  std::string EventKey;     // "eventKey"
  std::string PayloadHash;  // "payloadHash"
  std::string Account;      // "account"
  std::string Service;      // "service"
  std::string Meter;        // "meter"
  std::string Period;       // "period"
  std::string Event;        // "event"
  std::string Reading;      // "reading"
  std::string Reason;       // "reason"
  std::string CommittedAt;  // "committedAt"

  bool operator==(const SimulatedReceipt&) const = default;
};

// ReceiptStore is the "receipts.json" document.
struct ReceiptStore {
  std::string StoreID;                               // "storeId"
  int SchemaVersion = kSchemaVersion;                // "schemaVersion"
  std::map<std::string, SimulatedReceipt> ByIntent;  // "byIntent": intent -> receipt
  std::map<std::string, std::string> ByEventKey;     // "byEventKey": event key -> intent

  // The receipt filed under the intent, or nullptr.
  const SimulatedReceipt* receipt(const std::string& intentID) const;
  bool operator==(const ReceiptStore&) const = default;
};

// JSON form. The state is written with its Digest member as it is.
json::Value ToJSON(const LedgerEntry& e);
json::Value ToJSON(const PinnedRun& r);
json::Value ToJSON(const ConflictRecord& c);
json::Value ToJSON(const ResolutionRecord& r);
json::Value ToJSON(const LedgerState& s);
// The state without its digest member: the document the digest is taken over.
json::Value ToJSONWithoutDigest(const LedgerState& s);
json::Value ToJSON(const SimulatedReceipt& r);
json::Value ToJSON(const ReceiptStore& r);

// Decoding. A member of the wrong type is an error naming it.
Result<LedgerState> StateFromJSON(const json::Value& v);

// DecodedReceipts is a receipt store as read, with what the checks of the
// store need to know about the document itself: whether each map was present
// (not null) and which receipts were null.
struct DecodedReceipts {
  ReceiptStore Store;
  bool ByIntentPresent = false;
  bool ByEventKeyPresent = false;
  std::set<std::string> NullReceipts;  // intents whose receipt was JSON null
};
Result<DecodedReceipts> ReceiptsFromJSON(const json::Value& v);

// The same decoders straight from a document's text, with the errors of
// json::Parse followed by the decoders above. The text is parsed in its own
// buffer (hence taken by value: pass it with std::move).
Result<LedgerState> ParseState(std::string text);
Result<DecodedReceipts> ParseReceipts(std::string text);

}  // namespace tolvo::ledger
