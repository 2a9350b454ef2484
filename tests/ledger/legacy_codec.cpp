// The ledger's record codecs as they were before the records got their field
// tables, kept word for word as a reference: the differential tests and the
// fuzz target hold the table-driven codecs to their acceptance, messages and
// bytes. Test-only; nothing in the program links it.
#include "legacy_codec.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/strings.h"
#include "base/utf8.h"

namespace tolvo::ledger::legacy {

namespace {

using json::Value;

// Stop at the first failing read; a decoding error carries the member name.
#define LEDGER_TRY(expr)                        \
  do {                                          \
    auto status_ = (expr);                      \
    if (!status_) return Fail(status_.error()); \
  } while (0)

// Int and Float share one word, so an error message does not tell which kind of number was found.
const char* kindName(Value::Kind k) {
  switch (k) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return "bool";
    case Value::Kind::Int:
    case Value::Kind::Float:
      return "number";
    case Value::Kind::String:
      return "string";
    case Value::Kind::Array:
      return "array";
    case Value::Kind::Object:
      return "object";
  }
  // Reached only by a value outside the cases above; a new kind without a case would be reported
  // with this word.
  return "value";
}

// Builds the text for a member of the wrong kind. An array where the entries belong gives "json:
// cannot unmarshal array into field entries of type map[string]LedgerEntry". The wanted type is
// passed in as words, so it must be spelled alike in every codec that is compared.
Error typeError(const Value& v, std::string_view field, std::string_view want) {
  return Error(
      Str("json: cannot unmarshal ", kindName(v.kind()), " into field ", field, " of type ", want));
}

// member finds a member that must have the given kind; nullptr when it is
// missing or null (the field keeps its zero value, as for any other member).
Result<const Value*> member(const Value& obj, std::string_view key, Value::Kind want,
                            std::string_view typeName) {
  // There are three outcomes to tell apart: an error, a null pointer for a missing or null member,
  // and a pointer into `obj`, which is good only as long as `obj` lives. Callers test the result
  // first and the pointer second.
  const Value* v = obj.find(key);
  if (v == nullptr || v->isNull()) return static_cast<const Value*>(nullptr);
  if (v->kind() != want) return Fail(typeError(*v, key, typeName));
  return v;
}

// Null is refused here like any other kind. Decoders that accept null must therefore return before
// they call this.
Status requireObject(const Value& v, std::string_view field, std::string_view typeName) {
  if (!v.isObject()) return Fail(typeError(v, field, typeName));
  return OK();
}

// A list member decoded item by item; a later decoding error stops it.
template <class T, class F>
Status readList(const Value& obj, std::string_view key, std::string_view typeName,
                std::vector<T>& out, F decodeItem) {
  // The items are collected in a list of their own and moved to `out` at the end. If one item
  // fails, `out` keeps what it had, and so it does for a missing or null member. An empty array
  // does replace it, with an empty list.
  auto list = member(obj, key, Value::Kind::Array, typeName);
  if (!list) return Fail(list.error());
  if (*list == nullptr) return OK();
  std::vector<T> items;
  items.reserve((*list)->items().size());
  for (const Value& item : (*list)->items()) {
    auto decoded = decodeItem(item);
    if (!decoded) return Fail(decoded.error());
    items.push_back(std::move(*decoded));
  }
  out = std::move(items);
  return OK();
}

Value countsJSON(const PreviewCounts& c) { return oldToJSON(c); }

// A count that is missing stays at its default. The reads stop at the first error, so with several
// bad counts the one read first here is reported, wherever it stands in the document.
Result<PreviewCounts> countsFromJSON(const Value& v) {
  PreviewCounts c;
  LEDGER_TRY(requireObject(v, "counts", "PreviewCounts"));
  LEDGER_TRY(json::Read(v, "excluded", c.Excluded));
  LEDGER_TRY(json::Read(v, "total", c.Total));
  LEDGER_TRY(json::Read(v, "ready", c.Ready));
  LEDGER_TRY(json::Read(v, "held", c.Held));
  return c;
}

// field names one member of a record and where its value goes.
struct field {
  // One of the three pointers is set for each member and so chooses the conversion. A flag needs
  // two nullptr in front of it and a number one, as in the last two lines of the entry's table.
  std::string_view name;
  std::string* text = nullptr;
  int64_t* number = nullptr;
  bool* flag = nullptr;
};

// readFields decodes the members of a record in one pass over the object.
// The member each field takes is the one json::Read would take (the last
// one named exactly so, else the last one named so in another letter case),
// and its value is converted as json::Read converts it; records with many
// members and stores with many records make the one pass worth it.
template <size_t N>
Status readFields(const Value& obj, const field (&fields)[N]) {
  // All places start as null. Exact and folded matches are kept apart because an exact name wins
  // even when a member in another letter case comes later in the document.
  const Value* exact[N] = {};
  const Value* folded[N] = {};
  for (const auto& [key, v] : obj.members()) {
    bool found = false;
    for (size_t i = 0; i < N; ++i) {
      if (key == fields[i].name) {
        // A later member with the same name overwrites the earlier one, so the last one counts.
        // The search can stop at a match because the names in a table differ from one another.
        exact[i] = &v;
        found = true;
        break;
      }
    }
    // A member that is some field's exact name is not offered to the folded search.
    if (found) continue;
    for (size_t i = 0; i < N; ++i) {
      if (key.size() == fields[i].name.size() && EqualFoldASCII(key, fields[i].name)) {
        folded[i] = &v;
      }
    }
  }
  // Conversion follows the table and not the document. With two bad members, the one listed first
  // in the table gives the error, so the order of a table is part of the behaviour.
  for (size_t i = 0; i < N; ++i) {
    // For {"reading":"1","READING":"2"} the value is "1". For {"reading":null,"READING":"2"} the
    // exact member still wins, and because it is null the field keeps its default; the other
    // spelling is not used as a substitute.
    const Value* v = exact[i] != nullptr ? exact[i] : folded[i];
    if (v == nullptr || v->isNull()) continue;
    const field& f = fields[i];
    if (f.text != nullptr) {
      if (!v->isString()) return Fail(typeError(*v, f.name, "string"));
      *f.text = v->string();
    } else if (f.number != nullptr) {
      auto n = json::AsInt(*v, f.name);
      if (!n) return Fail(n.error());
      *f.number = *n;
    } else if (f.flag != nullptr) {
      if (v->kind() != Value::Kind::Bool) return Fail(typeError(*v, f.name, "bool"));
      *f.flag = v->boolean();
    }
  }
  return OK();
}

// A null item becomes an entry with default values instead of an error, so its key is still
// present in the map. Whether such an entry is acceptable is not decided here.
Result<LedgerEntry> entryFromJSON(const Value& v) {
  LedgerEntry e;
  if (v.isNull()) return e;
  LEDGER_TRY(requireObject(v, "entries", "LedgerEntry"));
  // The state is read into a plain text first because the table can only point at strings, numbers
  // and flags.
  std::string state;
  const field fields[] = {
      {"eventKey", &e.EventKey},
      {"payloadHash", &e.PayloadHash},
      {"sourceName", &e.SourceName},
      {"sourceCell", &e.SourceCell},
      {"account", &e.Account},
      {"service", &e.Service},
      {"meter", &e.Meter},
      {"period", &e.Period},
      {"event", &e.Event},
      {"reading", &e.Reading},
      {"reason", &e.Reason},
      {"reviewNote", &e.ReviewNote},
      {"state", &state},
      {"holdReason", &e.HoldReason},
      {"intentId", &e.IntentID},
      {"intentWrittenAt", &e.IntentWrittenAt},
      {"verifiedReceiptId", &e.VerifiedReceiptID},
      {"committedAt", &e.CommittedAt},
      {"reconciled", nullptr, nullptr, &e.Reconciled},
      {"conflictCount", nullptr, &e.ConflictCount},
  };
  LEDGER_TRY(readFields(v, fields));
  // The state was a plain text then; it is carried over as read.
  e.State = EntryState::FromText(state);
  return e;
}

// A null row becomes an empty row and keeps its place, so the rows behind it do not move up in the
// manifest.
Result<PreviewRow> rowFromJSON(const Value& v) {
  PreviewRow r;
  if (v.isNull()) return r;
  LEDGER_TRY(requireObject(v, "manifest", "PreviewRow"));
  const field fields[] = {
      {"eventKey", &r.EventKey},     {"sourceCell", &r.SourceCell}, {"account", &r.Account},
      {"service", &r.Service},       {"meter", &r.Meter},           {"period", &r.Period},
      {"event", &r.Event},           {"reading", &r.Reading},       {"reason", &r.Reason},
      {"reviewNote", &r.ReviewNote},
  };
  LEDGER_TRY(readFields(v, fields));
  return r;
}

// Reads member by member in the order the record is written. The first failure ends the decoding,
// so moving a line can change which error a document with two faults gives.
Result<PinnedRun> runFromJSON(const Value& v) {
  PinnedRun r;
  if (v.isNull()) return r;
  LEDGER_TRY(requireObject(v, "runs", "PinnedRun"));
  LEDGER_TRY(json::Read(v, "fingerprint", r.Fingerprint));
  LEDGER_TRY(json::Read(v, "operator", r.Operator));
  LEDGER_TRY(readList(v, "manifest", "[]PreviewRow", r.Manifest, rowFromJSON));
  LEDGER_TRY(json::Read(v, "runId", r.RunID));
  LEDGER_TRY(json::Read(v, "sourceName", r.SourceName));
  LEDGER_TRY(json::Read(v, "sourceSha256", r.SourceSHA256));
  LEDGER_TRY(json::Read(v, "revision", r.Revision));
  auto counts = member(v, "counts", Value::Kind::Object, "PreviewCounts");
  if (!counts) return Fail(counts.error());
  // Missing or null counts leave the run's counts at their defaults. A present object is decoded
  // separately and replaces them as a whole.
  if (*counts != nullptr) {
    auto c = countsFromJSON(**counts);
    if (!c) return Fail(c.error());
    r.Counts = *c;
  }
  LEDGER_TRY(json::Read(v, "importedAt", r.ImportedAt));
  LEDGER_TRY(json::Read(v, "eventKeys", r.EventKeys));
  return r;
}

Result<ConflictRecord> conflictFromJSON(const Value& v) {
  ConflictRecord c;
  if (v.isNull()) return c;
  LEDGER_TRY(requireObject(v, "conflicts", "ConflictRecord"));
  LEDGER_TRY(json::Read(v, "eventKey", c.EventKey));
  LEDGER_TRY(json::Read(v, "runId", c.RunID));
  LEDGER_TRY(json::Read(v, "sourceName", c.SourceName));
  LEDGER_TRY(json::Read(v, "existingHash", c.ExistingHash));
  LEDGER_TRY(json::Read(v, "incomingHash", c.IncomingHash));
  LEDGER_TRY(json::Read(v, "existingState", c.ExistingState));
  LEDGER_TRY(json::Read(v, "incomingValues", c.IncomingValues));
  LEDGER_TRY(json::Read(v, "recordedAt", c.RecordedAt));
  return c;
}

// The two prior members are left out on writing when they are empty. Since a missing member keeps
// the default, the record reads back the same.
Result<ResolutionRecord> resolutionFromJSON(const Value& v) {
  ResolutionRecord r;
  if (v.isNull()) return r;
  LEDGER_TRY(requireObject(v, "resolutions", "ResolutionRecord"));
  LEDGER_TRY(json::Read(v, "eventKey", r.EventKey));
  LEDGER_TRY(json::Read(v, "action", r.Action));
  LEDGER_TRY(json::Read(v, "operator", r.Operator));
  LEDGER_TRY(json::Read(v, "note", r.Note));
  LEDGER_TRY(json::Read(v, "priorHold", r.PriorHold));
  LEDGER_TRY(json::Read(v, "priorIntent", r.PriorIntent));
  LEDGER_TRY(json::Read(v, "recordedAt", r.RecordedAt));
  return r;
}

// There is no case for null, unlike in the other record decoders: the one caller sorts null
// receipts out beforehand, and a null that came here would be a type error.
Result<SimulatedReceipt> receiptFromJSON(const Value& v) {
  SimulatedReceipt r;
  LEDGER_TRY(requireObject(v, "byIntent", "SimulatedReceipt"));
  const field fields[] = {
      {"intentId", &r.IntentID},       {"eventKey", &r.EventKey},
      {"payloadHash", &r.PayloadHash}, {"account", &r.Account},
      {"service", &r.Service},         {"meter", &r.Meter},
      {"period", &r.Period},           {"event", &r.Event},
      {"reading", &r.Reading},         {"reason", &r.Reason},
      {"committedAt", &r.CommittedAt},
  };
  LEDGER_TRY(readFields(v, fields));
  return r;
}

// An empty list gives an empty array. Whether that is written, left out or replaced by null is up
// to stateJSON, which does it differently for runs than for conflicts and resolutions.
template <class T>
Value listJSON(const std::vector<T>& items) {
  Value v = Value::Array();
  for (const T& item : items) v.push(oldToJSON(item));
  return v;
}

}  // namespace

