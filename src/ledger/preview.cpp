// The preview document as JSON.
#include "ledger/preview.h"

#include "base/strings.h"

namespace tolvo::ledger {
namespace {

Error notObject(const json::Value& v, std::string_view what) {
  const char* kind = v.isArray() ? "array" : v.isString() ? "string" : "value";
  return Error(Str("json: cannot unmarshal ", kind, " into ", what));
}

}  // namespace

json::Value ToJSON(const PreviewSource& s) {
  json::Value v = json::Value::Object();
  v.set("name", s.Name);
  v.set("sha256", s.SHA256);
  return v;
}

json::Value ToJSON(const PreviewCounts& c) {
  json::Value v = json::Value::Object();
  v.setOmitEmpty("excluded", c.Excluded);
  v.set("total", c.Total);
  v.set("ready", c.Ready);
  v.set("held", c.Held);
  return v;
}

json::Value ToJSON(const PreviewRow& r) {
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

json::Value RowsToJSON(const std::vector<PreviewRow>& rows) {
  if (rows.empty()) return json::Value();
  json::Value list = json::Value::Array();
  for (const auto& r : rows) list.push(ToJSON(r));
  return list;
}

json::Value ToJSON(const Preview& p) {
  json::Value v = json::Value::Object();
  v.setOmitEmpty("operator", p.Operator);
  v.setOmitEmpty("lane", p.Lane);
  v.set("mode", p.Mode);
  v.set("source", ToJSON(p.Source));
  v.set("revision", p.Revision);
  v.set("counts", ToJSON(p.Counts));
  v.set("rows", RowsToJSON(p.Rows));
  return v;
}

Result<PreviewRow> PreviewRowFromJSON(const json::Value& v) {
  PreviewRow r;
  if (v.isNull()) return r;
  if (!v.isObject()) return Fail(notObject(v, "preview row"));
  struct Field {
    std::string_view key;
    std::string PreviewRow::*member;
  };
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

Result<std::vector<PreviewRow>> RowsFromJSON(const json::Value& v) {
  std::vector<PreviewRow> rows;
  if (v.isNull()) return rows;
  if (!v.isArray()) return Fail(notObject(v, "preview rows"));
  rows.reserve(v.items().size());
  for (const auto& item : v.items()) {
    auto row = PreviewRowFromJSON(item);
    if (!row) return Fail(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

Result<Preview> PreviewFromJSON(const json::Value& v) {
  Preview p;
  if (v.isNull()) return p;
  if (!v.isObject()) return Fail(notObject(v, "preview"));
  for (auto [key, field] : {std::pair<std::string_view, std::string*>{"operator", &p.Operator},
                            {"lane", &p.Lane},
                            {"mode", &p.Mode}}) {
    if (Status st = json::Read(v, key, *field); !st) return Fail(st.error());
  }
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
  if (const json::Value* rows = v.find("rows"); rows != nullptr) {
    auto decoded = RowsFromJSON(*rows);
    if (!decoded) return Fail(decoded.error());
    p.Rows = std::move(*decoded);
  }
  return p;
}

Result<Preview> ParsePreview(std::string_view text) {
  auto v = json::Parse(text);
  if (!v) return Fail(v.error());
  return PreviewFromJSON(*v);
}

}  // namespace tolvo::ledger
