#include "xlsx/fast_xml.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/strings.h"
#include "base/utf8.h"

namespace tolvo::xlsx {
namespace {

constexpr std::string_view kXmlNS = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsNS = "http://www.w3.org/2000/xmlns/";

// More attributes than this on one element are left to expat: uniqueness is
// checked pairwise here, which must stay cheap.
constexpr size_t kMaxAttributes = 32;
// More namespace declarations in scope than this are left to expat too: a
// prefix is looked up by a scan from the innermost one.
constexpr size_t kMaxBindings = 64;

enum : uint8_t {
  kText = 1,       // taken as it is in character data
  kAttrText = 2,   // taken as it is in an attribute value (quotes aside)
  kNameStart = 4,  // may start a name
  kNameChar = 8,   // may continue a name
  kSpace = 16,     // white space in markup
};

constexpr std::array<uint8_t, 256> makeClasses() {
  std::array<uint8_t, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) {
    if (c != '<' && c != '&' && c != ']' && c != '\r') t[c] |= kText;
    if (c != '<' && c != '&' && c != '"' && c != '\'') t[c] |= kAttrText;
  }
  t['\t'] |= kText;
  t['\n'] |= kText;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kNameStart | kNameChar;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kNameStart | kNameChar;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kNameChar;
  t['_'] |= kNameStart | kNameChar;
  t[':'] |= kNameStart | kNameChar;
  t['-'] |= kNameChar;
  t['.'] |= kNameChar;
  t[' '] |= kSpace;
  t['\t'] |= kSpace;
  t['\n'] |= kSpace;
  t['\r'] |= kSpace;
  return t;
}
constexpr std::array<uint8_t, 256> kClass = makeClasses();

bool is(uint8_t c, uint8_t cls) { return (kClass[c] & cls) != 0; }

// charLength is the length of the well-formed UTF-8 sequence of an XML
// character that starts at p with a byte of 0x80 or above, or 0. Overlong
// forms, surrogates, U+FFFE and U+FFFF are refused.
size_t charLength(const uint8_t* p, const uint8_t* end) {
  const uint8_t c = p[0];
  const auto cont = [](uint8_t b) { return (b & 0xC0) == 0x80; };
  const ptrdiff_t avail = end - p;
  if (c < 0xC2) return 0;
  if (c < 0xE0) return avail >= 2 && cont(p[1]) ? 2 : 0;
  if (c < 0xF0) {
    if (avail < 3 || !cont(p[1]) || !cont(p[2])) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;
    if (c == 0xED && p[1] >= 0xA0) return 0;
    if (c == 0xEF && p[1] == 0xBF && p[2] >= 0xBE) return 0;
    return 3;
  }
  if (c < 0xF5) {
    if (avail < 4 || !cont(p[1]) || !cont(p[2]) || !cont(p[3])) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;
    if (c == 0xF4 && p[1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}

bool isXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

int hexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every step returns false to give up; stopped_ then tells whether the sink
// asked for it.
class Tokenizer {
 public:
  Tokenizer(std::string_view doc, XmlSink& sink, bool namespaces)
      : p_(reinterpret_cast<const uint8_t*>(doc.data())),
        end_(p_ + doc.size()),
        sink_(sink),
        namespaces_(namespaces) {}

  FastEnd run() {
    if (document()) return FastEnd::kDone;
    if (stopped_) return FastEnd::kStopped;
    return delivered_ ? FastEnd::kGaveUpAfterEvents : FastEnd::kGaveUp;
  }

 private:
  struct Open {
    std::string_view qname;
    size_t bindings;  // the size of bindings_ before this element's declarations
  };
  struct RawAttr {
    std::string_view qname;
    std::string_view value;  // into the input when not decoded
    size_t offset = 0;       // into scratch_ when decoded
    size_t length = 0;
    bool decoded = false;
    bool declaration = false;
  };
  struct Binding {
    std::string prefix;  // empty for the default namespace
    std::string uri;
  };

  bool startsWith(std::string_view s) const {
    return static_cast<size_t>(end_ - p_) >= s.size() &&
           std::string_view(reinterpret_cast<const char*>(p_), s.size()) == s;
  }
  static std::string_view view(const uint8_t* from, const uint8_t* to) {
    return {reinterpret_cast<const char*>(from), static_cast<size_t>(to - from)};
  }
  bool skipSpace() {
    const uint8_t* from = p_;
    while (p_ < end_ && is(*p_, kSpace)) ++p_;
    return p_ != from;
  }

  bool document() {
    if (startsWith("\xEF\xBB\xBF")) p_ += 3;
    if (startsWith("<?xml") && end_ - p_ > 5 && is(p_[5], kSpace) && !xmlDeclaration()) {
      return false;
    }
    for (;;) {  // the prolog: blank text and comments
      skipSpace();
      if (startsWith("<!--")) {
        if (!comment()) return false;
        continue;
      }
      break;
    }
    if (p_ == end_ || *p_ != '<' || !content()) return false;
    for (;;) {  // after the root: blank text and comments
      skipSpace();
      if (p_ == end_) return true;
      if (!startsWith("<!--") || !comment()) return false;
    }
  }

  // quoted reads a quoted literal of the XML declaration.
  bool quoted(std::string_view& out) {
    if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
    const uint8_t quote = *p_++;
    const uint8_t* from = p_;
    while (p_ < end_ && *p_ != quote) ++p_;
    if (p_ == end_) return false;
    out = view(from, p_++);
    return true;
  }

  bool pseudoAttribute(std::string_view name, std::string_view& value) {
    if (!startsWith(name)) return false;
    p_ += name.size();
    skipSpace();
    if (p_ == end_ || *p_ != '=') return false;
    ++p_;
    skipSpace();
    return quoted(value);
  }

  bool xmlDeclaration() {
    p_ += 5;
    skipSpace();
    std::string_view value;
    if (!pseudoAttribute("version", value) || value != "1.0") return false;
    bool space = skipSpace();
    if (space && startsWith("encoding")) {
      if (!pseudoAttribute("encoding", value) || !EqualFoldASCII(value, "UTF-8")) return false;
      space = skipSpace();
    }
    if (space && startsWith("standalone")) {
      if (!pseudoAttribute("standalone", value) || (value != "yes" && value != "no")) {
        return false;
      }
      skipSpace();
    }
    if (!startsWith("?>")) return false;
    p_ += 2;
    return true;
  }

  bool comment() {
    p_ += 4;
    while (p_ < end_) {
      const uint8_t c = *p_;
      if (c == '-' && end_ - p_ >= 2 && p_[1] == '-') {
        // "--" may only end the comment.
        if (end_ - p_ < 3 || p_[2] != '>') return false;
        p_ += 3;
        return true;
      }
      if (c >= 0x80) {
        size_t n = charLength(p_, end_);
        if (n == 0) return false;
        p_ += n;
      } else if (c >= 0x20 || is(c, kSpace)) {
        ++p_;
      } else {
        return false;
      }
    }
    return false;
  }

  // name reads a name of ASCII characters; namespaces on, it must also be a
  // qualified name: at most one colon, with a name on either side.
  bool name() {
    if (p_ == end_ || !is(*p_, kNameStart)) return false;
    const uint8_t* from = p_;
    const uint8_t* colon = nullptr;
    int colons = 0;
    while (p_ < end_ && is(*p_, kNameChar)) {
      if (*p_ == ':') {
        ++colons;
        colon = p_;
      }
      ++p_;
    }
    if (p_ < end_ && *p_ >= 0x80) return false;
    if (namespaces_ && colons > 0) {
      if (colons > 1 || colon == from || colon + 1 == p_ || !is(colon[1], kNameStart)) return false;
    }
    return true;
  }

  // reference reads an entity or character reference at '&' into out.
  bool reference(std::string& out) {
    ++p_;
    if (p_ == end_) return false;
    if (*p_ == '#') {
      ++p_;
      uint32_t code = 0;
      bool any = false;
      if (p_ < end_ && *p_ == 'x') {
        ++p_;
        for (int h; p_ < end_ && (h = hexDigit(*p_)) >= 0; ++p_, any = true) {
          code = std::min<uint32_t>(code * 16 + static_cast<uint32_t>(h), 0x110000);
        }
      } else {
        for (; p_ < end_ && *p_ >= '0' && *p_ <= '9'; ++p_, any = true) {
          code = std::min<uint32_t>(code * 10 + (*p_ - '0'), 0x110000);
        }
      }
      if (!any || p_ == end_ || *p_ != ';' || !isXmlChar(code)) return false;
      ++p_;
      AppendUTF8(out, static_cast<char32_t>(code));
      return true;
    }
    const uint8_t* from = p_;
    while (p_ < end_ && *p_ != ';' && p_ - from < 5) ++p_;
    if (p_ == end_ || *p_ != ';') return false;
    std::string_view entity = view(from, p_++);
    if (entity == "lt") {
      out += '<';
    } else if (entity == "gt") {
      out += '>';
    } else if (entity == "amp") {
      out += '&';
    } else if (entity == "apos") {
      out += '\'';
    } else if (entity == "quot") {
      out += '"';
    } else {
      return false;
    }
    return true;
  }

  bool content() {
    for (;;) {
      if (*p_ == '<') {
        if (end_ - p_ < 2) return false;
        const uint8_t next = p_[1];
        if (next == '/') {
          if (!endTag()) return false;
          if (open_.empty()) return true;
        } else if (next == '!') {
          if (open_.empty()) return false;
          if (startsWith("<!--")) {
            if (!comment()) return false;
          } else if (startsWith("<![CDATA[")) {
            if (!cdata()) return false;
          } else {
            return false;
          }
        } else {
          if (!startTag()) return false;
          if (open_.empty()) return true;
        }
      } else if (!text()) {
        return false;
      }
      if (p_ == end_) return false;  // the root is still open
    }
  }

  // plainText moves over character data that needs no decoding.
  bool plainText() {
    for (;;) {
      while (p_ < end_ && is(*p_, kText)) ++p_;
      if (p_ == end_) return true;
      const uint8_t c = *p_;
      if (c >= 0x80) {
        size_t n = charLength(p_, end_);
        if (n == 0) return false;
        p_ += n;
      } else if (c == ']') {
        if (end_ - p_ >= 3 && p_[1] == ']' && p_[2] == '>') return false;
        ++p_;
      } else {
        return true;
      }
    }
  }

  bool deliver(std::string_view data) {
    if (data.empty()) return true;
    delivered_ = true;
    if (!sink_.text(data)) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  bool text() {
    const uint8_t* from = p_;
    if (!plainText()) return false;
    if (p_ == end_) return false;
    if (*p_ == '<') return deliver(view(from, p_));
    // References or line ends: the text is decoded into a buffer.
    text_.assign(view(from, p_));
    for (;;) {
      const uint8_t c = *p_;
      if (c == '<') break;
      if (c == '&') {
        if (!reference(text_)) return false;
      } else if (c == '\r') {
        text_ += '\n';
        ++p_;
        if (p_ < end_ && *p_ == '\n') ++p_;
      } else {
        const uint8_t* run = p_;
        if (!plainText()) return false;
        if (p_ == run) return false;  // a control character
        text_.append(view(run, p_));
      }
      if (p_ == end_) return false;
    }
    return deliver(text_);
  }

  bool cdata() {
    p_ += 9;
    const uint8_t* from = p_;
    bool cr = false;
    for (;;) {
      if (p_ == end_) return false;
      const uint8_t c = *p_;
      if (c == ']' && end_ - p_ >= 3 && p_[1] == ']' && p_[2] == '>') break;
      if (c >= 0x80) {
        size_t n = charLength(p_, end_);
        if (n == 0) return false;
        p_ += n;
      } else if (c >= 0x20 || c == '\t' || c == '\n') {
        ++p_;
      } else if (c == '\r') {
        cr = true;
        ++p_;
      } else {
        return false;
      }
    }
    std::string_view data = view(from, p_);
    p_ += 3;
    if (!cr) return deliver(data);
    text_.clear();
    for (size_t i = 0; i < data.size(); ++i) {
      if (data[i] != '\r') {
        text_ += data[i];
      } else {
        text_ += '\n';
        if (i + 1 < data.size() && data[i + 1] == '\n') ++i;
      }
    }
    return deliver(text_);
  }

  bool attribute() {
    RawAttr a;
    const uint8_t* from = p_;
    if (!name()) return false;
    a.qname = view(from, p_);
    skipSpace();
    if (p_ == end_ || *p_ != '=') return false;
    ++p_;
    skipSpace();
    if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
    const uint8_t quote = *p_++;
    const uint8_t other = quote == '"' ? '\'' : '"';
    const uint8_t* value = p_;
    uint8_t c = 0;
    for (;;) {
      while (p_ < end_ && is(*p_, kAttrText)) ++p_;
      if (p_ == end_) return false;
      c = *p_;
      if (c == other) {
        ++p_;
      } else if (c >= 0x80) {
        size_t n = charLength(p_, end_);
        if (n == 0) return false;
        p_ += n;
      } else {
        break;
      }
    }
    if (c == quote) {
      a.value = view(value, p_++);
      raw_.push_back(a);
      return true;
    }
    // References or white space to normalise: decoded into scratch_.
    a.decoded = true;
    a.offset = scratch_.size();
    scratch_.append(view(value, p_));
    for (;;) {
      if (p_ == end_) return false;
      c = *p_;
      if (c == quote) break;
      if (is(c, kAttrText) || c == other) {
        scratch_ += static_cast<char>(c);
        ++p_;
      } else if (c == '\t' || c == '\n') {
        scratch_ += ' ';
        ++p_;
      } else if (c == '\r') {
        scratch_ += ' ';
        ++p_;
        if (p_ < end_ && *p_ == '\n') ++p_;
      } else if (c == '&') {
        if (!reference(scratch_)) return false;
      } else if (c >= 0x80) {
        size_t n = charLength(p_, end_);
        if (n == 0) return false;
        scratch_.append(view(p_, p_ + n));
        p_ += n;
      } else {
        return false;  // '<' or a control character
      }
    }
    ++p_;
    a.length = scratch_.size() - a.offset;
    raw_.push_back(a);
    return true;
  }

  std::optional<std::string_view> lookup(std::string_view prefix) const {
    if (prefix == "xml") return kXmlNS;
    for (size_t i = bindings_.size(); i-- > 0;) {
      if (bindings_[i].prefix == prefix) return std::string_view(bindings_[i].uri);
    }
    return std::nullopt;
  }

  // resolve binds the element's declarations, then names the element and its
  // attributes by namespace URI and local name.
  bool resolve(std::string_view qname, XmlName& element) {
    for (RawAttr& a : raw_) {
      std::string_view prefix;
      if (a.qname == "xmlns") {
        prefix = "";
      } else if (a.qname.starts_with("xmlns:")) {
        prefix = a.qname.substr(6);
        // A prefix cannot be undeclared, and the reserved ones keep their URIs.
        if (a.value.empty() || prefix == "xml" || prefix == "xmlns") return false;
      } else {
        continue;
      }
      if (a.value == kXmlNS || a.value == kXmlnsNS || bindings_.size() == kMaxBindings) {
        return false;
      }
      a.declaration = true;
      bindings_.push_back({std::string(prefix), std::string(a.value)});
    }
    size_t colon = qname.find(':');
    if (colon == std::string_view::npos) {
      element = {lookup("").value_or(std::string_view()), qname};
    } else {
      auto uri = lookup(qname.substr(0, colon));
      if (!uri) return false;
      element = {*uri, qname.substr(colon + 1)};
    }
    for (const RawAttr& a : raw_) {
      if (a.declaration) continue;
      colon = a.qname.find(':');
      if (colon == std::string_view::npos) {
        attrs_.push_back({{{}, a.qname}, a.value});
        continue;
      }
      auto uri = lookup(a.qname.substr(0, colon));
      if (!uri) return false;
      XmlName n{*uri, a.qname.substr(colon + 1)};
      for (const XmlAttr& seen : attrs_) {
        if (!seen.name.ns.empty() && seen.name.ns == n.ns && seen.name.local == n.local) {
          return false;
        }
      }
      attrs_.push_back({n, a.value});
    }
    return true;
  }

  bool startTag() {
    ++p_;
    const uint8_t* from = p_;
    if (!name()) return false;
    std::string_view qname = view(from, p_);
    raw_.clear();
    scratch_.clear();
    bool empty = false;
    for (;;) {
      bool space = skipSpace();
      if (p_ == end_) return false;
      if (*p_ == '>') {
        ++p_;
        break;
      }
      if (*p_ == '/') {
        if (end_ - p_ < 2 || p_[1] != '>') return false;
        p_ += 2;
        empty = true;
        break;
      }
      if (!space || raw_.size() == kMaxAttributes || !attribute()) return false;
    }
    for (size_t i = 0; i < raw_.size(); ++i) {
      RawAttr& a = raw_[i];
      if (a.decoded) a.value = std::string_view(scratch_).substr(a.offset, a.length);
      for (size_t j = 0; j < i; ++j) {
        if (raw_[j].qname == a.qname) return false;
      }
    }
    const size_t mark = bindings_.size();
    attrs_.clear();
    XmlName element;
    if (namespaces_) {
      if (!resolve(qname, element)) return false;
    } else {
      element = plainName(qname);
      for (const RawAttr& a : raw_) attrs_.push_back({plainName(a.qname), a.value});
    }
    open_.push_back({qname, mark});
    delivered_ = true;
    if (!sink_.startElement(element, XmlAttrs(attrs_.data(), static_cast<int>(attrs_.size())))) {
      stopped_ = true;
      return false;
    }
    return !empty || closeElement();
  }

  bool endTag() {
    p_ += 2;
    const uint8_t* from = p_;
    if (!name()) return false;
    std::string_view qname = view(from, p_);
    skipSpace();
    if (p_ == end_ || *p_ != '>') return false;
    ++p_;
    if (open_.empty() || open_.back().qname != qname) return false;
    return closeElement();
  }

  bool closeElement() {
    bindings_.resize(open_.back().bindings);
    open_.pop_back();
    if (!sink_.endElement()) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  const uint8_t* p_;
  const uint8_t* end_;
  XmlSink& sink_;
  const bool namespaces_;
  bool delivered_ = false;
  bool stopped_ = false;
  std::vector<Open> open_;
  std::vector<RawAttr> raw_;
  std::vector<XmlAttr> attrs_;
  std::vector<Binding> bindings_;
  std::string scratch_;  // decoded attribute values of the current tag
  std::string text_;     // decoded character data
};

}  // namespace

FastEnd fastStreamXML(std::string_view bytes, XmlSink& sink, XmlShape shape, bool namespaces) {
  // Both shapes allow only blank text and comments after the root here: what
  // they do with anything else is expat's to say.
  (void)shape;
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return FastEnd::kGaveUp;
  return Tokenizer(bytes, sink, namespaces).run();
}

}  // namespace tolvo::xlsx