// The order of the calls is the order of the bytes, and the state's digest is taken over them, so
// a member must not be moved. The streaming writeValue for entries below has to keep the same
// order.
Value oldToJSON(const LedgerEntry& e) {
  Value v = Value::Object();
  v.set("eventKey", e.EventKey);
  v.set("payloadHash", e.PayloadHash);
  v.set("sourceName", e.SourceName);
  v.set("sourceCell", e.SourceCell);
  v.set("account", e.Account);
  v.set("service", e.Service);
  v.set("meter", e.Meter);
  v.set("period", e.Period);
  v.set("event", e.Event);
  v.set("reading", e.Reading);
  v.set("reason", e.Reason);
  v.set("reviewNote", e.ReviewNote);
  v.set("state", e.State.text());
  // From here on, members are left out when they are empty, zero or false. An entry without
  // intent, hold or conflict therefore ends with its state.
  v.setOmitEmpty("holdReason", e.HoldReason);
  v.setOmitEmpty("intentId", e.IntentID);
  v.setOmitEmpty("intentWrittenAt", e.IntentWrittenAt);
  v.setOmitEmpty("verifiedReceiptId", e.VerifiedReceiptID);
  v.setOmitEmpty("committedAt", e.CommittedAt);
  v.setOmitEmpty("reconciled", e.Reconciled);
  v.setOmitEmpty("conflictCount", e.ConflictCount);
  return v;
}

