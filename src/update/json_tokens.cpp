/*
 * Walks JSON text with a single cursor, pos_, which each reader moves past the token it accepts.
 * The string, number and literal readers expect the cursor on the token's first byte, so callers
 * run skipSpace first; skipValue does that itself and leaves any white space after the value
 * unread. It recurses through skipValueAt and discards what the readers return, keeping just their
 * syntax checks. After a failure the cursor stays near the fault and is not rewound to the token's
 * start.
 */
#include "update/json_tokens.h"

#include "base/encoding.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"

namespace tolvo::update::internal {

namespace {
// Deep nesting has no use in a manifest; the bound keeps recursion shallow.
constexpr int kMaxDepth = 64;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

void JSONScanner::skipSpace() {
  while (!atEnd()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++pos_;
  }
}

// At the end of input the context is ignored, which is why callers that have just tested atEnd
// pass an empty one. The offset counts bytes from zero.
Error JSONScanner::syntaxError(std::string_view context) const {
  if (atEnd()) return Error("unexpected end of JSON input");
  return Error(Str("invalid character ", Quote(text_.substr(pos_, 1)), " ", context, " at offset ",
                   static_cast<unsigned long long>(pos_)));
}

Result<std::string> JSONScanner::readString() {
  if (peek() != '"') return Fail(syntaxError("looking for beginning of string"));
  ++pos_;
  std::string out;
  while (true) {
    if (atEnd()) return Fail(syntaxError(""));
    unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c < 0x20) return Fail(syntaxError("in string literal"));
    if (c == '\\') {
      ++pos_;
      if (atEnd()) return Fail(syntaxError(""));
      char e = text_[pos_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          // Moves the cursor only once all four digits are good, so a failure is reported at the
          // first of them. The subtraction cannot wrap, because pos_ never exceeds the text's size
          // here.
          auto hex4 = [&](char32_t& v) -> bool {
            if (text_.size() - pos_ < 4) return false;
            v = 0;
            for (int i = 0; i < 4; ++i) {
              int d = HexValue(text_[pos_ + i]);
              if (d < 0) return false;
              v = v << 4 | static_cast<char32_t>(d);
            }
            pos_ += 4;
            return true;
          };
          char32_t r;
          if (!hex4(r)) return Fail(syntaxError("in \\u hexadecimal character escape"));
          if (r >= 0xD800 && r < 0xDC00) {
            // A high surrogate pairs only with an escaped low surrogate.
            size_t save = pos_;
            char32_t lo;
            if (text_.substr(pos_, 2) == "\\u" && (pos_ += 2, hex4(lo)) && lo >= 0xDC00 &&
                lo < 0xE000) {
              r = 0x10000 + ((r - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              pos_ = save;
              r = kRuneError;
            }
          } else if (r >= 0xDC00 && r < 0xE000) {
            r = kRuneError;
          }
          AppendUTF8(out, r);
          break;
        }
        default:
          // Steps back so that the error names the bad escape letter, not the byte after it.
          --pos_;
          return Fail(syntaxError("in string escape code"));
      }
      continue;
    }
    Rune r = DecodeRune(text_, pos_);
    // Size 1 marks an undecodable byte; a genuine U+FFFD in the text is three bytes long and is
    // copied as it stands.
    if (r.value == kRuneError && r.size == 1) {
      AppendUTF8(out, kRuneError);
    } else {
      out.append(text_.substr(pos_, r.size));
    }
    pos_ += r.size;
  }
}

// The result is a view into the scanned text and lives no longer than that buffer. A leading zero
// ends the integer part, so "012" yields "0" and leaves the caller to stumble on "1".
Result<std::string_view> JSONScanner::readNumber() {
  size_t start = pos_;
  if (peek() == '-') ++pos_;
  if (peek() == '0') {
    ++pos_;
  } else if (isDigit(peek())) {
    while (isDigit(peek())) ++pos_;
  } else {
    return Fail(syntaxError("in numeric literal"));
  }
  if (peek() == '.') {
    ++pos_;
    if (!isDigit(peek())) return Fail(syntaxError("after decimal point in numeric literal"));
    while (isDigit(peek())) ++pos_;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++pos_;
    if (peek() == '+' || peek() == '-') ++pos_;
    if (!isDigit(peek())) return Fail(syntaxError("in exponent of numeric literal"));
    while (isDigit(peek())) ++pos_;
  }
  return text_.substr(start, pos_ - start);
}

// What follows the word is not examined: "nullx" returns null with the cursor on "x".
Result<std::string_view> JSONScanner::readLiteral() {
  for (std::string_view lit :
       {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
    if (peek() != lit[0]) continue;
    for (size_t i = 0; i < lit.size(); ++i) {
      if (atEnd() || text_[pos_] != lit[i]) return Fail(syntaxError("in literal"));
      ++pos_;
    }
    return lit;
  }
  return Fail(syntaxError("looking for beginning of value"));
}

Status JSONScanner::skipValue() { return skipValueAt(0); }

Status JSONScanner::skipValueAt(int depth) {
  // The outermost value has depth 0, so 65 nested arrays pass if the innermost is empty, while an
  // element inside it would be at depth 65 and fail.
  if (depth > kMaxDepth) return Fail("exceeded max depth");
  skipSpace();
  char c = peek();
  if (c == '"') {
    auto s = readString();
    if (!s) return Fail(s.error());
    return OK();
  }
  if (c == '-' || isDigit(c)) {
    auto n = readNumber();
    if (!n) return Fail(n.error());
    return OK();
  }
  if (c == '{' || c == '[') {
    const char close = c == '{' ? '}' : ']';
    ++pos_;
    skipSpace();
    // Empty containers are accepted only here. After a comma another member or element is
    // required, so "[1,]" fails.
    if (peek() == close) {
      ++pos_;
      return OK();
    }
    while (true) {
      if (close == '}') {
        skipSpace();
        auto key = readString();
        if (!key) return Fail(key.error());
        skipSpace();
        if (peek() != ':') return Fail(syntaxError("after object key"));
        ++pos_;
      }
      if (auto st = skipValueAt(depth + 1); !st) return st;
      skipSpace();
      if (peek() == ',') {
        ++pos_;
        continue;
      }
      if (peek() == close) {
        ++pos_;
        return OK();
      }
      return Fail(
          syntaxError(close == '}' ? "after object key:value pair" : "after array element"));
    }
  }
  auto lit = readLiteral();
  if (!lit) return Fail(lit.error());
  return OK();
}

}  // namespace tolvo::update::internal
