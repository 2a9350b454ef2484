/*
 * Converts between JSON text and a Value tree. Parse lets simdjson check the text and then copies
 * its document into Values; Encode and EncodeIndent walk a tree back into text through one
 * recursive writer. The Read overloads sit on top, pulling typed fields out of an object by way of
 * find and reporting mismatches by field name. Members are kept as a list in insertion order,
 * which decides both the output order and which duplicate wins.
 */
#include "base/json.h"

#include <simdjson.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>

#include "base/json_plain.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace tolvo::json {

Value Value::Strings(const std::vector<std::string>& items) {
  Value v = Array();
  v.items_.reserve(items.size());
  for (const auto& s : items) v.items_.emplace_back(s);
  return v;
}

// std::map iterates in key order, so equal maps encode to the same bytes.
Value Value::Map(const std::map<std::string, Value>& members) {
  Value v = Object();
  v.members_.reserve(members.size());
  for (const auto& [k, m] : members) v.members_.emplace_back(k, m);
  return v;
}

// Appends without looking for the key: setting it twice keeps both members, both are encoded, and
// find returns the later one.
Value& Value::set(std::string key, Value v) {
  members_.emplace_back(std::move(key), std::move(v));
  return *this;
}

// Drops null, false, 0, empty texts and empty containers. Read leaves its target alone for a
// missing key, so such a value survives a round trip only if the reader's target starts out with
// it.
Value& Value::setOmitEmpty(std::string key, Value v) {
  if (!v.empty()) members_.emplace_back(std::move(key), std::move(v));
  return *this;
}

Value& Value::push(Value v) {
  items_.push_back(std::move(v));
  return *this;
}

bool Value::empty() const {
  switch (kind_) {
    case Kind::Null:
      return true;
    case Kind::Bool:
    // Bool and Int share `int_`, so false counts as empty just as 0 does.
    case Kind::Int:
      return int_ == 0;
    case Kind::Float:
      return float_ == 0;
    case Kind::String:
      return str_.empty();
    case Kind::Array:
      return items_.empty();
    case Kind::Object:
      return members_.empty();
  }
  return true;
}

// An exact key beats one that differs only in letter case, and among equals the last wins, so the
// loop has to run to the end. With members "ID": 1 and "Id": 2, "ID" finds 1 and "id" finds 2. The
// pointer refers into the member list, so adding a member may invalidate it.
const Value* Value::find(std::string_view key) const {
  const Value* exact = nullptr;
  const Value* folded = nullptr;
  for (const auto& [k, v] : members_) {
    if (k == key) {
      exact = &v;
    } else if (EqualFoldASCII(k, key)) {
      folded = &v;
    }
  }
  return exact != nullptr ? exact : folded;
}

// --- encoding -------------------------------------------------------------

namespace {

// within tells a text that lies in the buffer it is appended to: growing the
// buffer would move it, so only the appends that allow for that may copy it.
bool within(std::string_view s, const std::string& out) {
  // std::less gives a total order even for pointers into unrelated buffers, where a plain < is
  // unspecified. The range covers the whole capacity and the terminator, not just the bytes in
  // use.
  const std::less<const char*> before;
  return !before(s.data(), out.data()) && before(s.data(), out.data() + out.capacity() + 1);
}

}  // namespace

void AppendString(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Most texts need no escape at all: find the first byte that may, and copy
  // everything before it in one piece.
  size_t i = PlainRun(s.data(), s.size());
  if (i == s.size() && !within(s, out)) {
    // The usual case, with the room made in one step: the quotes are written
    // with it and the text copied between them.
    const size_t at = out.size();
    // Fills the full length with quotes, then overwrites the middle: for ab, four quotes are
    // appended and the inner two become a and b.
    out.append(s.size() + 2, '"');
    if (!s.empty()) std::memcpy(out.data() + at + 1, s.data(), s.size());
    return;
  }
  out += '"';
  if (i == s.size()) {
    out.append(s);
    out += '"';
    return;
  }
  // Bytes from `run` up to `i` are accepted but not yet copied. Each branch that replaces
  // something must first flush them and then set `run` past the replaced input, or text would be
  // lost or written twice.
  size_t run = 0;  // start of the pending unescaped run
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x80) {
      Rune r = DecodeRune(s, i);
      // Size 1 marks a byte that does not decode; a U+FFFD really present in the text takes three
      // bytes and is kept as it is. Each bad byte gets its own U+FFFD, so the output stays valid
      // UTF-8.
      if (r.value == kRuneError && r.size == 1) {
        out.append(s.substr(run, i - run));
        out += "\xEF\xBF\xBD";
        i += 1;
        run = i;
        continue;
      }
      // JSON permits these two separators raw, but older JavaScript treats them as line ends
      // inside a string literal.
      if (r.value == 0x2028 || r.value == 0x2029) {
        out.append(s.substr(run, i - run));
        out += r.value == 0x2028 ? "\\u2028" : "\\u2029";
        i += r.size;
        run = i;
        continue;
      }
      i += r.size;
      continue;
    }
    if (IsPlainByte(b)) {
      // PlainRun has to return at least 1 wherever IsPlainByte holds, or this loop would stop
      // advancing.
      i += PlainRun(s.data() + i, s.size() - i);
      continue;
    }
    out.append(s.substr(run, i - run));
    switch (b) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
    ++i;
    run = i;
  }
  out.append(s.substr(run));
  out += '"';
}