// Two lists, two rules: an empty manifest is written as null by oldRowsToJSON, while empty event
// keys are written as []. The streaming writer repeats both.
Value oldToJSON(const PinnedRun& r) {
  Value v = Value::Object();
  v.set("fingerprint", r.Fingerprint);
  v.set("operator", r.Operator);
  v.set("manifest", oldRowsToJSON(r.Manifest));
  v.set("runId", r.RunID);
  v.set("sourceName", r.SourceName);
  v.set("sourceSha256", r.SourceSHA256);
  v.set("revision", r.Revision);
  v.set("counts", countsJSON(r.Counts));
  v.set("importedAt", r.ImportedAt);
  v.set("eventKeys", Value::Strings(r.EventKeys));
  return v;
}

// All eight members are written even when empty; nothing is left out of a conflict.
Value oldToJSON(const ConflictRecord& c) {
  Value v = Value::Object();
  v.set("eventKey", c.EventKey);
  v.set("runId", c.RunID);
  v.set("sourceName", c.SourceName);
  v.set("existingHash", c.ExistingHash);
  v.set("incomingHash", c.IncomingHash);
  v.set("existingState", c.ExistingState);
  v.set("incomingValues", c.IncomingValues);
  v.set("recordedAt", c.RecordedAt);
  return v;
}

Value oldToJSON(const ResolutionRecord& r) {
  Value v = Value::Object();
  v.set("eventKey", r.EventKey);
  v.set("action", r.Action);
  v.set("operator", r.Operator);
  v.set("note", r.Note);
  // Left out when empty, while the members around them are written in any case.
  v.setOmitEmpty("priorHold", r.PriorHold);
  v.setOmitEmpty("priorIntent", r.PriorIntent);
  v.set("recordedAt", r.RecordedAt);
  return v;
}

namespace {

// One body serves both forms, so they cannot drift apart. The form without the digest is the one
// the digest is taken over, since a digest cannot cover itself.
Value stateJSON(const LedgerState& s, bool withDigest) {
  Value v = Value::Object();
  if (withDigest) v.setOmitEmpty("digest", s.Digest);
  v.set("storeId", s.StoreID);
  v.set("schemaVersion", s.SchemaVersion);
  // A store without runs or keys has never had a list created: null.
  v.set("runs", s.Runs.empty() ? Value() : listJSON(s.Runs));
  v.set("order", s.Order.empty() ? Value() : Value::Strings(s.Order));
  Value entries = Value::Object();
  // The map is walked in key order, so equal entries give equal text whatever order they were
  // added in. The order of arrival is kept by `order` alone.
  for (const auto& [key, entry] : s.Entries) entries.set(key, oldToJSON(entry));
  v.set("entries", std::move(entries));
  // An empty list of conflicts or resolutions leaves no member at all, unlike runs and order,
  // which turn into null.
  v.setOmitEmpty("conflicts", listJSON(s.Conflicts));
  v.setOmitEmpty("resolutions", listJSON(s.Resolutions));
  return v;
}

}  // namespace

Value oldToJSON(const LedgerState& s) { return stateJSON(s, true); }
Value oldToJSONWithoutDigest(const LedgerState& s) { return stateJSON(s, false); }

// All eleven members are written, empty or not, so receipts have the same shape throughout.
Value oldToJSON(const SimulatedReceipt& r) {
  Value v = Value::Object();
  v.set("intentId", r.IntentID);
  v.set("eventKey", r.EventKey);
  v.set("payloadHash", r.PayloadHash);
  v.set("account", r.Account);
  v.set("service", r.Service);
  v.set("meter", r.Meter);
  v.set("period", r.Period);
  v.set("event", r.Event);
  v.set("reading", r.Reading);
  v.set("reason", r.Reason);
  v.set("committedAt", r.CommittedAt);
  return v;
}

