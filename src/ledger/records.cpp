// The records' JSON form, through their field tables (fields.h).
#include "ledger/records.h"

#include "ledger/field_encoder.h"

namespace tolvo::ledger {

// The pointer refers into ByIntent, so it must not be used after that receipt is erased or the
// store is destroyed.
const SimulatedReceipt* ReceiptStore::receipt(const std::string& intentID) const {
  auto it = ByIntent.find(intentID);
  return it == ByIntent.end() ? nullptr : &it->second;
}

json::Value ToJSON(const LedgerEntry& e) { return schema::toValue(e); }
json::Value ToJSON(const PinnedRun& r) { return schema::toValue(r); }
json::Value ToJSON(const ConflictRecord& c) { return schema::toValue(c); }
json::Value ToJSON(const ResolutionRecord& r) { return schema::toValue(r); }
json::Value ToJSON(const LedgerState& s) { return schema::toValue(s); }
// The true flag drops the digest member: a digest cannot cover its own value, so the text to hash
// must not contain it.
json::Value ToJSONWithoutDigest(const LedgerState& s) { return schema::toValue(s, true); }
json::Value ToJSON(const SimulatedReceipt& r) { return schema::toValue(r); }
json::Value ToJSON(const ReceiptStore& r) { return schema::toValue(r); }

}  // namespace tolvo::ledger
