// The one JSON encoder, and JSON reading.
//
// Records are written through Value, which keeps members in the order they
// were added (declaration order). Output is byte-exact: the file formats and
// the digests depend on it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tolvo::json {

class Value {
 public:
  enum class Kind { Null, Bool, Int, Float, String, Array, Object };
  using Members = std::vector<std::pair<std::string, Value>>;
  using Items = std::vector<Value>;

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool b) : kind_(Kind::Bool), int_(b ? 1 : 0) {}
  Value(int v) : kind_(Kind::Int), int_(v) {}
  Value(long v) : kind_(Kind::Int), int_(v) {}
  Value(long long v) : kind_(Kind::Int), int_(v) {}
  Value(unsigned v) : kind_(Kind::Int), int_(v) {}
  Value(unsigned long v) : kind_(Kind::Int), int_(static_cast<int64_t>(v)) {}
  Value(unsigned long long v) : kind_(Kind::Int), int_(static_cast<int64_t>(v)) {}
  Value(double v) : kind_(Kind::Float), float_(v) {}
  Value(std::string s) : kind_(Kind::String), str_(std::move(s)) {}
  Value(std::string_view s) : kind_(Kind::String), str_(s) {}
  Value(const char* s) : kind_(Kind::String), str_(s) {}

  static Value Object() {
    Value v;
    v.kind_ = Kind::Object;
    return v;
  }
  static Value Array() {
    Value v;
    v.kind_ = Kind::Array;
    return v;
  }
  // A list of texts; an empty vector gives an empty array (not null).
  static Value Strings(const std::vector<std::string>& items);
  // A map written with its members sorted by key bytes.
  static Value Map(const std::map<std::string, Value>& members);

  Kind kind() const { return kind_; }
  bool isNull() const { return kind_ == Kind::Null; }
  bool isObject() const { return kind_ == Kind::Object; }
  bool isArray() const { return kind_ == Kind::Array; }
  bool isString() const { return kind_ == Kind::String; }

  // Object building: appends a member, in order.
  Value& set(std::string key, Value v);
  // The usual "left out when empty" rule: skip empty text, 0, false, an empty list.
  Value& setOmitEmpty(std::string key, Value v);
  // Array building.
  Value& push(Value v);

  // Reading.
  bool boolean() const { return int_ != 0; }
  int64_t integer() const { return int_; }
  double number() const { return float_; }
  const std::string& string() const { return str_; }
  const Items& items() const { return items_; }
  const Members& members() const { return members_; }
  // Find looks a member up by exact name first, else without regard to ASCII
  // case; among repeated members the last one wins. nullptr when absent.
  const Value* find(std::string_view key) const;
  // Empty means: null, empty text, 0, false, or an empty array or object.
  bool empty() const;

 private:
  Kind kind_ = Kind::Null;
  int64_t int_ = 0;
  double float_ = 0;
  std::string str_;
  Items items_;
  Members members_;
};

// Compact form.
std::string Encode(const Value& v);
// Two-space indented form with a final line feed.
std::string EncodeIndent(const Value& v);
// AppendString writes one JSON string: `"` and `\` escaped, \b \t \n \f \r,
// other controls as \u00hh, <>& as \u003c \u003e \u0026, U+2028 and U+2029
// escaped, invalid UTF-8 replaced by U+FFFD, everything else unchanged.
void AppendString(std::string& out, std::string_view s);
// StringArray is the compact JSON text of a list of texts (identities).
std::string StringArray(std::initializer_list<std::string_view> items);

// Parse reads one JSON document (nothing but white space around it).
Result<Value> Parse(std::string_view text);

// Field readers over a decoded object. A missing member or JSON null leaves
// the field as it was (a null item of a list of texts is an empty text); a
// value of another type is an error naming the field.
Status Read(const Value& obj, std::string_view key, std::string& out);
Status Read(const Value& obj, std::string_view key, int64_t& out);
Status Read(const Value& obj, std::string_view key, int& out);
Status Read(const Value& obj, std::string_view key, bool& out);
Status Read(const Value& obj, std::string_view key, std::vector<std::string>& out);
// Integer conversion of one value: an error unless an integer in range.
Result<int64_t> AsInt(const Value& v, std::string_view field);
Result<std::string> AsString(const Value& v, std::string_view field);

}  // namespace tolvo::json