// Both maps are written as objects, {} when empty and not null. The reader depends on this
// difference to notice a map that is missing or null.
Value oldToJSON(const ReceiptStore& r) {
  Value v = Value::Object();
  v.set("storeId", r.StoreID);
  v.set("schemaVersion", r.SchemaVersion);
  Value byIntent = Value::Object();
  for (const auto& [intent, receipt] : r.ByIntent) byIntent.set(intent, oldToJSON(receipt));
  v.set("byIntent", std::move(byIntent));
  Value byEventKey = Value::Object();
  for (const auto& [key, intent] : r.ByEventKey) byEventKey.set(key, intent);
  v.set("byEventKey", std::move(byEventKey));
  return v;
}

// Decodes the shape and checks no meaning: the digest, identity and version are handed on as they
// were read. A null document gives an empty state with version 0.
Result<LedgerState> oldStateFromJSON(const Value& v) {
  LedgerState s;
  s.SchemaVersion = 0;  // a document without the member has no version
  if (v.isNull()) return s;
  LEDGER_TRY(requireObject(v, "state", "LedgerState"));
  LEDGER_TRY(json::Read(v, "digest", s.Digest));
  LEDGER_TRY(json::Read(v, "storeId", s.StoreID));
  LEDGER_TRY(json::Read(v, "schemaVersion", s.SchemaVersion));
  LEDGER_TRY(readList(v, "runs", "[]PinnedRun", s.Runs, runFromJSON));
  LEDGER_TRY(json::Read(v, "order", s.Order));
  auto entries = member(v, "entries", Value::Kind::Object, "map[string]LedgerEntry");
  if (!entries) return Fail(entries.error());
  // Missing or null entries leave the map empty without an error.
  if (*entries != nullptr) {
    for (const auto& [key, item] : (*entries)->members()) {
      auto e = entryFromJSON(item);
      if (!e) return Fail(e.error());
      s.Entries.insert_or_assign(key, std::move(*e));  // a repeated key: the last wins
    }
  }
  LEDGER_TRY(readList(v, "conflicts", "[]ConflictRecord", s.Conflicts, conflictFromJSON));
  LEDGER_TRY(readList(v, "resolutions", "[]ResolutionRecord", s.Resolutions, resolutionFromJSON));
  return s;
}

// A ReceiptStore cannot say that a map was absent or that a receipt was null. The result therefore
// carries these facts beside the store, for the caller to judge.
Result<DecodedReceipts> oldReceiptsFromJSON(const Value& v) {
  DecodedReceipts d;
  d.Store.SchemaVersion = 0;  // a document without the member has no version
  if (v.isNull()) return d;
  LEDGER_TRY(requireObject(v, "receipts", "ReceiptStore"));
  LEDGER_TRY(json::Read(v, "storeId", d.Store.StoreID));
  LEDGER_TRY(json::Read(v, "schemaVersion", d.Store.SchemaVersion));
  auto byIntent = member(v, "byIntent", Value::Kind::Object, "map[string]SimulatedReceipt");
  if (!byIntent) return Fail(byIntent.error());
  if (*byIntent != nullptr) {
    d.ByIntentPresent = true;
    for (const auto& [intent, item] : (*byIntent)->members()) {
      // An intent ends up either among the receipts or among the null ones, according to its last
      // member. After {"a":{...},"a":null} it is listed as null alone; in the opposite order the
      // erase further down takes that mark away again.
      if (item.isNull()) {
        d.Store.ByIntent.erase(intent);
        d.NullReceipts.insert(intent);
        continue;
      }
      auto r = receiptFromJSON(item);
      if (!r) return Fail(r.error());
      d.NullReceipts.erase(intent);
      d.Store.ByIntent.insert_or_assign(intent, std::move(*r));
    }
  }
  auto byEventKey = member(v, "byEventKey", Value::Kind::Object, "map[string]string");
  if (!byEventKey) return Fail(byEventKey.error());
  if (*byEventKey != nullptr) {
    d.ByEventKeyPresent = true;
    for (const auto& [key, item] : (*byEventKey)->members()) {
      // A null in the index counts as an empty intent and keeps its key, so the pair is still
      // there for a later check to refuse.
      std::string intent;
      if (!item.isNull()) {
        auto s = json::AsString(item, "byEventKey");
        if (!s) return Fail(s.error());
        intent = std::move(*s);
      }
      d.Store.ByEventKey.insert_or_assign(key, std::move(intent));
    }
  }
  return d;
}

}  // namespace tolvo::ledger::legacy

// The preview document as JSON.