std::string StringArray(std::initializer_list<std::string_view> items) {
  std::string out = "[";
  bool first = true;
  for (std::string_view s : items) {
    if (!first) out += ',';
    first = false;
    AppendString(out, s);
  }
  out += ']';
  return out;
}

namespace {

// appendFloat writes the shortest text that reads back as the same number:
// plain decimals, and exponent form below 1e-6 or from 1e21 on, with the
// exponent's leading zero dropped ("1e-7"), as JSON encoders commonly do.
void appendFloat(std::string& out, double d) {
  // JSON has no notation for infinities or NaN.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  const double abs = std::fabs(d);
  // Zero is excluded so that it prints as a plain 0. Whole numbers print without a point as well:
  // 5.0 is written as 5, which Parse reads back as an Int.
  const bool exponent = abs != 0 && (abs < 1e-6 || abs >= 1e21);
  char buf[400];  // fixed notation of the largest double below 1e21 fits easily
  auto [end, ec] =
      std::to_chars(buf, buf + sizeof buf, d,
                    exponent ? std::chars_format::scientific : std::chars_format::fixed);
  std::string_view text(buf, ec == std::errc() ? static_cast<size_t>(end - buf) : 0);
  const size_t n = text.size();
  // to_chars pads the exponent to two digits: 1e-07 has its e four places from the end and a 0
  // before the last digit, so it becomes 1e-7. 1e-10 has a 1 in that place and stays, as does
  // 1e+21, which has a plus sign.
  if (exponent && n >= 4 && text[n - 4] == 'e' && text[n - 3] == '-' && text[n - 2] == '0') {
    out.append(text.substr(0, n - 2));
    out += text[n - 1];
    return;
  }
  out.append(text);
}

void newline(std::string& out, int depth) {
  out += '\n';
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

// `depth` is the level of the bracket being written: items are indented one level deeper and the
// closing bracket returns to `depth`. Empty containers skip both line breaks and stay [] or {}.
void encode(std::string& out, const Value& v, bool indent, int depth) {
  switch (v.kind()) {
    case Value::Kind::Null:
      out += "null";
      return;
    case Value::Kind::Bool:
      out += v.boolean() ? "true" : "false";
      return;
    case Value::Kind::Int:
      detail::strAppend(out, static_cast<long long>(v.integer()));
      return;
    case Value::Kind::Float:
      appendFloat(out, v.number());
      return;
    case Value::Kind::String:
      AppendString(out, v.string());
      return;
    case Value::Kind::Array: {
      out += '[';
      bool first = true;
      for (const auto& item : v.items()) {
        if (!first) out += ',';
        first = false;
        if (indent) newline(out, depth + 1);
        encode(out, item, indent, depth + 1);
      }
      if (indent && !v.items().empty()) newline(out, depth);
      out += ']';
      return;
    }
    case Value::Kind::Object: {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : v.members()) {
        if (!first) out += ',';
        first = false;
        if (indent) newline(out, depth + 1);
        AppendString(out, key);
        out += indent ? ": " : ":";
        encode(out, member, indent, depth + 1);
      }
      if (indent && !v.members().empty()) newline(out, depth);
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string Encode(const Value& v) {
  std::string out;
  encode(out, v, false, 0);
  return out;
}

std::string EncodeIndent(const Value& v) {
  std::string out;
  encode(out, v, true, 0);
  out += '\n';
  return out;
}

// --- decoding -------------------------------------------------------------

namespace {

// The root has depth 0 and each array or object adds 1. The first failure below abandons the whole
// document, so a partial tree never reaches the caller.
Result<Value> convert(simdjson::dom::element e, int depth) {
  // Documents nested this deep are not ours; refusing keeps recursion bounded.
  if (depth > 256) return Fail("json: document nested too deeply");
  switch (e.type()) {
    case simdjson::dom::element_type::NULL_VALUE:
      return Value();
    case simdjson::dom::element_type::BOOL:
      // value_unsafe skips the type check, which is sound only because the switch has just
      // established the type; each case must ask for its own type.
      return Value(bool(e.get_bool().value_unsafe()));
    case simdjson::dom::element_type::INT64:
      return Value(static_cast<long long>(e.get_int64().value_unsafe()));
    // 9223372036854775807 still arrives as INT64; 9223372036854775808 is the first number to land
    // here.
    case simdjson::dom::element_type::UINT64:
      // Beyond int64: kept as a float so integer fields refuse it.
      return Value(static_cast<double>(e.get_uint64().value_unsafe()));
    case simdjson::dom::element_type::DOUBLE:
      return Value(e.get_double().value_unsafe());
    case simdjson::dom::element_type::STRING:
      return Value(std::string_view(e.get_string().value_unsafe()));
    case simdjson::dom::element_type::ARRAY: {
      simdjson::dom::array arr;
      if (e.get(arr) != simdjson::SUCCESS) return Fail("json: invalid document");
      Value out = Value::Array();
      for (simdjson::dom::element item : arr) {
        auto v = convert(item, depth + 1);
        if (!v) return Fail(v.error());
        out.push(std::move(*v));
      }
      return out;
    }
    case simdjson::dom::element_type::OBJECT: {
      simdjson::dom::object obj;
      if (e.get(obj) != simdjson::SUCCESS) return Fail("json: invalid document");
      Value out = Value::Object();
      for (simdjson::dom::key_value_pair field : obj) {
        auto v = convert(field.value, depth + 1);
        if (!v) return Fail(v.error());
        // Duplicate keys are all kept in document order, leaving the choice to find.
        out.set(std::string(field.key), std::move(*v));
      }
      return out;
    }
  }
  return Value();
}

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

}  // namespace

Result<Value> Parse(std::string_view text) {
  simdjson::dom::parser parser;
  // simdjson may read a little past the end of its input, so the text is copied into a buffer with
  // the spare bytes it needs.
  simdjson::padded_string padded(text);
  simdjson::dom::element root;
  auto err = parser.parse(padded).get(root);
  if (err != simdjson::SUCCESS) {
    return Fail(Str("json: invalid document: ", simdjson::error_message(err)));
  }
  // The elements point into memory owned by `parser`, so the conversion has to finish before this
  // function returns.
  return convert(root, 0);
}

Result<int64_t> AsInt(const Value& v, std::string_view field) {
  if (v.kind() == Value::Kind::Int) return v.integer();
  // The kind decides, not the value: a field written as 5.0 is refused although it is whole.
  if (v.kind() == Value::Kind::Float) {
    return Fail(Str("json: number is not an integer in range for field ", field));
  }
  return Fail(typeError(v, field, "int64"));
}

Result<std::string> AsString(const Value& v, std::string_view field) {
  if (v.kind() == Value::Kind::String) return v.string();
  return Fail(typeError(v, field, "string"));
}

// A missing key or a null succeeds and leaves `out` as it was, so callers preset their defaults.
// On an error `out` is unchanged too. The other overloads follow the same rule.
Status Read(const Value& obj, std::string_view key, std::string& out) {
  const Value* v = obj.find(key);
  if (v == nullptr || v->isNull()) return OK();
  auto s = AsString(*v, key);
  if (!s) return Fail(s.error());
  out = std::move(*s);
  return OK();
}

Status Read(const Value& obj, std::string_view key, int64_t& out) {
  const Value* v = obj.find(key);
  if (v == nullptr || v->isNull()) return OK();
  auto n = AsInt(*v, key);
  if (!n) return Fail(n.error());
  out = *n;
  return OK();
}

Status Read(const Value& obj, std::string_view key, int& out) {
  // Starting from the current value means a missing key writes that same value back. A present
  // 2147483648 fits int64 but fails the range check below before `out` is touched.
  int64_t wide = out;
  auto st = Read(obj, key, wide);
  if (!st) return st;
  if (wide < INT32_MIN || wide > INT32_MAX) {
    return Fail(Str("json: number is not an integer in range for field ", key));
  }
  out = static_cast<int>(wide);
  return OK();
}

Status Read(const Value& obj, std::string_view key, bool& out) {
  const Value* v = obj.find(key);
  if (v == nullptr || v->isNull()) return OK();
  if (v->kind() != Value::Kind::Bool) return Fail(typeError(*v, key, "bool"));
  out = v->boolean();
  return OK();
}

Status Read(const Value& obj, std::string_view key, std::vector<std::string>& out) {
  const Value* v = obj.find(key);
  if (v == nullptr || v->isNull()) return OK();
  if (!v->isArray()) return Fail(typeError(*v, key, "[]string"));
  // Items are gathered aside so that a bad one halfway leaves `out` intact. A present array
  // replaces the old contents, even when it is empty: ["a", null] gives two texts, the second
  // empty.
  std::vector<std::string> items;
  items.reserve(v->items().size());
  for (const auto& item : v->items()) {
    // A null item is an empty text, as null leaves any field empty.
    if (item.isNull()) {
      items.emplace_back();
      continue;
    }
    auto s = AsString(item, key);
    if (!s) return Fail(s.error());
    items.push_back(std::move(*s));
  }
  out = std::move(items);
  return OK();
}

}  // namespace tolvo::json
