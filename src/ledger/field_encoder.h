// The canonical encoder: a record as a json::Value, through its field table
// (internal). json::Encode of the result is the documents' text; the fast
// writer (encode.cpp) produces the same bytes without the tree.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "base/json.h"
#include "ledger/fields.h"

namespace tolvo::ledger::schema {

// isEmpty: the "left out when empty" test of each member type.
inline bool isEmpty(const std::string& s) { return s.empty(); }
inline bool isEmpty(const EntryState& s) { return s.text().empty(); }
inline bool isEmpty(int64_t v) { return v == 0; }
inline bool isEmpty(int v) { return v == 0; }
inline bool isEmpty(bool v) { return !v; }
template <class T>
bool isEmpty(const std::vector<T>& v) {
  return v.empty();
}
template <class K, class T>
bool isEmpty(const std::map<K, T>& m) {
  return m.empty();
}
template <Record R>
bool isEmpty(const R&) {
  return false;  // a nested record is always written
}

template <Record R>
json::Value toValue(const R& r, bool digestForm = false);

inline json::Value valueOf(const std::string& s) { return json::Value(s); }
inline json::Value valueOf(const EntryState& s) { return json::Value(s.text()); }
inline json::Value valueOf(int64_t v) { return json::Value(static_cast<long long>(v)); }
inline json::Value valueOf(int v) { return json::Value(v); }
inline json::Value valueOf(bool v) { return json::Value(v); }
inline json::Value valueOf(const std::vector<std::string>& v) { return json::Value::Strings(v); }
template <Record R>
json::Value valueOf(const R& r) {
  return toValue(r);
}
template <Record R>
json::Value valueOf(const std::vector<R>& items) {
  json::Value v = json::Value::Array();
  for (const R& item : items) v.push(toValue(item));
  return v;
}
template <class T>
json::Value valueOf(const std::map<std::string, T>& members) {
  json::Value v = json::Value::Object();
  for (const auto& [key, member] : members) v.set(key, valueOf(member));
  return v;
}

// toValue writes the members in table order; the digest form leaves out the
// members the digest does not cover.
template <Record R>
json::Value toValue(const R& r, bool digestForm) {
  json::Value v = json::Value::Object();
  fields(r, [&](const Field& f, const auto& member) {
    if (digestForm && f.undigested) return;
    if (isEmpty(member)) {
      if (f.empty == Empty::Omitted) return;
      if (f.empty == Empty::Null) {
        v.set(std::string(f.name), json::Value());
        return;
      }
    }
    v.set(std::string(f.name), valueOf(member));
  });
  return v;
}

}  // namespace tolvo::ledger::schema
