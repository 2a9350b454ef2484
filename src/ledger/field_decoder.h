// Decoding records through their field tables (internal).
//
// One decoder for every ledger record, over any parsed JSON that offers the
// small node interface below: base's json::Value, or the parser's own
// document, which the store reads straight into records without building a
// json::Value tree first.
//
// The rules are the documents' reading rules: a member is matched by its
// exact name, else by its name in any ASCII letter case; among repeats the
// last one wins (an exact match always beats a case-folded one); unknown
// members are ignored; null leaves a field empty; integers must be integers
// in range. Members are checked in the order of the table, so the first
// error reported is that of the earliest field, whatever the document order.
//
// A node N offers: kind() (json::Value::Kind), text(), integer(), boolean(),
// eachItem(f) and eachMember(f) calling f(value) or f(key, value) and
// stopping when f returns false, and deep(), which tells whether anything
// at or below the node lies deeper than the parser accepts (always false for
// a json::Value, whose parser refused such documents already).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "ledger/fields.h"

namespace tolvo::ledger::schema {

using Kind = json::Value::Kind;

inline const char* kindName(Kind k) {
  switch (k) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return "bool";
    case Kind::Int:
    case Kind::Float:
      return "number";
    case Kind::String:
      return "string";
    case Kind::Array:
      return "array";
    case Kind::Object:
      return "object";
  }
  return "value";
}

// typeError: a value of the wrong kind for a field.
inline Error typeError(Kind k, std::string_view field, std::string_view type) {
  return Error(
      Str("json: cannot unmarshal ", kindName(k), " into field ", field, " of type ", type));
}

// shapeError: a value of the wrong kind where a record or list was expected,
// in the dialect of its document.
inline Error shapeError(Kind k, const Field& f, bool item) {
  const std::string_view type = item ? f.shape.item : f.shape.type;
  if (f.shape.preview) {
    const char* kind = k == Kind::Array ? "array" : k == Kind::String ? "string" : "value";
    return Error(Str("json: cannot unmarshal ", kind, " into ", type));
  }
  return typeError(k, f.name, type);
}

inline Error rangeError(std::string_view field) {
  return Error(Str("json: number is not an integer in range for field ", field));
}

// The member names of a record's table, in order.
template <Record R>
const std::vector<std::string_view>& namesOf() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> n;
    R r{};
    fields(r, [&](const Field& f, auto&) { n.push_back(f.name); });
    return n;
  }();
  return names;
}

// The most members any table has.
inline constexpr size_t kMaxFields = 24;

// Decoder reads records from nodes of type N. Map members that a table
// drops when null are reported in `dropped`, and every list or map member
// that was present (not null) in `present`, both by field name.
template <class N>
class Decoder {
 public:
  std::map<std::string_view, std::set<std::string>> dropped;
  std::set<std::string_view> present;

  // document decodes a whole document: null gives the record as it is, a
  // value of another kind than an object is refused with the document's own
  // message.
  template <Record R>
  Status document(const N& v, R& out) {
    if (v.kind() == Kind::Null) return OK();
    if (v.kind() != Kind::Object) return Fail(shapeError(v.kind(), documentField<R>(), false));
    return record(v, out);
  }

  // record decodes the members of an object node into `out`.
  template <Record R>
  Status record(const N& obj, R& out) {
    const std::vector<std::string_view>& names = namesOf<R>();
    // Only slots marked in `seen` are ever read, so they start unset.
    slots exact, folded;
    std::array<uint8_t, kMaxFields> seen{};  // bit 0: exact match, bit 1: folded match
    Status skipped = OK();
    size_t next = 0;  // documents are written in table order: try that field first
    obj.eachMember([&](std::string_view key, const N& v) {
      size_t i = names.size();
      bool isExact = false;
      if (next < names.size() && names[next] == key) {
        i = next;
        isExact = true;
      } else {
        for (size_t j = 0; j < names.size(); ++j) {
          if (names[j] == key) {
            i = j;
            isExact = true;
            break;
          }
        }
        if (!isExact) {
          for (size_t j = 0; j < names.size(); ++j) {
            if (EqualFoldASCII(key, names[j])) i = j;
          }
        }
      }
      if (i == names.size()) {
        // Unknown: never decoded, but it must still be a document the parser
        // accepts in full.
        if (v.deep()) skipped = Fail("json: document nested too deeply");
        return bool(skipped);
      }
      const uint8_t bit = isExact ? 1 : 2;
      slots& slot = isExact ? exact : folded;
      if ((seen[i] & bit) != 0 && slot[i].deep()) {
        skipped = Fail("json: document nested too deeply");
        return false;
      }
      slot.set(i, v);
      seen[i] |= bit;
      if (isExact) next = i + 1;
      return true;
    });
    if (!skipped) return skipped;
    size_t i = 0;
    Status st = OK();
    fields(out, [&](const Field& f, auto& member) {
      const size_t k = i++;
      if (!st) return;
      if ((seen[k] & 3) == 3 && folded[k].deep()) {
        st = Fail("json: document nested too deeply");
        return;
      }
      const N* v = (seen[k] & 1) != 0 ? &exact[k] : (seen[k] & 2) != 0 ? &folded[k] : nullptr;
      if (v == nullptr || v->kind() == Kind::Null) return;
      st = value(*v, f, member);
    });
    return st;
  }

  // member decodes one member's value into its field; null leaves it as it is.
  // slots holds one node per field of a record, constructed only when set:
  // a record is decoded for every entry, and most fields are never repeated.
  class slots {
   public:
    static_assert(std::is_trivially_copyable_v<N> && std::is_trivially_destructible_v<N>);
    void set(size_t i, const N& v) { ::new (static_cast<void*>(&bytes_[i * sizeof(N)])) N(v); }
    const N& operator[](size_t i) const {
      return *std::launder(reinterpret_cast<const N*>(&bytes_[i * sizeof(N)]));
    }

