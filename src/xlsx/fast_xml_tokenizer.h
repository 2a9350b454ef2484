// The fast tokenizer itself, as a template over the sink it feeds: where a
// reader's sink type is known (the worksheet's, read once per cell event),
// the tokenizer is instantiated for that type, so its event functions are
// called directly and inline into the scan instead of through XmlSink's
// virtual functions; everywhere else it is instantiated for XmlSink. It is
// one tokenizer either way: every instantiation is this code. What it reads,
// accepts and gives up on is described in fast_xml.h.
//
// Included only by the reader's own sources (it needs the build's
// TOLVO_FAST_XML setting).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/encoding.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "xlsx/fast_xml.h"
#include "xlsx/xml.h"

#ifndef TOLVO_FAST_XML
#error "fast_xml_tokenizer.h needs the build's TOLVO_FAST_XML setting"
#endif

namespace tolvo::xlsx {
namespace fast_xml_detail {

inline constexpr std::string_view kXmlNS = "http://www.w3.org/XML/1998/namespace";
inline constexpr std::string_view kXmlnsNS = "http://www.w3.org/2000/xmlns/";

// More attributes than this on one element are left to expat: uniqueness is
// checked pairwise here, which must stay cheap.
inline constexpr size_t kMaxAttributes = 32;
// More namespace declarations in scope than this are left to expat too: a
// prefix is looked up by a scan from the innermost one.
inline constexpr size_t kMaxBindings = 64;

// Byte classes. A "plain" class holds the bytes a scan of that context may
// pass without a second look; every other byte stops the scan and is dealt
// with on its own: markup, references, line ends to normalise, control
// characters, and the first byte of every multi-byte character.
enum : uint16_t {
  kText = 1 << 0,       // plain in character data
  kInQuot = 1 << 1,     // plain in an attribute value in double quotes
  kInApos = 1 << 2,     // plain in an attribute value in single quotes
  kInComment = 1 << 3,  // plain in a comment
  kInCdata = 1 << 4,    // plain in a CDATA section
  kNameStart = 1 << 5,  // may start a name
  kNameChar = 1 << 6,   // may continue a name
  kColon = 1 << 7,      // the colon, which namespaces give a meaning
  kSpace = 1 << 8,      // white space in markup
};

constexpr std::array<uint16_t, 256> makeClasses() {
  std::array<uint16_t, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) {
    if (c != '<' && c != '&' && c != ']') t[c] |= kText;
    if (c != '<' && c != '&' && c != '"') t[c] |= kInQuot;
    if (c != '<' && c != '&' && c != '\'') t[c] |= kInApos;
    if (c != '-') t[c] |= kInComment;
    if (c != ']') t[c] |= kInCdata;
  }
  // Tab, LF and CR need work in attribute values (they become spaces) and CR
  // in text (it becomes LF); CR in a CDATA section stops the scan only to be
  // noted.
  t['\t'] |= kText | kInComment | kInCdata;
  t['\n'] |= kText | kInComment | kInCdata;
  t['\r'] |= kInComment;
  for (int c = 'a'; c <= 'z'; ++c) t[c] |= kNameStart | kNameChar;
  for (int c = 'A'; c <= 'Z'; ++c) t[c] |= kNameStart | kNameChar;
  for (int c = '0'; c <= '9'; ++c) t[c] |= kNameChar;
  t['_'] |= kNameStart | kNameChar;
  t[':'] |= kNameStart | kNameChar | kColon;
  t['-'] |= kNameChar;
  t['.'] |= kNameChar;
  t[' '] |= kSpace;
  t['\t'] |= kSpace;
  t['\n'] |= kSpace;
  t['\r'] |= kSpace;
  return t;
}
inline constexpr std::array<uint16_t, 256> kClass = makeClasses();

inline bool is(uint8_t c, uint16_t cls) { return (kClass[c] & cls) != 0; }

#if defined(__SSE2__)
// stops marks the bytes of a 16-byte block that are not in the plain class:
// exactly the bytes the table leaves out of it.
template <uint16_t kPlain>
inline unsigned stops(__m128i v) {
  const auto eq = [v](char c) { return _mm_cmpeq_epi8(v, _mm_set1_epi8(c)); };
  // As signed bytes, the control characters and every byte from 0x80 up are
  // below 0x20.
  __m128i s = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
  if constexpr (kPlain == kText) {
    s = _mm_andnot_si128(_mm_or_si128(eq('\t'), eq('\n')), s);
    s = _mm_or_si128(s, _mm_or_si128(eq('<'), _mm_or_si128(eq('&'), eq(']'))));
  } else if constexpr (kPlain == kInQuot || kPlain == kInApos) {
    const char quote = kPlain == kInQuot ? '"' : '\'';
    s = _mm_or_si128(s, _mm_or_si128(eq('<'), _mm_or_si128(eq('&'), eq(quote))));
  } else if constexpr (kPlain == kInComment) {
    s = _mm_andnot_si128(_mm_or_si128(eq('\t'), _mm_or_si128(eq('\n'), eq('\r'))), s);
    s = _mm_or_si128(s, eq('-'));
  } else {
    static_assert(kPlain == kInCdata);
    s = _mm_andnot_si128(_mm_or_si128(eq('\t'), eq('\n')), s);
    s = _mm_or_si128(s, eq(']'));
  }
  return static_cast<unsigned>(_mm_movemask_epi8(s));
}
#endif

// skip moves over the plain bytes of a context from p on, 16 at a time while
// a whole block is left (with SSE2, which every x86-64 has), then one at a
// time, and returns the first byte that is not plain, or end.
template <uint16_t kPlain>
inline const uint8_t* skip(const uint8_t* p, const uint8_t* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const unsigned s = stops<kPlain>(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    if (s != 0) return p + std::countr_zero(s);
    p += 16;
  }
#endif
  while (p < end && is(*p, kPlain)) ++p;
  return p;
}

inline const uint8_t* skipSpace(const uint8_t* p, const uint8_t* end) {
  while (p < end && is(*p, kSpace)) ++p;
  return p;
}

// charLength is the length of the well-formed UTF-8 sequence of an XML
// character that starts at p with a byte of 0x80 or above, or 0. Overlong
// forms, surrogates, U+FFFE and U+FFFF are refused.
inline size_t charLength(const uint8_t* p, const uint8_t* end) {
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

// multiByte moves over the multi-byte characters that follow one another
// from p on (a byte of 0x80 or above), or returns null at the first that is
// not a well-formed XML character. Text in other scripts is mostly such runs,
// so they are taken together rather than one block scan each.
inline const uint8_t* multiByte(const uint8_t* p, const uint8_t* end) {
  do {
    const size_t n = charLength(p, end);
    if (n == 0) return nullptr;
    p += n;
  } while (p < end && *p >= 0x80);
  return p;
}

inline bool isXmlChar(uint32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
         (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// setPlain names out as plainName does, for a name the scan has already
// looked at: only a name with a colon, or one that starts with 'x' (it may
// be spelt "xmlns"), is not simply its own local name.
inline void setPlain(XmlName& out, std::string_view qname, bool colon) {
  if (!colon && qname[0] != 'x') {
    out.ns = {};
    out.local = qname;
  } else {
    out = plainName(qname);
  }
}

// A qualified name has at most one colon, with a name on either side.
inline bool qualified(std::string_view qname) {
  const size_t colon = qname.find(':');
  return colon != 0 && colon + 1 < qname.size() && qname.find(':', colon + 1) == qname.npos &&
         is(static_cast<uint8_t>(qname[colon + 1]), kNameStart);
}

// Every step takes the position to read from and returns the position after
// what it read, or null to give up; stopped_ then tells whether the sink
// asked for it.
template <class Sink>
class Tokenizer {
 public:
  Tokenizer(std::string_view doc, Sink& sink, bool namespaces)
      : begin_(reinterpret_cast<const uint8_t*>(doc.data())),
        end_(begin_ + doc.size()),
        sink_(sink),
        namespaces_(namespaces) {
    open_.reserve(16);
  }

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
    size_t offset;           // into scratch_ when decoded
    size_t length;
    bool colon;
    bool decoded;
    bool declaration;
  };
  struct Binding {
    std::string prefix;  // empty for the default namespace
    std::string uri;
  };

  bool startsWith(const uint8_t* p, std::string_view s) const {
    return static_cast<size_t>(end_ - p) >= s.size() &&
           std::string_view(reinterpret_cast<const char*>(p), s.size()) == s;
  }
  static std::string_view view(const uint8_t* from, const uint8_t* to) {
    return {reinterpret_cast<const char*>(from), static_cast<size_t>(to - from)};
  }

  // misc moves over blank text and comments, before and after the root.
  const uint8_t* misc(const uint8_t* p) const {
    for (;;) {
      p = skipSpace(p, end_);
      if (!startsWith(p, "<!--")) return p;
      p = comment(p + 4);
      if (!p) return nullptr;
    }
  }

  bool document() {
    const uint8_t* p = begin_;
    if (startsWith(p, "\xEF\xBB\xBF")) p += 3;
    if (startsWith(p, "<?xml") && end_ - p > 5 && is(p[5], kSpace)) {
      p = xmlDeclaration(p + 5);
      if (!p) return false;
    }
    p = misc(p);
    if (!p || p == end_ || *p != '<') return false;
    p = content(p);
    if (!p) return false;
    p = misc(p);
    return p == end_;
  }

  // quoted reads a quoted literal of the XML declaration.
  const uint8_t* quoted(const uint8_t* p, std::string_view& out) const {
    if (p == end_ || (*p != '"' && *p != '\'')) return nullptr;
    const uint8_t quote = *p++;
    const uint8_t* from = p;
    while (p < end_ && *p != quote) ++p;
    if (p == end_) return nullptr;
    out = view(from, p);
    return p + 1;
  }

  const uint8_t* pseudoAttribute(const uint8_t* p, std::string_view name,
                                 std::string_view& value) const {
    if (!startsWith(p, name)) return nullptr;
    p = skipSpace(p + name.size(), end_);
    if (p == end_ || *p != '=') return nullptr;
    return quoted(skipSpace(p + 1, end_), value);
  }

  const uint8_t* xmlDeclaration(const uint8_t* p) const {
    p = skipSpace(p, end_);
    std::string_view value;
    p = pseudoAttribute(p, "version", value);
    if (!p || value != "1.0") return nullptr;
    const uint8_t* after = p;
    p = skipSpace(p, end_);
    bool space = p != after;
    if (space && startsWith(p, "encoding")) {
      p = pseudoAttribute(p, "encoding", value);
      if (!p || !EqualFoldASCII(value, "UTF-8")) return nullptr;
      after = p;
      p = skipSpace(p, end_);
      space = p != after;
    }
    if (space && startsWith(p, "standalone")) {
      p = pseudoAttribute(p, "standalone", value);
      if (!p || (value != "yes" && value != "no")) return nullptr;
      p = skipSpace(p, end_);
    }
    if (!startsWith(p, "?>")) return nullptr;
    return p + 2;
  }

  // comment reads a comment from after its "<!--".
  const uint8_t* comment(const uint8_t* p) const {
    for (;;) {
      p = skip<kInComment>(p, end_);
      if (p == end_) return nullptr;
      if (*p == '-') {
        if (end_ - p >= 2 && p[1] == '-') {
          // "--" may only end the comment.
          if (end_ - p < 3 || p[2] != '>') return nullptr;
          return p + 3;
        }
        ++p;
      } else if (*p >= 0x80) {
        p = multiByte(p, end_);
        if (!p) return nullptr;
      } else {
        return nullptr;  // a control character
      }
    }
  }

  // name reads a name of ASCII characters and tells whether it has a colon;
  // namespaces on, it must also be a qualified name. The name ends at the
  // first byte that cannot continue it; the caller refuses what may not
  // follow (a non-ASCII byte never may).
  const uint8_t* name(const uint8_t* p, bool& colon) const {
    if (p == end_ || !is(*p, kNameStart)) return nullptr;
    const uint8_t* from = p;
    uint16_t seen = kClass[*p++];
    while (p < end_) {
      const uint16_t k = kClass[*p];
      if ((k & kNameChar) == 0) break;
      seen |= k;
      ++p;
    }
    colon = (seen & kColon) != 0;
    if (colon && namespaces_ && !qualified(view(from, p))) return nullptr;
    return p;
  }

  // reference reads an entity or character reference at '&' into out.
  const uint8_t* reference(const uint8_t* p, std::string& out) const {
    ++p;
    if (p == end_) return nullptr;
    if (*p == '#') {
      ++p;
      uint32_t code = 0;
      bool any = false;
      if (p < end_ && *p == 'x') {
        ++p;
        for (int h; p < end_ && (h = HexValue(static_cast<char>(*p))) >= 0; ++p, any = true) {
          code = std::min<uint32_t>(code * 16 + static_cast<uint32_t>(h), 0x110000);
        }
      } else {
        for (; p < end_ && *p >= '0' && *p <= '9'; ++p, any = true) {
          code = std::min<uint32_t>(code * 10 + (*p - '0'), 0x110000);
        }
      }
      if (!any || p == end_ || *p != ';' || !isXmlChar(code)) return nullptr;
      AppendUTF8(out, static_cast<char32_t>(code));
      return p + 1;
    }
    const uint8_t* from = p;
    while (p < end_ && *p != ';' && p - from < 5) ++p;
    if (p == end_ || *p != ';') return nullptr;
    const std::string_view entity = view(from, p);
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
      return nullptr;
    }
    return p + 1;
  }

  // content reads the root element from its '<'.
  const uint8_t* content(const uint8_t* p) {
    for (;;) {
      if (*p == '<') {
        if (end_ - p < 2) return nullptr;
        const uint8_t next = p[1];
        if (next == '/') {
          p = endTag(p + 2);
          if (!p) return nullptr;
          if (open_.empty()) return p;
        } else if (next == '!') {
          if (open_.empty()) return nullptr;
          if (startsWith(p, "<!--")) {
            p = comment(p + 4);
          } else if (startsWith(p, "<![CDATA[")) {
            p = cdata(p + 9);
          } else {
            return nullptr;
          }
          if (!p) return nullptr;
        } else {
          p = startTag(p + 1);
          if (!p) return nullptr;
          if (open_.empty()) return p;
        }
      } else {
        p = text(p);
        if (!p) return nullptr;
      }
      if (p == end_) return nullptr;  // the root is still open
    }
  }

  // plainText moves over character data that needs no decoding.
  const uint8_t* plainText(const uint8_t* p) const {
    for (;;) {
      p = skip<kText>(p, end_);
      if (p == end_) return p;
      const uint8_t c = *p;
      if (c >= 0x80) {
        p = multiByte(p, end_);
        if (!p) return nullptr;
      } else if (c == ']') {
        if (end_ - p >= 3 && p[1] == ']' && p[2] == '>') return nullptr;
        ++p;
      } else {
        return p;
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

  const uint8_t* text(const uint8_t* p) {
    const uint8_t* from = p;
    p = plainText(p);
    if (!p || p == end_) return nullptr;
    if (*p == '<') return deliver(view(from, p)) ? p : nullptr;
    // References or line ends: the text is decoded into a buffer.
    text_.assign(view(from, p));
    for (;;) {
      const uint8_t c = *p;
      if (c == '<') break;
      if (c == '&') {
        p = reference(p, text_);
        if (!p) return nullptr;
      } else if (c == '\r') {
        text_ += '\n';
        ++p;
        if (p < end_ && *p == '\n') ++p;
      } else {
        const uint8_t* run = p;
        p = plainText(p);
        if (!p || p == run) return nullptr;  // a control character
        text_.append(view(run, p));
      }
      if (p == end_) return nullptr;
    }
    return deliver(text_) ? p : nullptr;
  }

  // cdata reads a CDATA section from after its "<![CDATA[".
  const uint8_t* cdata(const uint8_t* p) {
    const uint8_t* from = p;
    bool cr = false;
    for (;;) {
      p = skip<kInCdata>(p, end_);
      if (p == end_) return nullptr;
      const uint8_t c = *p;
      if (c == ']') {
        if (end_ - p >= 3 && p[1] == ']' && p[2] == '>') break;
        ++p;
      } else if (c >= 0x80) {
        p = multiByte(p, end_);
        if (!p) return nullptr;
      } else if (c == '\r') {
        cr = true;
        ++p;
      } else {
        return nullptr;
      }
    }
    const std::string_view data = view(from, p);
    p += 3;
    if (!cr) return deliver(data) ? p : nullptr;
    text_.clear();
    for (size_t i = 0; i < data.size(); ++i) {
      if (data[i] != '\r') {
        text_ += data[i];
      } else {
        text_ += '\n';
        if (i + 1 < data.size() && data[i + 1] == '\n') ++i;
      }
    }
    return deliver(text_) ? p : nullptr;
  }

  // value reads an attribute value from after its opening quote; kPlain is
  // the plain class inside that quote.
  template <uint16_t kPlain>
  const uint8_t* value(const uint8_t* p, uint8_t quote, RawAttr& a) {
    const uint8_t* from = p;
    for (;;) {
      p = skip<kPlain>(p, end_);
      if (p == end_) return nullptr;
      if (*p < 0x80) break;
      p = multiByte(p, end_);
      if (!p) return nullptr;
    }
    if (*p == quote) {
      a.value = view(from, p);
      return p + 1;
    }
    // References or white space to normalise: decoded into scratch_.
    a.decoded = true;
    a.offset = scratch_.size();
    scratch_.append(view(from, p));
    for (;;) {
      const uint8_t c = *p;
      if (c == quote) break;
      if (c == '&') {
        p = reference(p, scratch_);
        if (!p) return nullptr;
      } else if (c == '\t' || c == '\n') {
        scratch_ += ' ';
        ++p;
      } else if (c == '\r') {
        scratch_ += ' ';
        ++p;
        if (p < end_ && *p == '\n') ++p;
      } else if (c >= 0x80) {
        const uint8_t* run = p;
        p = multiByte(p, end_);
        if (!p) return nullptr;
        scratch_.append(view(run, p));
      } else {
        return nullptr;  // '<' or a control character
      }
      const uint8_t* run = p;
      p = skip<kPlain>(p, end_);
      scratch_.append(view(run, p));
      if (p == end_) return nullptr;
    }
    a.length = scratch_.size() - a.offset;
    return p + 1;
  }

  const uint8_t* attribute(const uint8_t* p, RawAttr& a) {
    const uint8_t* from = p;
    p = name(p, a.colon);
    if (!p) return nullptr;
    a.qname = view(from, p);
    a.decoded = false;
    a.declaration = false;
    // Mostly there is no space around the equals sign.
    if (p < end_ && *p != '=') p = skipSpace(p, end_);
    if (p == end_ || *p != '=') return nullptr;
    ++p;
    if (p < end_ && *p != '"') p = skipSpace(p, end_);
    if (p == end_) return nullptr;
    if (*p == '"') return value<kInQuot>(p + 1, '"', a);
    if (*p == '\'') return value<kInApos>(p + 1, '\'', a);
    return nullptr;
  }

  std::optional<std::string_view> lookup(std::string_view prefix) const {
    if (prefix == "xml") return kXmlNS;
    for (size_t i = bindings_.size(); i-- > 0;) {
      if (bindings_[i].prefix == prefix) return std::string_view(bindings_[i].uri);
    }
    return std::nullopt;
  }

  // resolve binds the element's declarations, then names the element and its
  // attributes by namespace URI and local name; it returns the number of
  // attributes named, or -1 to give up.
  int resolve(std::string_view qname, bool colon, size_t count, XmlName& element) {
    for (size_t i = 0; i < count; ++i) {
      RawAttr& a = raw_[i];
      if (a.qname[0] != 'x') continue;
      std::string_view prefix;
      if (a.qname == "xmlns") {
        prefix = "";
      } else if (a.qname.starts_with("xmlns:")) {
        prefix = a.qname.substr(6);
        // A prefix cannot be undeclared, and the reserved ones keep their URIs.
        if (a.value.empty() || prefix == "xml" || prefix == "xmlns") return -1;
      } else {
        continue;
      }
      if (a.value == kXmlNS || a.value == kXmlnsNS || bindings_.size() == kMaxBindings) {
        return -1;
      }
      a.declaration = true;
      bindings_.push_back({std::string(prefix), std::string(a.value)});
    }
    if (!colon) {
      element = {lookup("").value_or(std::string_view()), qname};
    } else {
      const size_t at = qname.find(':');
      auto uri = lookup(qname.substr(0, at));
      if (!uri) return -1;
      element = {*uri, qname.substr(at + 1)};
    }
    int n = 0;
    for (size_t i = 0; i < count; ++i) {
      const RawAttr& a = raw_[i];
      if (a.declaration) continue;
      if (!a.colon) {
        attrs_[n++] = {{{}, a.qname}, a.value};
        continue;
      }
      const size_t at = a.qname.find(':');
      auto uri = lookup(a.qname.substr(0, at));
      if (!uri) return -1;
      const XmlName name{*uri, a.qname.substr(at + 1)};
      for (int j = 0; j < n; ++j) {
        const XmlName& seen = attrs_[j].name;
        if (!seen.ns.empty() && seen.ns == name.ns && seen.local == name.local) return -1;
      }
      attrs_[n++] = {name, a.value};
    }
    return n;
  }

  // startTag reads a start tag from after its '<' and delivers it.
  const uint8_t* startTag(const uint8_t* p) {
    const uint8_t* from = p;
    bool colon = false;
    p = name(p, colon);
    if (!p) return nullptr;
    const std::string_view qname = view(from, p);
    scratch_.clear();
    size_t count = 0;
    bool decoded = false;
    bool empty = false;
    for (;;) {
      const uint8_t* before = p;
      p = skipSpace(p, end_);
      if (p == end_) return nullptr;
      if (*p == '>') {
        ++p;
        break;
      }
      if (*p == '/') {
        if (end_ - p < 2 || p[1] != '>') return nullptr;
        p += 2;
        empty = true;
        break;
      }
      if (p == before || count == kMaxAttributes) return nullptr;
      RawAttr& a = raw_[count];
      p = attribute(p, a);
      if (!p) return nullptr;
      // Each name is checked against the ones before it, and named, as it is
      // read: the tag is not walked a second time.
      for (size_t j = 0; j < count; ++j) {
        if (EqualShort(raw_[j].qname, a.qname)) return nullptr;
      }
      if (!namespaces_) {
        setPlain(attrs_[count].name, a.qname, a.colon);
        attrs_[count].value = a.value;
      }
      decoded |= a.decoded;
      ++count;
    }
    if (decoded) {
      // Decoded values are in scratch_, which may have moved as it grew.
      for (size_t i = 0; i < count; ++i) {
        RawAttr& a = raw_[i];
        if (!a.decoded) continue;
        a.value = std::string_view(scratch_).substr(a.offset, a.length);
        if (!namespaces_) attrs_[i].value = a.value;
      }
    }
    const size_t mark = bindings_.size();
    XmlName element;
    int n = static_cast<int>(count);
    if (namespaces_) {
      n = resolve(qname, colon, count, element);
      if (n < 0) return nullptr;
    } else {
      setPlain(element, qname, colon);
    }
    open_.push_back({qname, mark});
    delivered_ = true;
    if (!sink_.startElement(element, XmlAttrs(attrs_.data(), n))) {
      stopped_ = true;
      return nullptr;
    }
    if (empty && !closeElement()) return nullptr;
    return p;
  }

  // endTag reads an end tag from after its "</". Its name must be the open
  // element's, so it is compared with that name rather than scanned anew.
  const uint8_t* endTag(const uint8_t* p) {
    if (open_.empty()) return nullptr;
    const std::string_view open = open_.back().qname;
    if (static_cast<size_t>(end_ - p) < open.size() ||
        !EqualShort(view(p, p + open.size()), open)) {
      return nullptr;
    }
    p += open.size();
    // The usual end tag closes straight after the name.
    if (p == end_ || *p != '>') {
      // A longer name, or one that goes on in non-ASCII, is another name.
      if (p < end_ && (is(*p, kNameChar) || *p >= 0x80)) return nullptr;
      p = skipSpace(p, end_);
      if (p == end_ || *p != '>') return nullptr;
    }
    return closeElement() ? p + 1 : nullptr;
  }

  bool closeElement() {
    if (bindings_.size() != open_.back().bindings) bindings_.resize(open_.back().bindings);
    open_.pop_back();
    if (!sink_.endElement()) {
      stopped_ = true;
      return false;
    }
    return true;
  }

  const uint8_t* const begin_;
  const uint8_t* const end_;
  Sink& sink_;
  const bool namespaces_;
  bool delivered_ = false;
  bool stopped_ = false;
  std::vector<Open> open_;
  std::array<RawAttr, kMaxAttributes> raw_;
  std::array<XmlAttr, kMaxAttributes> attrs_;
  std::vector<Binding> bindings_;
  std::string scratch_;  // decoded attribute values of the current tag
  std::string text_;     // decoded character data
};

}  // namespace fast_xml_detail

// fastStreamXMLTo is fastStreamXML for a sink of type Sink, whose event
// functions are called on that type.
template <class Sink>
FastEnd fastStreamXMLTo(std::string_view bytes, Sink& sink, bool namespaces) {
  // expat refuses what its int length cannot hold, so the fast path must
  // never accept it either.
  if (bytes.size() > static_cast<size_t>(INT32_MAX)) return FastEnd::kGaveUp;
  return fast_xml_detail::Tokenizer<Sink>(bytes, sink, namespaces).run();
}

// streamXMLTo is streamXML for a sink of type Sink: the fast tokenizer first
// when the build has it, then, for whatever it does not take, the sink's
// restart and expat. Outcomes and causes are therefore always expat's.
template <class Sink>
XmlOutcome streamXMLTo(std::string_view bytes, Sink& sink, XmlShape shape, bool namespaces) {
#if TOLVO_FAST_XML
  switch (fastStreamXMLTo(bytes, sink, namespaces)) {
    case FastEnd::kDone:
      return {XmlEnd::kDone, {}};
    case FastEnd::kStopped:
      return {XmlEnd::kStopped, {}};
    case FastEnd::kGaveUpAfterEvents:
      sink.restart();
      break;
    case FastEnd::kGaveUp:
      break;
  }
#endif
  return streamXMLWithExpat(bytes, sink, shape, namespaces);
}

}  // namespace tolvo::xlsx