namespace tolvo::ledger::legacy {
namespace {

// Coarser than typeError: numbers, flags and objects are all called "value". An object given for
// the rows reads "json: cannot unmarshal value into preview rows".
Error notObject(const json::Value& v, std::string_view what) {
  const char* kind = v.isArray() ? "array" : v.isString() ? "string" : "value";
  return Error(Str("json: cannot unmarshal ", kind, " into ", what));
}

}  // namespace

json::Value oldToJSON(const PreviewSource& s) {
  json::Value v = json::Value::Object();
  v.set("name", s.Name);
  v.set("sha256", s.SHA256);
  return v;
}

// Zero excluded rows leave the member out, while the other three counts are written even at zero.
// Runs write their counts through this function too.
json::Value oldToJSON(const PreviewCounts& c) {
  json::Value v = json::Value::Object();
  v.setOmitEmpty("excluded", c.Excluded);
  v.set("total", c.Total);
  v.set("ready", c.Ready);
  v.set("held", c.Held);
  return v;
}

json::Value oldToJSON(const PreviewRow& r) {
  json::Value v = json::Value::Object();
  v.set("eventKey", r.EventKey);
  v.set("sourceCell", r.SourceCell);
  v.set("account", r.Account);
  v.set("service", r.Service);
  v.set("meter", r.Meter);
  v.set("period", r.Period);
  v.set("event", r.Event);
  v.set("reading", r.Reading);
  v.set("reason", r.Reason);
  v.set("reviewNote", r.ReviewNote);
  return v;
}

// No rows are written as null, which oldRowsFromJSON turns back into an empty list.
json::Value oldRowsToJSON(const std::vector<PreviewRow>& rows) {
  if (rows.empty()) return json::Value();
  json::Value list = json::Value::Array();
  for (const auto& r : rows) list.push(oldToJSON(r));
  return list;
}

// An empty operator or lane is left out, but an empty mode is written as "". The source and the
// counts are objects even when they hold just defaults.
json::Value oldToJSON(const Preview& p) {
  json::Value v = json::Value::Object();
  v.setOmitEmpty("operator", p.Operator);
  v.setOmitEmpty("lane", p.Lane);
  v.set("mode", p.Mode);
  v.set("source", oldToJSON(p.Source));
  v.set("revision", p.Revision);
  v.set("counts", oldToJSON(p.Counts));
  v.set("rows", oldRowsToJSON(p.Rows));
  return v;
}

Result<PreviewRow> oldPreviewRowFromJSON(const json::Value& v) {
  PreviewRow r;
  if (v.isNull()) return r;
  if (!v.isObject()) return Fail(notObject(v, "preview row"));
  struct Field {
    std::string_view key;
    std::string PreviewRow::*member;
  };
  // The table pairs each name with a pointer to the member it fills, and its order decides which
  // bad member is reported first.
  static constexpr Field kFields[] = {
      {"eventKey", &PreviewRow::EventKey}, {"sourceCell", &PreviewRow::SourceCell},
      {"account", &PreviewRow::Account},   {"service", &PreviewRow::Service},
      {"meter", &PreviewRow::Meter},       {"period", &PreviewRow::Period},
      {"event", &PreviewRow::Event},       {"reading", &PreviewRow::Reading},
      {"reason", &PreviewRow::Reason},     {"reviewNote", &PreviewRow::ReviewNote},
  };
  for (const auto& f : kFields) {
    if (Status st = json::Read(v, f.key, r.*f.member); !st) return Fail(st.error());
  }
  return r;
}

// One bad row fails the whole list; the rows decoded before it are dropped with the local vector.
Result<std::vector<PreviewRow>> oldRowsFromJSON(const json::Value& v) {
  std::vector<PreviewRow> rows;
  if (v.isNull()) return rows;
  if (!v.isArray()) return Fail(notObject(v, "preview rows"));
  rows.reserve(v.items().size());
  for (const auto& item : v.items()) {
    auto row = oldPreviewRowFromJSON(item);
    if (!row) return Fail(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

Result<Preview> oldPreviewFromJSON(const json::Value& v) {
  Preview p;
  if (v.isNull()) return p;
  if (!v.isObject()) return Fail(notObject(v, "preview"));
  // The loop copies pairs, but the second half is a pointer, so json::Read still writes into `p`.
  for (auto [key, field] : {std::pair<std::string_view, std::string*>{"operator", &p.Operator},
                            {"lane", &p.Lane},
                            {"mode", &p.Mode}}) {
    if (Status st = json::Read(v, key, *field); !st) return Fail(st.error());
  }
  // A source that is missing or null is passed over. One of another kind is an error, and so are
  // counts of another kind below.
  if (const json::Value* s = v.find("source"); s != nullptr && !s->isNull()) {
    if (!s->isObject()) return Fail(notObject(*s, "preview source"));
    if (Status st = json::Read(*s, "name", p.Source.Name); !st) return Fail(st.error());
    if (Status st = json::Read(*s, "sha256", p.Source.SHA256); !st) return Fail(st.error());
  }
  if (Status st = json::Read(v, "revision", p.Revision); !st) return Fail(st.error());
  if (const json::Value* c = v.find("counts"); c != nullptr && !c->isNull()) {
    if (!c->isObject()) return Fail(notObject(*c, "preview counts"));
    for (auto [key, field] : {std::pair<std::string_view, int64_t*>{"excluded", &p.Counts.Excluded},
                              {"total", &p.Counts.Total},
                              {"ready", &p.Counts.Ready},
                              {"held", &p.Counts.Held}}) {
      if (Status st = json::Read(*c, key, *field); !st) return Fail(st.error());
    }
  }
  // There is no test for null here because oldRowsFromJSON accepts it and returns no rows.
  if (const json::Value* rows = v.find("rows"); rows != nullptr) {
    auto decoded = oldRowsFromJSON(*rows);
    if (!decoded) return Fail(decoded.error());
    p.Rows = std::move(*decoded);
  }
  return p;
}

Result<Preview> oldParsePreview(std::string_view text) {
  auto v = json::Parse(text);
  if (!v) return Fail(v.error());
  return oldPreviewFromJSON(*v);
}

}  // namespace tolvo::ledger::legacy

namespace tolvo::ledger::legacy {
namespace {

// Eight bytes at a time, with exact per-byte tests (no carry crosses a byte):
// the high bit of each byte of the result is set when the test holds for
// that byte.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
// Clears the high bit of each byte before an addition, so a byte cannot carry into its neighbour:
// 0x7F + 0x7F is 0xFE. In zeroBytes a byte 0x00 gives 0x7F and, inverted, 0x80, so it is marked;
// 0x01 gives 0xFF and, inverted, 0x00.
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
// Keeps just the mark of each byte. In belowSpace, 0x1F + 0x60 is 0x7F, whose clear high bit marks
// the byte after the inversion, while 0x20 + 0x60 is 0x80 and is not marked. A byte from 0x80 on
// is kept out by the `| x`.
constexpr uint64_t kHigh = 0x8080808080808080ULL;

// zeroBytes marks the bytes that are 0.
inline uint64_t zeroBytes(uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }
// equalBytes marks the bytes equal to c.
inline uint64_t equalBytes(uint64_t x, unsigned char c) { return zeroBytes(x ^ (kOnes * c)); }
// belowSpace marks the bytes below 0x20.
inline uint64_t belowSpace(uint64_t x) { return ~(((x & kLow7) + kOnes * 0x60) | x) & kHigh; }

// hardBytes marks what json::AppendString changes beyond a backslash:
// controls, `<`, `>`, `&` and every byte from 0x80 on (UTF-8 is checked there).
inline uint64_t hardBytes(uint64_t x) {
  return (x & kHigh) | belowSpace(x) | equalBytes(x, '<') | equalBytes(x, '>') | equalBytes(x, '&');
}
// The same test as hardBytes for one byte. The two must agree, or a text would be treated
// differently depending on whether a character falls into a full block of eight or into the rest.
inline bool hardByte(unsigned char b) {
  return b < 0x20 || b >= 0x80 || b == '<' || b == '>' || b == '&';
}
// These two need just a backslash in front, which is why appendText can handle them itself.
inline bool escapedByte(unsigned char b) { return b == '"' || b == '\\'; }

// appendText writes exactly what json::AppendString writes. Most texts of a
// store are printable ASCII, with quotes inside event keys; those are written
// here, everything else by the one encoder.
void appendText(std::string& out, std::string_view s) {
  const size_t n = s.size();
  const char* p = s.data();
  uint64_t escapes = 0;
  size_t i = 0;
  // Full blocks of eight first, then the rest byte by byte: a text of 19 bytes takes two blocks
  // and three single bytes. An empty text passes both loops and comes out as "".
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    // The text may start at any address, so the bytes are copied instead of read through a cast
    // pointer. Their order within the word does not matter, as each byte is tested by itself.
    std::memcpy(&x, p + i, 8);
    if (hardBytes(x) != 0) {
      // Nothing has been written to `out` up to here, so the encoder can start again from the
      // first byte. Writing while scanning would leave half a text in front of its output.
      json::AppendString(out, s);
      return;
    }
    escapes |= equalBytes(x, '"') | equalBytes(x, '\\');
  }
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (hardByte(b)) {
      json::AppendString(out, s);
      return;
    }
    escapes |= escapedByte(b) ? 1 : 0;
  }
  out += '"';
  if (escapes == 0) {
    out.append(p, n);
  } else {
    // `run` is the start of the part not yet written. For a"b the quote at 1 writes a and a
    // backslash and sets run to 1; the last append then writes "b, which gives a\"b.
    size_t run = 0;
    for (size_t j = 0; j < n; ++j) {
      if (escapedByte(static_cast<unsigned char>(p[j]))) {
        out.append(p + run, j - run);
        out += '\\';
        run = j;  // the byte itself follows its backslash
      }
    }
    out.append(p + run, n - run);
  }
  out += '"';
}

// writer follows json::Encode / json::EncodeIndent exactly: members and items
// separated by ",", in the indented form each on a new line indented two
// spaces per level, keys followed by ": ", and a closing bracket on its own
// line unless the container is empty.
class writer {
 public:
  // The writer appends to a string it does not own, which must outlive it. `depth` is the level at
  // which the value will sit, so a record can be encoded alone and still have the indentation it
  // needs inside its document.
  writer(std::string& out, bool indent, int depth) : out_(out), indent_(indent), depth_(depth) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }

  // key writes a member name taken from the data (a map key).
  void key(std::string_view k) {
    separate();
    appendText(out_, k);
    out_ += indent_ ? ": " : ":";
  }
  // name writes one of the documents' own member names, which are plain
  // ASCII letters and need no escaping.
  void name(std::string_view k) {
    separate();
    out_ += '"';
    out_ += k;
    out_ += indent_ ? "\": " : "\":";
  }
  // Call it before each array item, and before a raw text that already contains its key. The value
  // methods write no comma themselves.
  void item() { separate(); }

  void string(std::string_view s) { appendText(out_, s); }
  void integer(int64_t v) {
    // The longest int64_t, the smallest negative one, takes 20 characters, so to_chars has room
    // enough and its error code needs no test.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, end);
  }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void null() { out_ += "null"; }
  // Adds the text untouched, so it must have been encoded for the same form and the same depth as
  // this place.
  void raw(std::string_view text) { out_ += text; }

  // Members by kind, with the "left out when empty" rule.
  void str(std::string_view k, std::string_view v) {
    name(k);
    string(v);
  }
  void strOmit(std::string_view k, std::string_view v) {
    if (!v.empty()) str(k, v);
  }
  void num(std::string_view k, int64_t v) {
    name(k);
    integer(v);
  }
  void numOmit(std::string_view k, int64_t v) {
    if (v != 0) num(k, v);
  }
  void flagOmit(std::string_view k, bool v) {
    // False is left out altogether, so the only value written for such a member is true.
    if (v) {
      name(k);
      boolean(true);
    }
  }

  bool indent() const { return indent_; }
  int depth() const { return depth_; }

 private:
  void open(char c) {
    out_ += c;
    // The index rises before it is used, so slot 0 stays unused and the outermost container has
    // slot 1. Sixteen slots leave room for fifteen open containers.
    first_[++open_] = true;
    ++depth_;
  }
  void close(char c) {
    // The flag is read before the container is given up, and the depth drops before the line
    // break, so the closing bracket stands under the line that opened it. An empty container stays
    // on one line as {} or [].
    bool empty = first_[open_--];
    --depth_;
    if (indent_ && !empty) newline();
    out_ += c;
  }
  // Puts a comma in front of each member but the first. Indented, the object {"a":1,"b":2} at
  // depth 0 grows by a line break and "a": 1, then a comma, a line break and "b": 2.
  void separate() {
    if (open_ > 0) {
      if (!first_[open_]) out_ += ',';
      first_[open_] = false;
    }
    if (indent_) newline();
  }
  void newline() {
    out_ += '\n';
    out_.append(static_cast<size_t>(depth_) * 2, ' ');
  }

  std::string& out_;
  bool indent_;
  // Counts the levels of the whole document, while `open_` counts the containers this writer
  // opened. They differ for a cached record, which starts at depth 1 or 2 with nothing open.
  int depth_;
  // Whether each open container is still empty; the documents nest five deep.
  std::array<bool, 16> first_{};
  int open_ = 0;
};

// Must give the same members in the same order, with the same one left out, as oldToJSON for
// PreviewCounts. Each writer function below has such a counterpart above.
void writeCounts(writer& w, const PreviewCounts& c) {
  w.beginObject();
  w.numOmit("excluded", c.Excluded);
  w.num("total", c.Total);
  w.num("ready", c.Ready);
  w.num("held", c.Held);
  w.endObject();
}

void writeRow(writer& w, const PreviewRow& r) {
  w.beginObject();
  w.str("eventKey", r.EventKey);
  w.str("sourceCell", r.SourceCell);
  w.str("account", r.Account);
  w.str("service", r.Service);
  w.str("meter", r.Meter);
  w.str("period", r.Period);
  w.str("event", r.Event);
  w.str("reading", r.Reading);
  w.str("reason", r.Reason);
  w.str("reviewNote", r.ReviewNote);
  w.endObject();
}

// One of several overloads named alike, so that refresh and writeList can encode any record type
// by its argument alone.
void writeValue(writer& w, const LedgerEntry& e) {
  w.beginObject();
  w.str("eventKey", e.EventKey);
  w.str("payloadHash", e.PayloadHash);
  w.str("sourceName", e.SourceName);
  w.str("sourceCell", e.SourceCell);
  w.str("account", e.Account);
  w.str("service", e.Service);
  w.str("meter", e.Meter);
  w.str("period", e.Period);
  w.str("event", e.Event);
  w.str("reading", e.Reading);
  w.str("reason", e.Reason);
  w.str("reviewNote", e.ReviewNote);
  w.str("state", e.State.text());
  w.strOmit("holdReason", e.HoldReason);
  w.strOmit("intentId", e.IntentID);
  w.strOmit("intentWrittenAt", e.IntentWrittenAt);
  w.strOmit("verifiedReceiptId", e.VerifiedReceiptID);
  w.strOmit("committedAt", e.CommittedAt);
  w.flagOmit("reconciled", e.Reconciled);
  w.numOmit("conflictCount", e.ConflictCount);
  w.endObject();
}

void writeValue(writer& w, const PinnedRun& r) {
  w.beginObject();
  w.str("fingerprint", r.Fingerprint);
  w.str("operator", r.Operator);
  w.name("manifest");
  // An empty manifest has to be null here, while the empty event keys further down stay [], just
  // as in the Value form of a run.
  if (r.Manifest.empty()) {
    w.null();
  } else {
    w.beginArray();
    for (const PreviewRow& row : r.Manifest) {
      w.item();
      writeRow(w, row);
    }
    w.endArray();
  }
  w.str("runId", r.RunID);
  w.str("sourceName", r.SourceName);
  w.str("sourceSha256", r.SourceSHA256);
  w.num("revision", r.Revision);
  w.name("counts");
  writeCounts(w, r.Counts);
  w.str("importedAt", r.ImportedAt);
  w.name("eventKeys");
  w.beginArray();
  for (const std::string& k : r.EventKeys) {
    w.item();
    w.string(k);
  }
  w.endArray();
  w.endObject();
}

void writeValue(writer& w, const ConflictRecord& c) {
  w.beginObject();
  w.str("eventKey", c.EventKey);
  w.str("runId", c.RunID);
  w.str("sourceName", c.SourceName);
  w.str("existingHash", c.ExistingHash);
  w.str("incomingHash", c.IncomingHash);
  w.str("existingState", c.ExistingState);
  w.str("incomingValues", c.IncomingValues);
  w.str("recordedAt", c.RecordedAt);
  w.endObject();
}

void writeValue(writer& w, const ResolutionRecord& r) {
  w.beginObject();
  w.str("eventKey", r.EventKey);
  w.str("action", r.Action);
  w.str("operator", r.Operator);
  w.str("note", r.Note);
  w.strOmit("priorHold", r.PriorHold);
  w.strOmit("priorIntent", r.PriorIntent);
  w.str("recordedAt", r.RecordedAt);
  w.endObject();
}

void writeValue(writer& w, const SimulatedReceipt& r) {
  w.beginObject();
  w.str("intentId", r.IntentID);
  w.str("eventKey", r.EventKey);
  w.str("payloadHash", r.PayloadHash);
  w.str("account", r.Account);
  w.str("service", r.Service);
  w.str("meter", r.Meter);
  w.str("period", r.Period);
  w.str("event", r.Event);
  w.str("reading", r.Reading);
  w.str("reason", r.Reason);
  w.str("committedAt", r.CommittedAt);
  w.endObject();
}

// Would write [] for an empty list. writeState asks first and leaves the member out, so that does
// not occur there.
template <class T>
void writeList(writer& w, std::string_view key, const std::vector<T>& items) {
  w.name(key);
  w.beginArray();
  for (const T& item : items) {
    w.item();
    writeValue(w, item);
  }
  w.endArray();
}

void writeValue(writer& w, const std::vector<std::string>& keys) {
  if (keys.empty()) {
    w.null();  // a list never created
    return;
  }
  w.beginArray();
  for (const std::string& k : keys) {
    w.item();
    w.string(k);
  }
  w.endArray();
}

// Lets a plain text go through refresh like a record; the receipt index, which maps event keys to
// intents, is cached this way.
void writeValue(writer& w, const std::string& text) { w.string(text); }

// Cached text. A record's text is kept in both forms at the depth where it
// sits in its document (records sit at a fixed depth), for a map member
// together with its key. refresh compares each record with the copy its text
// was made from and encodes it again only when it differs.
template <class T>
void refresh(EncodeCache::Text<T>& slot, const T& v, const std::string* key, int depth) {
  // `valid` is needed because a new slot holds a default value, which may equal `v` although no
  // text was made yet. The key and the depth are not compared, so a slot must be used with the
  // same key and depth each time.
  if (slot.valid && slot.value == v) return;
  slot.value = v;
  slot.compact.clear();
  slot.indented.clear();
  // Both forms are made at once: the digest needs the compact one and the file the indented one,
  // and the state file is written from the cache without another refresh.
  for (bool indent : {false, true}) {
    std::string& out = indent ? slot.indented : slot.compact;
    // The key becomes part of the cached text, without the comma or line break in front. Those
    // depend on the place in the document and are added by item().
    if (key != nullptr) {
      appendText(out, *key);
      out += indent ? ": " : ":";
    }
    // A record at depth 2 gets its members indented by six spaces and its closing bracket by four,
    // which fits an entry inside "entries".
    writer w(out, indent, depth);
    writeValue(w, v);
  }
  slot.valid = true;
}

// refreshMembers brings the texts of a map's members up to date and lists
// them in the map's order.
template <class T>
void refreshMembers(std::map<std::string, EncodeCache::Text<T>>& texts,
                    const std::map<std::string, T>& members,
                    std::vector<const EncodeCache::Text<T>*>& current, int depth) {
  current.clear();
  current.reserve(members.size());
  auto slot = texts.begin();
  for (const auto& [key, value] : members) {
    // Both maps are sorted alike: walking them side by side finds each slot
    // without a search.
    while (slot != texts.end() && slot->first < key) ++slot;
    // With slots a and c and members b and c, the walk passes a, inserts b in front of c, and then
    // finds c. The slot of a removed member stays in `texts` but is left out of `current`, so it
    // does not reach the output.
    if (slot == texts.end() || slot->first != key)
      slot = texts.emplace_hint(slot, key, EncodeCache::Text<T>{});
    refresh(slot->second, value, &key, depth);
    // Storing the address is sound because inserting into a std::map does not move its other
    // elements.
    current.push_back(&slot->second);
    ++slot;
  }
}

// Each cached text brings its own key, so this adds just the separators and the braces around
// them.
void writeCachedMembers(writer& w, const auto& current) {
  w.beginObject();
  for (const auto* text : current) {
    w.item();
    w.raw(w.indent() ? text->indented : text->compact);
  }
  w.endObject();
}

void refreshState(const LedgerState& s, EncodeCache& c) {
  // Runs are matched by position. Slots beyond the last run are dropped, and a run that differs
  // from the one cached at its place is encoded again.
  c.runs.resize(s.Runs.size());
  // The depths must fit writeState: a run lies in an array inside the document, hence 2, and the
  // order list is a member of the document itself, hence 1. Conflicts and resolutions are not
  // cached and are encoded on every write.
  for (size_t i = 0; i < s.Runs.size(); ++i) refresh(c.runs[i], s.Runs[i], nullptr, 2);
  refresh(c.order, s.Order, nullptr, 1);
  refreshMembers(c.entries, s.Entries, c.currentEntries, 2);
}

// writeState writes the state; with a cache, from the texts of its last
// refresh.
void writeState(writer& w, const LedgerState& s, bool withDigest, const EncodeCache* cache) {
  // Picks the cached form that matches the writer; mixing the forms would put line breaks into the
  // compact text that the digest is taken over.
  auto text = [&](const auto& t) -> const std::string& {
    return w.indent() ? t.indented : t.compact;
  };
  w.beginObject();
  if (withDigest) w.strOmit("digest", s.Digest);
  w.str("storeId", s.StoreID);
  w.num("schemaVersion", s.SchemaVersion);
  w.name("runs");
  if (s.Runs.empty()) {
    w.null();  // a list never created
  } else {
    w.beginArray();
    for (size_t i = 0; i < s.Runs.size(); ++i) {
      w.item();
      if (cache != nullptr) {
        // The texts are taken by position without a look at the run itself, so the cache must have
        // been refreshed for this same state.
        w.raw(text(cache->runs[i]));
      } else {
        writeValue(w, s.Runs[i]);
      }
    }
    w.endArray();
  }
  w.name("order");
  if (cache != nullptr) {
    w.raw(text(cache->order));
  } else {
    writeValue(w, s.Order);
  }
  w.name("entries");
  if (cache != nullptr) {
    writeCachedMembers(w, cache->currentEntries);
  } else {
    w.beginObject();
    for (const auto& [key, e] : s.Entries) {
      w.key(key);
      writeValue(w, e);
    }
    w.endObject();
  }
  if (!s.Conflicts.empty()) writeList(w, "conflicts", s.Conflicts);
  if (!s.Resolutions.empty()) writeList(w, "resolutions", s.Resolutions);
  w.endObject();
}

}  // namespace

// Brings the cache up to date and then writes the compact text without the digest. `out` is
// replaced, not added to. Without a cache the records are encoded directly, and the bytes are
// meant to be the same.
void oldEncodeStateForDigest(const LedgerState& s, EncodeCache* cache, std::string& out) {
  if (cache != nullptr) refreshState(s, *cache);
  out.clear();
  writer w(out, false, 0);
  writeState(w, s, false, cache);
}

// Does not refresh the cache. With one, oldEncodeStateForDigest must have run before on a state
// with the same runs, order and entries, or old texts are written. Setting the digest in between
// is fine, because it is not cached.
void oldEncodeStateFile(const LedgerState& s, const EncodeCache* cache, std::string& out) {
  out.clear();
  writer w(out, true, 0);
  writeState(w, s, true, cache);
  // The file ends in a line break, which the text for the digest does not have.
  out += '\n';
}

void oldEncodeReceiptsFile(const ReceiptStore& r, EncodeCache* cache, std::string& out) {
  out.clear();
  writer w(out, true, 0);
  w.beginObject();
  w.str("storeId", r.StoreID);
  w.num("schemaVersion", r.SchemaVersion);
  w.name("byIntent");
  if (cache != nullptr) {
    // Unlike the state file, this function refreshes its own part of the cache, so no earlier call
    // is needed.
    refreshMembers(cache->receipts, r.ByIntent, cache->currentReceipts, 2);
    writeCachedMembers(w, cache->currentReceipts);
  } else {
    w.beginObject();
    for (const auto& [intent, receipt] : r.ByIntent) {
      w.key(intent);
      writeValue(w, receipt);
    }
    w.endObject();
  }
  w.name("byEventKey");
  if (cache != nullptr) {
    // The index has slots and a list of its own, apart from the receipts. Its members also lie at
    // depth 2, though a plain text has no inner lines that would show it.
    refreshMembers(cache->index, r.ByEventKey, cache->currentIndex, 2);
    writeCachedMembers(w, cache->currentIndex);
  } else {
    w.beginObject();
    for (const auto& [key, intent] : r.ByEventKey) {
      w.key(key);
      w.string(intent);
    }
    w.endObject();
  }
  w.endObject();
  out += '\n';
}

}  // namespace tolvo::ledger::legacy
