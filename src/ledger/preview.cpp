// The preview document as JSON, through its field tables (fields.h); the
// decoders are in decode.cpp.
#include "ledger/preview.h"

#include "ledger/field_encoder.h"

namespace tolvo::ledger {

json::Value ToJSON(const PreviewSource& s) { return schema::toValue(s); }
json::Value ToJSON(const PreviewCounts& c) { return schema::toValue(c); }
json::Value ToJSON(const PreviewRow& r) { return schema::toValue(r); }
json::Value ToJSON(const Preview& p) { return schema::toValue(p); }

json::Value RowsToJSON(const std::vector<PreviewRow>& rows) {
  if (rows.empty()) return json::Value();
  return schema::valueOf(rows);
}

}  // namespace tolvo::ledger
