// The field table of every ledger record (internal).
//
// Each record lists its members once, here, in document order, with the rule
// for an empty value and, for members that hold records, the type names its
// decoding errors use. The decoders (field_decoder.h), the canonical json::Value
// encoder (ToJSON) and the fast text writer (encode.cpp) all walk these tables,
// so a member added or renamed here is read and written alike everywhere.
//
// A table is a function `fields(record, visit)` calling `visit(Field, member)`
// for each member in order; it takes the record const for the encoders and
// mutable for the decoders.
#pragma once

#include <concepts>
#include <string_view>
#include <type_traits>

#include "ledger/preview.h"
#include "ledger/records.h"

namespace tolvo::ledger::schema {

// Like<T, R>: T is R or const R.
template <class T, class R>
concept Like = std::same_as<std::remove_const_t<T>, R>;

// What an empty value (empty text, 0, false, an empty list or map) becomes.
enum class Empty {
  Kept,     // written as it is
  Omitted,  // the member is left out
  Null,     // written as null: a list that was never created
};

// How a value of the wrong kind is reported, for members holding records or
// lists of them.
struct Shape {
  // Preview documents say "json: cannot unmarshal <kind> into <type>"; the
  // store documents say "json: cannot unmarshal <kind> into field <name> of
  // type <type>".
  bool preview = false;
  std::string_view type;  // the member's own type name
  std::string_view item;  // the type name of one item or map member
};

struct Field {
  std::string_view name;
  Empty empty = Empty::Kept;
  Shape shape{};
  // Left out of the text the state's digest is taken over.
  bool undigested = false;
  // A map member that is null is left out of the map (and reported) instead
  // of standing for an empty record.
  bool dropNullMember = false;
};

inline constexpr Field kept(std::string_view name) { return Field{name}; }
inline constexpr Field omitted(std::string_view name) { return Field{name, Empty::Omitted}; }

// --- the preview document --------------------------------------------------

template <class F>
void fields(Like<PreviewSource> auto& s, F&& visit) {
  visit(kept("name"), s.Name);
  visit(kept("sha256"), s.SHA256);
}

template <class F>
void fields(Like<PreviewCounts> auto& c, F&& visit) {
  visit(omitted("excluded"), c.Excluded);
  visit(kept("total"), c.Total);
  visit(kept("ready"), c.Ready);
  visit(kept("held"), c.Held);
}

template <class F>
void fields(Like<PreviewRow> auto& r, F&& visit) {
  visit(kept("eventKey"), r.EventKey);
  visit(kept("sourceCell"), r.SourceCell);
  visit(kept("account"), r.Account);
  visit(kept("service"), r.Service);
  visit(kept("meter"), r.Meter);
  visit(kept("period"), r.Period);
  visit(kept("event"), r.Event);
  visit(kept("reading"), r.Reading);
  visit(kept("reason"), r.Reason);
  visit(kept("reviewNote"), r.ReviewNote);
}

template <class F>
void fields(Like<Preview> auto& p, F&& visit) {
  visit(omitted("operator"), p.Operator);
  visit(omitted("lane"), p.Lane);
  visit(kept("mode"), p.Mode);
  visit(Field{"source", Empty::Kept, {true, "preview source"}}, p.Source);
  visit(kept("revision"), p.Revision);
  visit(Field{"counts", Empty::Kept, {true, "preview counts"}}, p.Counts);
  // A preview without rows writes null, like any list never filled.
  visit(Field{"rows", Empty::Null, {true, "preview rows", "preview row"}}, p.Rows);
}

// --- the state document ----------------------------------------------------

template <class F>
void fields(Like<LedgerEntry> auto& e, F&& visit) {
  visit(kept("eventKey"), e.EventKey);
  visit(kept("payloadHash"), e.PayloadHash);
  visit(kept("sourceName"), e.SourceName);
  visit(kept("sourceCell"), e.SourceCell);
  visit(kept("account"), e.Account);
  visit(kept("service"), e.Service);
  visit(kept("meter"), e.Meter);
  visit(kept("period"), e.Period);
  visit(kept("event"), e.Event);
  visit(kept("reading"), e.Reading);
  visit(kept("reason"), e.Reason);
  visit(kept("reviewNote"), e.ReviewNote);
  visit(kept("state"), e.State);
  visit(omitted("holdReason"), e.HoldReason);
  visit(omitted("intentId"), e.IntentID);
  visit(omitted("intentWrittenAt"), e.IntentWrittenAt);
  visit(omitted("verifiedReceiptId"), e.VerifiedReceiptID);
  visit(omitted("committedAt"), e.CommittedAt);
  visit(omitted("reconciled"), e.Reconciled);
  visit(omitted("conflictCount"), e.ConflictCount);
}

template <class F>
void fields(Like<PinnedRun> auto& r, F&& visit) {
  visit(kept("fingerprint"), r.Fingerprint);
  visit(kept("operator"), r.Operator);
  visit(Field{"manifest", Empty::Null, {false, "[]PreviewRow", "PreviewRow"}}, r.Manifest);
  visit(kept("runId"), r.RunID);
  visit(kept("sourceName"), r.SourceName);
  visit(kept("sourceSha256"), r.SourceSHA256);
  visit(kept("revision"), r.Revision);
  visit(Field{"counts", Empty::Kept, {false, "PreviewCounts"}}, r.Counts);
  visit(kept("importedAt"), r.ImportedAt);
  visit(kept("eventKeys"), r.EventKeys);
}

template <class F>
void fields(Like<ConflictRecord> auto& c, F&& visit) {
  visit(kept("eventKey"), c.EventKey);
  visit(kept("runId"), c.RunID);
  visit(kept("sourceName"), c.SourceName);
  visit(kept("existingHash"), c.ExistingHash);
  visit(kept("incomingHash"), c.IncomingHash);
  visit(kept("existingState"), c.ExistingState);
  visit(kept("incomingValues"), c.IncomingValues);
  visit(kept("recordedAt"), c.RecordedAt);
}

template <class F>
void fields(Like<ResolutionRecord> auto& r, F&& visit) {
  visit(kept("eventKey"), r.EventKey);
  visit(kept("action"), r.Action);
  visit(kept("operator"), r.Operator);
  visit(kept("note"), r.Note);
  visit(omitted("priorHold"), r.PriorHold);
  visit(omitted("priorIntent"), r.PriorIntent);
  visit(kept("recordedAt"), r.RecordedAt);
}

template <class F>
void fields(Like<LedgerState> auto& s, F&& visit) {
  visit(Field{"digest", Empty::Omitted, {}, true}, s.Digest);
  visit(kept("storeId"), s.StoreID);
  visit(kept("schemaVersion"), s.SchemaVersion);
  // A store without runs or keys has never had the list created: null.
  visit(Field{"runs", Empty::Null, {false, "[]PinnedRun", "PinnedRun"}}, s.Runs);
  visit(Field{"order", Empty::Null}, s.Order);
  visit(Field{"entries", Empty::Kept, {false, "map[string]LedgerEntry", "LedgerEntry"}}, s.Entries);
  visit(Field{"conflicts", Empty::Omitted, {false, "[]ConflictRecord", "ConflictRecord"}},
        s.Conflicts);
  visit(Field{"resolutions", Empty::Omitted, {false, "[]ResolutionRecord", "ResolutionRecord"}},
        s.Resolutions);
}

// --- the receipt store -----------------------------------------------------

template <class F>
void fields(Like<SimulatedReceipt> auto& r, F&& visit) {
  visit(kept("intentId"), r.IntentID);
  visit(kept("eventKey"), r.EventKey);
  visit(kept("payloadHash"), r.PayloadHash);
  visit(kept("account"), r.Account);
  visit(kept("service"), r.Service);
  visit(kept("meter"), r.Meter);
  visit(kept("period"), r.Period);
  visit(kept("event"), r.Event);
  visit(kept("reading"), r.Reading);
  visit(kept("reason"), r.Reason);
  visit(kept("committedAt"), r.CommittedAt);
}

template <class F>
void fields(Like<ReceiptStore> auto& r, F&& visit) {
  visit(kept("storeId"), r.StoreID);
  visit(kept("schemaVersion"), r.SchemaVersion);
  visit(Field{"byIntent",
              Empty::Kept,
              {false, "map[string]SimulatedReceipt", "SimulatedReceipt"},
              false,
              true},
        r.ByIntent);
  visit(Field{"byEventKey", Empty::Kept, {false, "map[string]string"}}, r.ByEventKey);
}

// The names a document's top level is reported under when it is not an
// object.
template <class R>
constexpr Field documentField();
template <>
constexpr Field documentField<LedgerState>() {
  return Field{"state", Empty::Kept, {false, "LedgerState"}};
}
template <>
constexpr Field documentField<ReceiptStore>() {
  return Field{"receipts", Empty::Kept, {false, "ReceiptStore"}};
}
template <>
constexpr Field documentField<Preview>() {
  return Field{"preview", Empty::Kept, {true, "preview"}};
}
template <>
constexpr Field documentField<PreviewRow>() {
  return Field{"row", Empty::Kept, {true, "preview row"}};
}

// A record: a type with a field table.
template <class T>
concept Record = requires(T& t) {
  fields(t, [](const Field&, auto&) {});
};

}  // namespace tolvo::ledger::schema
