// Decoding records straight from a document's text, in one pass (internal).
//
// Every ledger operation reads both documents of its store. Parsing them into
// a tree first and decoding the tree afterwards touches every value twice and
// builds (and frees) the tree; TextDecoder reads the text once, straight into
// the records of the field tables (fields.h), for the documents as the store
// writes them and for what a reader must also accept: members in any order,
// names in any letter case, unknown members, escapes and non-ASCII text.
//
// It is strict, and it gives up rather than guess. It completes only on text
// that is valid JSON, and then with the records the tree decoder
// (field_decoder.h) makes of it. Anything it leaves to that decoder makes it
// give up: a member or map key given twice, a value of the wrong kind, a null
// receipt or entry, a number that is not a plain integer of at most 18
// digits, a surrogate escape, nesting deeper than kMaxTextDepth, any syntax
// error. The caller then decodes the text the other way, which stays the
// authority for what is refused and with which message.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/encoding.h"
#include "base/utf8.h"
#include "ledger/field_decoder.h"
#include "ledger/fields.h"

namespace tolvo::ledger::schema {

// Values nested deeper than this are left to the tree decoder (whose parser
// accepts more); the documents themselves nest five levels.
inline constexpr int kMaxTextDepth = 64;

class TextDecoder {
 public:
  explicit TextDecoder(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Every list or map member that was present (not null), by field name.
  std::set<std::string_view> present;

  // document decodes the whole text as one record: true when it did, false
  // when it gave up (`out` is then half filled and must be dropped).
  template <Record R>
  bool document(R& out) {
    space();
    if (!at('{') || !record(out, 0)) return false;
    space();
    return p_ == end_;
  }

 private:
  enum class Step { Next, Closed, Failed };

  bool at(char c) const { return p_ != end_ && *p_ == c; }

  static bool isSpace(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

  // space skips white space; the indentation of a written document comes
  // in runs of a few bytes, taken eight at a time (spaces).
  void space() {
    // Most places have none, or the one space after a colon.
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return;
    if (p_ != end_ && *p_ == ' ' && p_ + 1 != end_ && static_cast<unsigned char>(p_[1]) > ' ') {
      ++p_;
      return;
    }
    spaces();
  }

  void spaces() {
    const char* p = p_;
    if (p == end_ || !isSpace(*p)) return;
    // A written document's white space is a line end and an indentation.
    if (*p == '\n') ++p;
    while (std::endian::native == std::endian::little && end_ - p >= 8) {
      uint64_t x;
      std::memcpy(&x, p, 8);
      const uint64_t other = x ^ 0x2020202020202020ULL;  // eight spaces
      if (other != 0) {
        p += std::countr_zero(other) / 8;
        break;
      }
      p += 8;
    }
    while (p != end_ && isSpace(*p)) ++p;
    p_ = p;
  }

  // after reads what follows an item or member: a comma before the next, or
  // the closing bracket.
  Step after(char close) {
    space();
    if (at(',')) {
      ++p_;
      space();
      return Step::Next;
    }
    if (at(close)) {
      ++p_;
      return Step::Closed;
    }
    return Step::Failed;
  }

  // open enters an object or array at p_: Next when a member or item
  // follows, Closed when it was empty.
  Step open(char close) {
    ++p_;
    space();
    if (at(close)) {
      ++p_;
      return Step::Closed;
    }
    return Step::Next;
  }

  // colon reads the separator between a member's name and its value.
  bool colon() {
    space();
    if (!at(':')) return false;
    ++p_;
    space();
    return true;
  }

  bool literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // null consumes a null when one stands at p_.
  bool null() { return at('n') && literal("null"); }

  // special tells the bytes a string cannot hold as they are: quote,
  // backslash, controls and every byte from 0x80 on (UTF-8, checked).
  static bool special(unsigned char b) { return b == '"' || b == '\\' || b < 0x20 || b >= 0x80; }

  // specials16 marks, bit i for byte i, the special bytes of the 16 at `p`.
  static uint32_t specials16(const char* p) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i quote = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'));
    // A signed comparison: the bytes from 0x80 on are below 0x20 too.
    const __m128i low = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    return static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(quote, backslash), low)));
#else
    uint32_t marks = 0;
    for (int i = 0; i < 16; ++i) {
      if (special(static_cast<unsigned char>(p[i]))) marks |= 1u << i;
    }
    return marks;
#endif
  }

  // plain skips the bytes a string holds as they are, up to the first
  // special one (or the end).
  void plain() {
    const char* p = p_;
    while (end_ - p >= 16) {
      const uint32_t marks = specials16(p);
      if (marks != 0) {
        p_ = p + std::countr_zero(marks);
        return;
      }
      p += 16;
    }
    while (p != end_ && !special(static_cast<unsigned char>(*p))) ++p;
    p_ = p;
  }

  // escape appends the character of the escape at p_ (a backslash).
  bool escape(std::string& out) {
    if (end_ - p_ < 2) return false;
    char c;
    switch (p_[1]) {
      case '"':
        c = '"';
        break;
      case '\\':
        c = '\\';
        break;
      case '/':
        c = '/';
        break;
      case 'b':
        c = '\b';
        break;
      case 'f':
        c = '\f';
        break;
      case 'n':
        c = '\n';
        break;
      case 'r':
        c = '\r';
        break;
      case 't':
        c = '\t';
        break;
      case 'u': {
        if (end_ - p_ < 6) return false;
        char32_t r = 0;
        for (int i = 2; i < 6; ++i) {
          const int d = HexValue(p_[i]);
          if (d < 0) return false;
          r = r * 16 + static_cast<char32_t>(d);
        }
        // Surrogates come in pairs whose rules the other decoder keeps.
        if (r >= 0xD800 && r <= 0xDFFF) return false;
        AppendUTF8(out, r);
        p_ += 6;
        return true;
      }
      default:
        return false;
    }
    out += c;
    p_ += 2;
    return true;
  }

  // rest reads the remainder of a string from p_, which stands on a byte
  // plain() stopped at, appending the text to `out`. Event keys hold an
  // escaped quote every few bytes: sixteen bytes are looked at together, the
  // pieces between their escapes gathered in a buffer of its own, and the
  // whole appended at the end.
  bool rest(std::string& out) {
    constexpr size_t kRoom = 256;
    char buf[kRoom + 32];
    size_t n = 0;
    const char* p = p_;
    for (;;) {
      if (n > kRoom) {
        out.append(buf, n);
        n = 0;
      }
      // Sixteen bytes, copied sixteen at a time (the copies read up to 31
      // bytes ahead; only what counts is kept).
      if (end_ - p >= 32) {
        uint32_t marks = specials16(p);
        size_t at = 0;  // the first byte of the sixteen not yet taken
        for (;;) {
          if (marks == 0) {
            std::memcpy(buf + n, p + at, 16);
            n += 16 - at;
            p += 16;
            break;
          }
          const size_t i = std::countr_zero(marks);
          std::memcpy(buf + n, p + at, 16);
          n += i - at;
          if (p[i] == '\\' && i + 1 < 16 && (p[i + 1] == '"' || p[i + 1] == '\\')) {
            buf[n++] = p[i + 1];
            at = i + 2;
            marks &= ~((2u << (i + 1)) - 1);
            continue;
          }
          p += i;  // the special byte is dealt with below
          break;
        }
        if (p == end_ || !special(static_cast<unsigned char>(*p))) continue;
      } else if (p != end_ && !special(static_cast<unsigned char>(*p))) {
        buf[n++] = *p++;
        continue;
      }
      if (p == end_) return false;
      const auto b = static_cast<unsigned char>(*p);
      if (b == '"') {
        out.append(buf, n);
        p_ = p + 1;
        return true;
      }
      if (b == '\\' && end_ - p >= 2 && (p[1] == '"' || p[1] == '\\')) {
        buf[n++] = p[1];
        p += 2;
        continue;
      }
      out.append(buf, n);
      n = 0;
      p_ = p;
      if (b == '\\') {
        if (!escape(out)) return false;
        p = p_;
        continue;
      }
      if (b < 0x80) return false;  // a control character
      const Rune r = DecodeRune(std::string_view(p, end_ - p));
      if (r.size <= 1) return false;  // not UTF-8
      out.append(p, r.size);
      p += r.size;
    }
  }

  // text reads the string at p_ (a quote). A plain string is viewed where it
  // stands; any other is built in `scratch_`, valid until the next string.
  bool text(std::string_view& out) {
    const char* start = ++p_;
    plain();
    if (at('"')) {
      out = std::string_view(start, p_ - start);
      ++p_;
      return true;
    }
    scratch_.assign(start, p_ - start);
    if (!rest(scratch_)) return false;
    out = scratch_;
    return true;
  }

  // text reads the string at p_ (a quote) into `out`.
  bool text(std::string& out) {
    const char* start = ++p_;
    plain();
    // A new string is built rather than the field's assigned: the
    // construction skips assign's checks for overlap and reuse.
    out = std::string(start, p_ - start);
    if (at('"')) {
      ++p_;
      return true;
    }
    return rest(out);
  }

  // integer reads a plain integer: no fraction or exponent, no leading zero,
  // no minus zero, at most 18 digits (so it fits without a check).
  bool integer(int64_t& out) {
    const bool negative = at('-');
    if (negative) ++p_;
    if (p_ == end_ || *p_ < '0' || *p_ > '9') return false;
    int64_t v = 0;
    if (*p_ == '0') {
      if (negative) return false;
      ++p_;
    } else {
      const char* first = p_;
      while (p_ != end_ && *p_ >= '0' && *p_ <= '9') {
        if (p_ - first == 18) return false;
        v = v * 10 + (*p_ - '0');
        ++p_;
      }
    }
    if (p_ != end_ && ((*p_ >= '0' && *p_ <= '9') || *p_ == '.' || *p_ == 'e' || *p_ == 'E')) {
      return false;
    }
    out = negative ? -v : v;
    return true;
  }

  // skip validates a value nobody reads (an unknown member's).
  bool skip(int depth) {
    if (depth > kMaxTextDepth || p_ == end_) return false;
    switch (*p_) {
      case '"': {
        std::string_view ignored;
        return text(ignored);
      }
      case '{': {
        for (Step s = open('}'); s != Step::Closed; s = after('}')) {
          std::string_view key;
          if (s == Step::Failed || !at('"') || !text(key) || !colon() || !skip(depth + 1)) {
            return false;
          }
        }
        return true;
      }
      case '[': {
        for (Step s = open(']'); s != Step::Closed; s = after(']')) {
          if (s == Step::Failed || !skip(depth + 1)) return false;
        }
        return true;
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default: {
        int64_t ignored;
        return integer(ignored);
      }
    }
  }

  // Values, one per field type. Null leaves the field as it is.

  bool value(std::string& out, int) { return null() || (at('"') && text(out)); }

  bool value(EntryState& out, int) {
    if (null()) return true;
    std::string_view t;
    if (!at('"') || !text(t)) return false;
    out = EntryState::FromText(t);
    return true;
  }

  bool value(int64_t& out, int) { return null() || integer(out); }

  bool value(int& out, int) {
    if (null()) return true;
    int64_t wide;
    if (!integer(wide) || wide < INT32_MIN || wide > INT32_MAX) return false;
    out = static_cast<int>(wide);
    return true;
  }

  bool value(bool& out, int) {
    if (null()) return true;
    if (at('t') && literal("true")) {
      out = true;
      return true;
    }
    if (at('f') && literal("false")) {
      out = false;
      return true;
    }
    return false;
  }

  bool value(std::vector<std::string>& out, int, std::string_view name) {
    if (null()) return true;
    if (!at('[')) return false;
    present.insert(name);
    for (Step s = open(']'); s != Step::Closed; s = after(']')) {
      if (s == Step::Failed) return false;
      // A null item is an empty text, as null leaves any field empty.
      std::string& item = out.emplace_back();
      if (!null() && !(at('"') && text(item))) return false;
    }
    return true;
  }

  template <Record R>
  bool value(std::vector<R>& out, int depth, std::string_view name) {
    if (null()) return true;
    if (!at('[')) return false;
    present.insert(name);
    for (Step s = open(']'); s != Step::Closed; s = after(']')) {
      if (s == Step::Failed) return false;
      R& item = out.emplace_back();
      if (!null() && !(at('{') && record(item, depth + 1))) return false;
    }
    return true;
  }

  template <Record R>
  bool value(R& out, int depth) {
    return null() || (at('{') && record(out, depth));
  }

  template <Record R>
  bool value(std::map<std::string, R>& out, int depth, std::string_view name) {
    if (null()) return true;
    if (!at('{')) return false;
    present.insert(name);
    for (Step s = open('}'); s != Step::Closed; s = after('}')) {
      std::string_view key;
      if (s == Step::Failed || !at('"') || !text(key) || !colon() || !at('{')) return false;
      // The documents are written sorted by key, so the end is where each
      // member goes; it is decoded where it stays.
      const size_t before = out.size();
      auto it = out.try_emplace(out.end(), std::string(key));
      if (out.size() == before || !record(it->second, depth + 1)) return false;
    }
    return true;
  }

  bool value(std::map<std::string, std::string>& out, int, std::string_view name) {
    if (null()) return true;
    if (!at('{')) return false;
    present.insert(name);
    for (Step s = open('}'); s != Step::Closed; s = after('}')) {
      std::string_view key;
      if (s == Step::Failed || !at('"') || !text(key) || !colon()) return false;
      const size_t before = out.size();
      auto it = out.try_emplace(out.end(), std::string(key));
      if (out.size() == before) return false;
      if (!null() && !(at('"') && text(it->second))) return false;
    }
    return true;
  }

  // field decodes a member's value into its field; the lists and maps also
  // record that they were present.
  template <class T>
  bool field(const Field& f, T& member, int depth) {
    if constexpr (requires { value(member, depth + 1, f.name); }) {
      return value(member, depth + 1, f.name);
    } else {
      return value(member, depth + 1);
    }
  }

  // record decodes the members of the object at p_ into `out`, which is at
  // `depth`.
  template <Record R>
  bool record(R& out, int depth) {
    if (depth >= kMaxTextDepth) return false;
    Step s = open('}');
    if (s == Step::Closed) return true;
    std::array<bool, kMaxFields> seen{};
    // The store writes every member in table order: each field is first
    // looked for where it would stand, with one comparison of its name.
    size_t k = 0;
    fields(out, [&](const Field& f, auto& member) {
      const size_t i = k++;
      if (s != Step::Next || !named(f.name)) return;
      seen[i] = true;
      s = colon() && field(f, member, depth) ? after('}') : Step::Failed;
    });
    // Whatever is left: unknown members, other orders, other letter cases,
    // escaped names.
    const std::vector<std::string_view>& names = namesOf<R>();
    while (s == Step::Next) {
      std::string_view key;
      if (!at('"') || !text(key) || !colon()) return false;
      const size_t i = lookUp(names, key);
      if (i == names.size()) {
        if (!skip(depth + 1)) return false;
      } else {
        // A repeat has its own rules of which one counts: the tree decoder's.
        if (seen[i]) return false;
        seen[i] = true;
        bool ok = false;
        size_t j = 0;
        fields(out, [&](const Field& f, auto& member) {
          if (j++ == i) ok = field(f, member, depth);
        });
        if (!ok) return false;
      }
      s = after('}');
    }
    return s == Step::Closed;
  }

  // named consumes the member name at p_ when it is exactly `name` as written
  // (a name with escapes is left for the slower look-up).
  bool named(std::string_view name) {
    const size_t n = name.size();
    if (static_cast<size_t>(end_ - p_) < n + 2 || p_[0] != '"' || p_[n + 1] != '"') return false;
    // Names are short: compared here, eight bytes at a time, not by a call.
    const char* a = p_ + 1;
    const char* b = name.data();
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a + i, 8);
      std::memcpy(&y, b + i, 8);
      if (x != y) return false;
    }
    for (; i < n; ++i) {
      if (a[i] != b[i]) return false;
    }
    p_ += n + 2;
    return true;
  }

  // lookUp finds the field a member name stands for: the exact name, else
  // the last one equal in ASCII letter case; names.size() for none.
  static size_t lookUp(const std::vector<std::string_view>& names, std::string_view key) {
    for (size_t j = 0; j < names.size(); ++j) {
      if (names[j] == key) return j;
    }
    size_t found = names.size();
    for (size_t j = 0; j < names.size(); ++j) {
      if (EqualFoldASCII(key, names[j])) found = j;
    }
    return found;
  }

  const char* p_;
  const char* end_;
  std::string scratch_;
};

}  // namespace tolvo::ledger::schema
