// Decoding the ledger's documents through their field tables: from a
// json::Value, or straight from the text. From the text, the one-pass decoder
// (text_decoder.h) reads the documents as they are written; whatever it gives
// up on is read from the parser's own document, without building a
// json::Value tree. Every way gives the same records and the same errors as
// json::Parse followed by the json::Value decoders.
#include <simdjson.h>

#include "base/strings.h"
#include "ledger/field_decoder.h"
#include "ledger/preview.h"
#include "ledger/records.h"
#include "ledger/text_decoder.h"
#include "platform/user_protect.h"

namespace tolvo::ledger {
namespace {

using schema::Decoder;
using schema::Kind;
using schema::ValueNode;

static_assert(simdjson::SIMDJSON_PADDING <= platform::kPlaintextSlack,
              "a decrypted document must have room for the parser's padding");

// json::Parse refuses anything nested deeper than this (the root is at 0).
constexpr int kMaxDepth = 256;
constexpr std::string_view kTooDeep = "json: document nested too deeply";

// DomNode is an element of the parser's document seen as a decoder node,
// with its depth in the document.
struct DomNode {
  simdjson::dom::element e;
  int depth = 0;

  Kind kind() const {
    switch (e.type()) {
      case simdjson::dom::element_type::NULL_VALUE:
        return Kind::Null;
      case simdjson::dom::element_type::BOOL:
        return Kind::Bool;
      case simdjson::dom::element_type::INT64:
        return Kind::Int;
      // Beyond int64: a number integer fields refuse, as json::Parse keeps it.
      case simdjson::dom::element_type::UINT64:
      case simdjson::dom::element_type::DOUBLE:
        return Kind::Float;
      case simdjson::dom::element_type::STRING:
        return Kind::String;
      case simdjson::dom::element_type::ARRAY:
        return Kind::Array;
      case simdjson::dom::element_type::OBJECT:
        return Kind::Object;
    }
    return Kind::Null;
  }
  std::string_view text() const { return e.get_string().value_unsafe(); }
  int64_t integer() const { return e.get_int64().value_unsafe(); }
  bool boolean() const { return e.get_bool().value_unsafe(); }
  bool deep() const { return tooDeep(e, depth); }

  template <class F>
  void eachItem(F&& f) const {
    for (simdjson::dom::element item : simdjson::dom::array(e.get_array().value_unsafe())) {
      if (!f(DomNode{item, depth + 1})) return;
    }
  }
  template <class F>
  void eachMember(F&& f) const {
    for (simdjson::dom::key_value_pair m : simdjson::dom::object(e.get_object().value_unsafe())) {
      if (!f(m.key, DomNode{m.value, depth + 1})) return;
    }
  }

