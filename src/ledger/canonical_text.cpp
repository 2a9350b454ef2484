#include "ledger/canonical_text.h"

#include <charconv>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "base/encoding.h"
#include "base/json_plain.h"
#include "base/utf8.h"
#include "ledger/fields.h"
#include "ledger/records.h"

namespace tolvo::ledger {
namespace {

using schema::Empty;
using schema::Field;

// reader walks a compact text and accepts only what the writer writes, by
// the records' field tables: each value function reads one value of its
// type in the writer's form, reports through `empty` whether it is the
// type's empty value (the writer leaves such members out or writes null),
// and answers false at the first byte the writer would not have written.
class reader {
 public:
  explicit reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool atEnd() const { return p_ == end_; }

  template <schema::Record R>
  bool record(bool digestForm) {
    if (!take('{')) return false;
    // Only the table and the member types are used.
    static const R shape{};
    bool first = true;
    bool ok = true;
    schema::fields(shape, [&](const Field& f, const auto& member) {
      if (!ok || (digestForm && f.undigested)) return;
      const char* at = p_;
      if (!name(f.name, first)) {
        // Only a member the writer leaves out when empty may be missing.
        p_ = at;
        ok = f.empty == Empty::Omitted;
        return;
      }
      first = false;
      if (f.empty == Empty::Null && literal("null")) return;
      bool empty = false;
      using M = std::remove_cvref_t<decltype(member)>;
      ok = value(static_cast<const M*>(nullptr), empty) && (!empty || f.empty == Empty::Kept);
    });
    return ok && take('}');
  }

 private:
  bool take(char c) {
    if (p_ == end_ || *p_ != c) return false;
    ++p_;
    return true;
  }
  bool literal(std::string_view s) {
    if (static_cast<size_t>(end_ - p_) < s.size() || std::memcmp(p_, s.data(), s.size()) != 0)
      return false;
    p_ += s.size();
    return true;
  }
  // name reads a member name of the table (plain letters, never escaped)
  // with its colon, after a comma unless it is the first member.
  bool name(std::string_view n, bool first) {
    if (!first && !take(',')) return false;
    if (static_cast<size_t>(end_ - p_) < n.size() + 3 || p_[0] != '"' ||
        std::memcmp(p_ + 1, n.data(), n.size()) != 0 || p_[n.size() + 1] != '"' ||
        p_[n.size() + 2] != ':')
      return false;
    p_ += n.size() + 3;
    return true;
  }

  // text reads a string in AppendString's form; `decoded` (may be null)
  // receives its bytes.
  bool text(std::string* decoded, bool& empty) {
    if (!take('"')) return false;
    const char* start = p_;
    for (;;) {
      const size_t run = json::PlainRun(p_, static_cast<size_t>(end_ - p_));
      if (decoded != nullptr) decoded->append(p_, run);
      p_ += run;
      if (p_ == end_) return false;
      const auto b = static_cast<unsigned char>(*p_);
      if (b == '"') {
        empty = p_ == start;
        ++p_;
        return true;
      }
      if (b == '\\') {
        if (!escape(decoded)) return false;
        continue;
      }
      if (b < 0x80) return false;  // a control, `<`, `>` or `&` left as it is
      // Valid UTF-8 is written as it is, except U+2028 and U+2029.
      const Rune r = DecodeRune(std::string_view(p_, static_cast<size_t>(end_ - p_)));
      if ((r.value == kRuneError && r.size == 1) || r.value == 0x2028 || r.value == 0x2029)
        return false;
      if (decoded != nullptr) decoded->append(p_, r.size);
      p_ += r.size;
    }
  }

