#include "ledger/records.h"

#include <utility>

#include "base/strings.h"
#include "base/utf8.h"

namespace tolvo::ledger {

namespace {

using json::Value;

// Stop at the first failing read; a decoding error carries the member name.
#define LEDGER_TRY(expr)                        \
  do {                                          \
    auto status_ = (expr);                      \
    if (!status_) return Fail(status_.error()); \
  } while (0)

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
  return "value";
}

Error typeError(const Value& v, std::string_view field, std::string_view want) {
  return Error(
      Str("json: cannot unmarshal ", kindName(v.kind()), " into field ", field, " of type ", want));
}

// member finds a member that must have the given kind; nullptr when it is
// missing or null (the field keeps its zero value, as for any other member).
Result<const Value*> member(const Value& obj, std::string_view key, Value::Kind want,
                            std::string_view typeName) {
  const Value* v = obj.find(key);
  if (v == nullptr || v->isNull()) return static_cast<const Value*>(nullptr);
  if (v->kind() != want) return Fail(typeError(*v, key, typeName));
  return v;
}

Status requireObject(const Value& v, std::string_view field, std::string_view typeName) {
  if (!v.isObject()) return Fail(typeError(v, field, typeName));
  return OK();
}

// A list member decoded item by item; a later decoding error stops it.
template <class T, class F>
Status readList(const Value& obj, std::string_view key, std::string_view typeName,
                std::vector<T>& out, F decodeItem) {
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

Value countsJSON(const PreviewCounts& c) { return ToJSON(c); }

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
  const Value* exact[N] = {};
  const Value* folded[N] = {};
  for (const auto& [key, v] : obj.members()) {
    bool found = false;
    for (size_t i = 0; i < N; ++i) {
      if (key == fields[i].name) {
        exact[i] = &v;
        found = true;
        break;
      }
    }
    if (found) continue;
    for (size_t i = 0; i < N; ++i) {
      if (key.size() == fields[i].name.size() && EqualFoldASCII(key, fields[i].name)) {
        folded[i] = &v;
      }
    }
  }
  for (size_t i = 0; i < N; ++i) {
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

Result<LedgerEntry> entryFromJSON(const Value& v) {
  LedgerEntry e;
  if (v.isNull()) return e;
  LEDGER_TRY(requireObject(v, "entries", "LedgerEntry"));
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
      {"state", &e.State},
      {"holdReason", &e.HoldReason},
      {"intentId", &e.IntentID},
      {"intentWrittenAt", &e.IntentWrittenAt},
      {"verifiedReceiptId", &e.VerifiedReceiptID},
      {"committedAt", &e.CommittedAt},
      {"reconciled", nullptr, nullptr, &e.Reconciled},
      {"conflictCount", nullptr, &e.ConflictCount},
  };
  LEDGER_TRY(readFields(v, fields));
  return e;
}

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

template <class T>
Value listJSON(const std::vector<T>& items) {
  Value v = Value::Array();
  for (const T& item : items) v.push(ToJSON(item));
  return v;
}

}  // namespace

const SimulatedReceipt* ReceiptStore::receipt(const std::string& intentID) const {
  auto it = ByIntent.find(intentID);
  return it == ByIntent.end() ? nullptr : &it->second;
}

Value ToJSON(const LedgerEntry& e) {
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
  v.set("state", e.State);
  v.setOmitEmpty("holdReason", e.HoldReason);
  v.setOmitEmpty("intentId", e.IntentID);
  v.setOmitEmpty("intentWrittenAt", e.IntentWrittenAt);
  v.setOmitEmpty("verifiedReceiptId", e.VerifiedReceiptID);
  v.setOmitEmpty("committedAt", e.CommittedAt);
  v.setOmitEmpty("reconciled", e.Reconciled);
  v.setOmitEmpty("conflictCount", e.ConflictCount);
  return v;
}

Value ToJSON(const PinnedRun& r) {
  Value v = Value::Object();
  v.set("fingerprint", r.Fingerprint);
  v.set("operator", r.Operator);
  v.set("manifest", RowsToJSON(r.Manifest));
  v.set("runId", r.RunID);
  v.set("sourceName", r.SourceName);
  v.set("sourceSha256", r.SourceSHA256);
  v.set("revision", r.Revision);
  v.set("counts", countsJSON(r.Counts));
  v.set("importedAt", r.ImportedAt);
  v.set("eventKeys", Value::Strings(r.EventKeys));
  return v;
}

Value ToJSON(const ConflictRecord& c) {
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

Value ToJSON(const ResolutionRecord& r) {
  Value v = Value::Object();
  v.set("eventKey", r.EventKey);
  v.set("action", r.Action);
  v.set("operator", r.Operator);
  v.set("note", r.Note);
  v.setOmitEmpty("priorHold", r.PriorHold);
  v.setOmitEmpty("priorIntent", r.PriorIntent);
  v.set("recordedAt", r.RecordedAt);
  return v;
}

namespace {

Value stateJSON(const LedgerState& s, bool withDigest) {
  Value v = Value::Object();
  if (withDigest) v.setOmitEmpty("digest", s.Digest);
  v.set("storeId", s.StoreID);
  v.set("schemaVersion", s.SchemaVersion);
  // A store without runs or keys has never had a list created: null.
  v.set("runs", s.Runs.empty() ? Value() : listJSON(s.Runs));
  v.set("order", s.Order.empty() ? Value() : Value::Strings(s.Order));
  Value entries = Value::Object();
  for (const auto& [key, entry] : s.Entries) entries.set(key, ToJSON(entry));
  v.set("entries", std::move(entries));
  v.setOmitEmpty("conflicts", listJSON(s.Conflicts));
  v.setOmitEmpty("resolutions", listJSON(s.Resolutions));
  return v;
}

}  // namespace

Value ToJSON(const LedgerState& s) { return stateJSON(s, true); }
Value ToJSONWithoutDigest(const LedgerState& s) { return stateJSON(s, false); }

Value ToJSON(const SimulatedReceipt& r) {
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

Value ToJSON(const ReceiptStore& r) {
  Value v = Value::Object();
  v.set("storeId", r.StoreID);
  v.set("schemaVersion", r.SchemaVersion);
  Value byIntent = Value::Object();
  for (const auto& [intent, receipt] : r.ByIntent) byIntent.set(intent, ToJSON(receipt));
  v.set("byIntent", std::move(byIntent));
  Value byEventKey = Value::Object();
  for (const auto& [key, intent] : r.ByEventKey) byEventKey.set(key, intent);
  v.set("byEventKey", std::move(byEventKey));
  return v;
}

Result<LedgerState> StateFromJSON(const Value& v) {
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

Result<DecodedReceipts> ReceiptsFromJSON(const Value& v) {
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

}  // namespace tolvo::ledger