  static bool tooDeep(simdjson::dom::element e, int depth) {
    if (depth > kMaxDepth) return true;
    if (e.is_array()) {
      for (simdjson::dom::element item : simdjson::dom::array(e.get_array().value_unsafe())) {
        if (tooDeep(item, depth + 1)) return true;
      }
    } else if (e.is_object()) {
      for (simdjson::dom::key_value_pair m : simdjson::dom::object(e.get_object().value_unsafe())) {
        if (tooDeep(m.value, depth + 1)) return true;
      }
    }
    return false;
  }
};

// parsed runs the parser over the text and hands the root to `decode`. The
// text's own buffer is parsed in place, with the padding the parser reads
// past the end added to it and taken off again; a decrypted document has the
// room for it already, so no copy of the document is made. Errors are those of json::Parse, then
// those of the decoder; a document too deeply nested anywhere fails as json::Parse fails it, before
// any field is looked at.
template <class F>
Status parsed(std::string& text, F&& decode) {
  const size_t n = text.size();
  text.resize(n + simdjson::SIMDJSON_PADDING);
  simdjson::dom::parser parser;
  simdjson::dom::element root;
  auto err = parser.parse(text.data(), n, false).get(root);
  text.resize(n);
  if (err != simdjson::SUCCESS) {
    return Fail(Str("json: invalid document: ", simdjson::error_message(err)));
  }
  DomNode node{root, 0};
  Status st = decode(node);
  if (!st && DomNode::tooDeep(root, 0)) return Fail(std::string(kTooDeep));
  return st;
}

template <class N>
Result<LedgerState> decodeState(const N& v) {
  LedgerState s;
  s.SchemaVersion = 0;  // a document without the member has no version
  Decoder<N> d;
  if (Status st = d.document(v, s); !st) return Fail(st.error());
  return s;
}

template <class N>
Result<DecodedReceipts> decodeReceipts(const N& v) {
  DecodedReceipts r;
  r.Store.SchemaVersion = 0;  // a document without the member has no version
  Decoder<N> d;
  if (Status st = d.document(v, r.Store); !st) return Fail(st.error());
  r.ByIntentPresent = d.present.contains("byIntent");
  r.ByEventKeyPresent = d.present.contains("byEventKey");
  if (auto nulls = d.dropped.find("byIntent"); nulls != d.dropped.end()) {
    r.NullReceipts = std::move(nulls->second);
  }
  return r;
}

template <class N>
Result<Preview> decodePreview(const N& v) {
  Preview p;
  Decoder<N> d;
  if (Status st = d.document(v, p); !st) return Fail(st.error());
  return p;
}

// The rows member of a preview, on its own.
constexpr schema::Field kRowsField{
    "rows", schema::Empty::Null, {true, "preview rows", "preview row"}};

}  // namespace

Result<LedgerState> StateFromJSON(const json::Value& v) { return decodeState(ValueNode{&v}); }

Result<DecodedReceipts> ReceiptsFromJSON(const json::Value& v) {
  return decodeReceipts(ValueNode{&v});
}

Result<PreviewRow> PreviewRowFromJSON(const json::Value& v) {
  PreviewRow r;
  Decoder<ValueNode> d;
  if (Status st = d.document(ValueNode{&v}, r); !st) return Fail(st.error());
  return r;
}

Result<std::vector<PreviewRow>> RowsFromJSON(const json::Value& v) {
  std::vector<PreviewRow> rows;
  if (v.isNull()) return rows;
  Decoder<ValueNode> d;
  if (Status st = d.member(ValueNode{&v}, kRowsField, rows); !st) return Fail(st.error());
  return rows;
}

Result<Preview> PreviewFromJSON(const json::Value& v) { return decodePreview(ValueNode{&v}); }

Result<LedgerState> ParseState(std::string text) {
  {
    LedgerState s;
    s.SchemaVersion = 0;  // a document without the member has no version
    schema::TextDecoder d(text);
    if (d.document(s)) return s;
  }
  Result<LedgerState> out = LedgerState{};
  Status st = parsed(text, [&](const DomNode& root) {
    out = decodeState(root);
    return out ? OK() : Fail(out.error());
  });
  if (!st) return Fail(st.error());
  return out;
}

Result<DecodedReceipts> ParseReceipts(std::string text) {
  {
    DecodedReceipts r;
    r.Store.SchemaVersion = 0;  // a document without the member has no version
    schema::TextDecoder d(text);
    if (d.document(r.Store)) {
      r.ByIntentPresent = d.present.contains("byIntent");
      r.ByEventKeyPresent = d.present.contains("byEventKey");
      return r;
    }
  }
  Result<DecodedReceipts> out = DecodedReceipts{};
  Status st = parsed(text, [&](const DomNode& root) {
    out = decodeReceipts(root);
    return out ? OK() : Fail(out.error());
  });
  if (!st) return Fail(st.error());
  return out;
}

Result<Preview> ParsePreview(std::string_view text) {
  {
    Preview p;
    schema::TextDecoder d(text);
    if (d.document(p)) return p;
  }
  std::string own(text);
  Result<Preview> out = Preview{};
  Status st = parsed(own, [&](const DomNode& root) {
    out = decodePreview(root);
    return out ? OK() : Fail(out.error());
  });
  if (!st) return Fail(st.error());
  return out;
}

}  // namespace tolvo::ledger