   private:
    alignas(N) unsigned char bytes_[kMaxFields * sizeof(N)];
  };

  template <class T>
  Status member(const N& v, const Field& f, T& out) {
    if (v.kind() == Kind::Null) return OK();
    return value(v, f, out);
  }

  Status value(const N& v, const Field& f, std::string& out) {
    if (v.kind() != Kind::String) return Fail(typeError(v.kind(), f.name, "string"));
    out.assign(v.text());
    return OK();
  }

  Status value(const N& v, const Field& f, EntryState& out) {
    if (v.kind() != Kind::String) return Fail(typeError(v.kind(), f.name, "string"));
    out = EntryState::FromText(v.text());
    return OK();
  }

  Status value(const N& v, const Field& f, int64_t& out) {
    if (v.kind() == Kind::Int) {
      out = v.integer();
      return OK();
    }
    if (v.kind() == Kind::Float) return Fail(rangeError(f.name));
    return Fail(typeError(v.kind(), f.name, "int64"));
  }

  Status value(const N& v, const Field& f, int& out) {
    int64_t wide = out;
    if (Status st = value(v, f, wide); !st) return st;
    if (wide < INT32_MIN || wide > INT32_MAX) return Fail(rangeError(f.name));
    out = static_cast<int>(wide);
    return OK();
  }

  Status value(const N& v, const Field& f, bool& out) {
    if (v.kind() != Kind::Bool) return Fail(typeError(v.kind(), f.name, "bool"));
    out = v.boolean();
    return OK();
  }

  Status value(const N& v, const Field& f, std::vector<std::string>& out) {
    if (v.kind() != Kind::Array) return Fail(typeError(v.kind(), f.name, "[]string"));
    present.insert(f.name);
    std::vector<std::string> items;
    Status st = OK();
    v.eachItem([&](const N& item) {
      // A null item is an empty text, as null leaves any field empty.
      if (item.kind() == Kind::Null) {
        items.emplace_back();
      } else if (item.kind() == Kind::String) {
        items.emplace_back(item.text());
      } else {
        st = Fail(typeError(item.kind(), f.name, "string"));
      }
      return bool(st);
    });
    if (!st) return st;
    out = std::move(items);
    return OK();
  }

  template <Record R>
  Status value(const N& v, const Field& f, std::vector<R>& out) {
    if (v.kind() != Kind::Array) return Fail(shapeError(v.kind(), f, false));
    present.insert(f.name);
    std::vector<R> items;
    Status st = OK();
    v.eachItem([&](const N& item) {
      R& r = items.emplace_back();
      if (item.kind() == Kind::Null) return true;
      if (item.kind() != Kind::Object) {
        st = Fail(shapeError(item.kind(), f, true));
      } else {
        st = record(item, r);
      }
      return bool(st);
    });
    if (!st) return st;
    out = std::move(items);
    return OK();
  }

  template <Record R>
  Status value(const N& v, const Field& f, R& out) {
    if (v.kind() != Kind::Object) return Fail(shapeError(v.kind(), f, false));
    return record(v, out);
  }

  template <Record R>
  Status value(const N& v, const Field& f, std::map<std::string, R>& out) {
    if (v.kind() != Kind::Object) return Fail(shapeError(v.kind(), f, false));
    present.insert(f.name);
    Status st = OK();
    v.eachMember([&](std::string_view key, const N& item) {
      if (item.kind() == Kind::Null) {
        if (f.dropNullMember) {
          out.erase(std::string(key));
          dropped[f.name].emplace(key);
        } else {
          out.insert_or_assign(out.end(), std::string(key), R{});
        }
        return true;
      }
      if (item.kind() != Kind::Object) {
        st = Fail(shapeError(item.kind(), f, true));
        return false;
      }
      // A repeated key: the last wins, from a fresh record. The documents
      // are written sorted by key, so the end is where each member goes; it
      // is decoded where it stays (a failure drops the whole map anyway).
      auto at = out.insert_or_assign(out.end(), std::string(key), R{});
      st = record(item, at->second);
      if (!st) return false;
      if (f.dropNullMember) {
        if (auto d = dropped.find(f.name); d != dropped.end()) d->second.erase(std::string(key));
      }
      return true;
    });
    return st;
  }

  Status value(const N& v, const Field& f, std::map<std::string, std::string>& out) {
    if (v.kind() != Kind::Object) return Fail(shapeError(v.kind(), f, false));
    present.insert(f.name);
    Status st = OK();
    v.eachMember([&](std::string_view key, const N& item) {
      std::string text;
      if (item.kind() == Kind::String) {
        text.assign(item.text());
      } else if (item.kind() != Kind::Null) {
        st = Fail(typeError(item.kind(), f.name, "string"));
        return false;
      }
      out.insert_or_assign(out.end(), std::string(key), std::move(text));
      return true;
    });
    return st;
  }
};

// ValueNode is a json::Value seen as a node.
struct ValueNode {
  const json::Value* v = nullptr;

  Kind kind() const { return v->kind(); }
  std::string_view text() const { return v->string(); }
  int64_t integer() const { return v->integer(); }
  bool boolean() const { return v->boolean(); }
  bool deep() const { return false; }
  template <class F>
  void eachItem(F&& f) const {
    for (const json::Value& item : v->items()) {
      if (!f(ValueNode{&item})) return;
    }
  }
  template <class F>
  void eachMember(F&& f) const {
    for (const auto& [key, item] : v->members()) {
      if (!f(std::string_view(key), ValueNode{&item})) return;
    }
  }
};

}  // namespace tolvo::ledger::schema