  // escape reads one escape AppendString writes: \" \\ \b \t \n \f \r, the
  // other controls as \u00hh, <>& as \u003c \u003e \u0026, and \u2028 and
  // \u2029, all in lower case.
  bool escape(std::string* decoded) {
    if (end_ - p_ < 2) return false;
    char c = 0;
    switch (p_[1]) {
      case '"':
        c = '"';
        break;
      case '\\':
        c = '\\';
        break;
      case 'b':
        c = '\b';
        break;
      case 't':
        c = '\t';
        break;
      case 'n':
        c = '\n';
        break;
      case 'f':
        c = '\f';
        break;
      case 'r':
        c = '\r';
        break;
      case 'u':
        return unicodeEscape(decoded);
      default:
        return false;
    }
    if (decoded != nullptr) *decoded += c;
    p_ += 2;
    return true;
  }
  bool unicodeEscape(std::string* decoded) {
    if (end_ - p_ < 6) return false;
    char32_t v = 0;
    for (int i = 2; i < 6; ++i) {
      const char h = p_[i];
      if (h >= '0' && h <= '9') {
        v = v * 16 + static_cast<char32_t>(h - '0');
      } else if (h >= 'a' && h <= 'f') {
        v = v * 16 + static_cast<char32_t>(h - 'a' + 10);
      } else {
        return false;
      }
    }
    const bool shortForm = v == '\b' || v == '\t' || v == '\n' || v == '\f' || v == '\r';
    if (!((v < 0x20 && !shortForm) || v == '<' || v == '>' || v == '&' || v == 0x2028 ||
          v == 0x2029))
      return false;
    if (decoded != nullptr) AppendUTF8(*decoded, v);
    p_ += 6;
    return true;
  }

  // integer reads an integer as std::to_chars writes it (no sign but a
  // minus, no leading zero, no "-0"), within the range of T.
  template <class T>
  bool integer(bool& empty) {
    const char* start = p_;
    if (p_ != end_ && *p_ == '-') ++p_;
    const char* digits = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    if (p_ == digits || (*digits == '0' && (p_ - digits > 1 || digits != start))) return false;
    T v{};
    auto [end, ec] = std::from_chars(start, p_, v);
    if (ec != std::errc() || end != p_) return false;
    empty = v == 0;
    return true;
  }

  bool value(const std::string*, bool& empty) { return text(nullptr, empty); }
  bool value(const EntryState*, bool& empty) { return text(nullptr, empty); }
  bool value(const int64_t*, bool& empty) { return integer<int64_t>(empty); }
  bool value(const int*, bool& empty) { return integer<int>(empty); }
  bool value(const bool*, bool& empty) {
    if (literal("true")) {
      empty = false;
      return true;
    }
    empty = true;
    return literal("false");
  }
  template <schema::Record R>
  bool value(const R*, bool& empty) {
    empty = false;  // a nested record is always written
    return record<R>(false);
  }
  template <class T>
  bool value(const std::vector<T>*, bool& empty) {
    if (!take('[')) return false;
    empty = take(']');
    if (empty) return true;
    do {
      bool itemEmpty = false;
      if (!value(static_cast<const T*>(nullptr), itemEmpty)) return false;
    } while (take(','));
    return take(']');
  }
  template <class T>
  bool value(const std::map<std::string, T>*, bool& empty) {
    if (!take('{')) return false;
    empty = take('}');
    if (empty) return true;
    std::string last, key;
    bool any = false;
    do {
      key.clear();
      bool keyEmpty = false;
      if (!text(&key, keyEmpty)) return false;
      // The writer's maps are sorted by key bytes, each key once.
      if (any && !(last < key)) return false;
      any = true;
      last.swap(key);
      bool memberEmpty = false;
      if (!take(':') || !value(static_cast<const T*>(nullptr), memberEmpty)) return false;
    } while (take(','));
    return take('}');
  }

  const char* p_;
  const char* end_;
};

}  // namespace

bool CanonicalStateText(std::string_view compact) {
  reader r(compact);
  return r.record<LedgerState>(true) && r.atEnd();
}

bool DigestShownByText(std::string minified, std::string_view digest) {
  constexpr std::string_view head = "{\"digest\":\"";
  constexpr std::string_view tail = "\",";
  const size_t n = head.size() + digest.size() + tail.size();
  if (digest.empty() || minified.size() <= n ||
      std::string_view(minified).substr(0, head.size()) != head ||
      std::string_view(minified).substr(head.size(), digest.size()) != digest ||
      std::string_view(minified).substr(head.size() + digest.size(), tail.size()) != tail) {
    return false;
  }
  // The rest as a document of its own: its first member opens it.
  minified[n - 1] = '{';
  const std::string_view rest = std::string_view(minified).substr(n - 1);
  return CanonicalStateText(rest) && Sha256Hex(rest) == digest;
}

}  // namespace tolvo::ledger
