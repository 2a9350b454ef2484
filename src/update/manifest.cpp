#include "update/manifest.h"

#include <array>
#include <charconv>
#include <set>

#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "update/json_tokens.h"

namespace tolvo::update {

namespace {

using internal::JSONScanner;

constexpr std::array<std::string_view, 6> kKeys = {"build", "os",     "arch",
                                                   "size",  "sha256", "signature"};

Error invalidManifest(Error cause) { return Wrap("invalid manifest", std::move(cause)); }

const char* kindName(char c) {
  switch (c) {
    case '{':
      return "object";
    case '[':
      return "array";
    case '"':
      return "string";
    case 't':
    case 'f':
      return "bool";
    default:
      return "number";
  }
}

// Decodes one member value into its field. A null leaves the field as it is;
// every later check sees the empty value.
Status decodeField(JSONScanner& s, std::string_view field, Manifest& m) {
  s.skipSpace();
  const char c = s.peek();
  if (c == 'n') {
    auto lit = s.readLiteral();
    if (!lit) return Fail(lit.error());
    return OK();
  }
  const bool integer = field == "build" || field == "size";
  if (integer) {
    if (c != '-' && (c < '0' || c > '9')) {
      if (auto st = s.skipValue(); !st) return st;
      return Fail(Str("cannot decode ", kindName(c), " into field ", field, " of type int64"));
    }
    auto num = s.readNumber();
    if (!num) return Fail(num.error());
    int64_t v = 0;
    auto [end, ec] = std::from_chars(num->data(), num->data() + num->size(), v);
    if (ec != std::errc() || end != num->data() + num->size()) {
      return Fail(Str("cannot decode number ", *num, " into field ", field, " of type int64"));
    }
    (field == "build" ? m.Build : m.Size) = v;
    return OK();
  }
  if (c != '"') {
    if (auto st = s.skipValue(); !st) return st;
    return Fail(Str("cannot decode ", kindName(c), " into field ", field, " of type string"));
  }
  auto text = s.readString();
  if (!text) return Fail(text.error());
  std::string* out = field == "os"       ? &m.OS
                     : field == "arch"   ? &m.Arch
                     : field == "sha256" ? &m.SHA256
                                         : &m.Signature;
  *out = std::move(*text);
  return OK();
}

// Decodes the first JSON value of the text into a manifest, refusing unknown
// keys; keys match the fields without regard to letter case so that the key
// pass can name a case fault precisely. Returns the offset after the value.
Result<size_t> decodeManifest(std::string_view bytes, Manifest& m) {
  JSONScanner syntax(bytes);
  syntax.skipSpace();
  if (syntax.atEnd()) return Fail("unexpected end of JSON input");
  if (auto st = syntax.skipValue(); !st) return Fail(st.error());
  const size_t end = syntax.pos();

  JSONScanner s(bytes);
  s.skipSpace();
  const char first = s.peek();
  if (first == 'n') return end;  // null decodes to nothing; the key pass refuses it
  if (first != '{') return Fail(Str("cannot decode ", kindName(first), " into manifest"));
  s.advance();
  Error firstError("");
  bool failed = false;
  s.skipSpace();
  if (s.peek() == '}') return end;
  while (true) {
    s.skipSpace();
    auto key = s.readString();
    if (!key) return Fail(key.error());
    s.skipSpace();
    s.advance();  // the colon, already checked by the syntax pass
    std::string_view field;
    for (std::string_view k : kKeys) {
      if (EqualFoldASCII(*key, k)) field = k;
    }
    if (field.empty()) {
      // The first fault in document order is the one reported.
      if (!failed) firstError = Error(Str("unknown field ", Quote(*key)));
      failed = true;
      if (auto st = s.skipValue(); !st) return Fail(st.error());
    } else if (auto st = decodeField(s, field, m); !st) {
      if (!failed) firstError = st.error();
      failed = true;
    }
    s.skipSpace();
    if (s.peek() == ',') {
      s.advance();
      continue;
    }
    break;  // the closing brace
  }
  if (failed) return Fail(firstError);
  return end;
}

}  // namespace

std::string SigningPayload(const Manifest& m) {
  return Str("tolvo-update-v1\n", static_cast<long long>(m.Build), "\n", m.OS, "\n", m.Arch, "\n",
             static_cast<long long>(m.Size), "\n", m.SHA256);
}

Result<Manifest> ParseManifest(std::string_view bytes) {
  Manifest m;
  auto end = decodeManifest(bytes, m);
  if (!end) return Fail(invalidManifest(end.error()));
  JSONScanner rest(bytes.substr(*end));
  rest.skipSpace();
  if (!rest.atEnd()) return Fail("invalid manifest: trailing data");
  if (auto st = checkDuplicateKeys(bytes); !st) return Fail(st.error());
  return m;
}

Status checkDuplicateKeys(std::string_view bytes) {
  JSONScanner s(bytes);
  s.skipSpace();
  const char first = s.peek();
  if (first != '{') {
    // Anything that reads as a token but is not an object is named as such;
    // input that does not even start a token is simply invalid.
    bool token = first == '[' || first == '"' || first == '-' || (first >= '0' && first <= '9');
    if (!token && (first == 't' || first == 'f' || first == 'n'))
      token = s.readLiteral().has_value();
    if (first == '"') token = s.readString().has_value();
    if (first == '-' || (first >= '0' && first <= '9')) token = s.readNumber().has_value();
    return Fail(token ? "invalid manifest: expected object" : "invalid manifest");
  }
  s.advance();
  std::set<std::string> seen;
  s.skipSpace();
  if (s.peek() == '}') {
    s.advance();
  } else {
    while (true) {
      s.skipSpace();
      if (s.peek() != '"') return Fail("invalid manifest");
      auto key = s.readString();
      if (!key) return Fail("invalid manifest");
      if (*key != ToLowerASCII(*key)) return Fail("manifest keys must be lowercase");
      if (!seen.insert(*key).second) {
        return Fail(Str("invalid manifest: duplicate field ", Quote(*key)));
      }
      s.skipSpace();
      if (s.peek() != ':') return Fail("invalid manifest");
      s.advance();
      if (auto st = s.skipValue(); !st) return Fail("invalid manifest");
      s.skipSpace();
      if (s.peek() == ',') {
        s.advance();
        continue;
      }
      if (s.peek() == '}') {
        s.advance();
        break;
      }
      return Fail("invalid manifest");
    }
  }
  for (std::string_view k : kKeys) {
    if (!seen.contains(std::string(k))) {
      return Fail(Str("invalid manifest: missing field ", Quote(k)));
    }
  }
  return OK();
}

json::Value ManifestJSON(const Manifest& m) {
  json::Value v = json::Value::Object();
  v.set("build", static_cast<long long>(m.Build));
  v.set("os", m.OS);
  v.set("arch", m.Arch);
  v.set("size", static_cast<long long>(m.Size));
  v.set("sha256", m.SHA256);
  v.set("signature", m.Signature);
  return v;
}

}  // namespace tolvo::update
