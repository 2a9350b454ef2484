#include <charconv>

#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "xlsx/cells.h"

namespace tolvo::xlsx {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// magnitudeAboveOne tells an overflow from an underflow once the parser has
// said "out of range": it estimates the position of the first significant
// digit (in digits of the given width) plus the exponent.
bool magnitudeAboveOne(std::string_view mantissa, int64_t exponent, int digitBits, int expBits) {
  int64_t pos = 0;  // position of the first significant digit, relative to the point
  size_t point = mantissa.find('.');
  std::string_view intPart = mantissa.substr(0, point);
  size_t firstInt = intPart.find_first_not_of('0');
  if (firstInt != std::string_view::npos) {
    pos = static_cast<int64_t>(intPart.size() - firstInt);
  } else if (point != std::string_view::npos) {
    std::string_view frac = mantissa.substr(point + 1);
    size_t first = frac.find_first_not_of('0');
    pos = first == std::string_view::npos ? -1000000 : -static_cast<int64_t>(first);
  }
  // Both scaled to bits (or decimal digits when the widths are 1).
  return pos * digitBits + exponent * expBits > 0;
}

bool parseExponent(std::string_view s, int64_t& out) {
  // Saturate: only the sign of a huge exponent matters here.
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    if (!isDigit(c)) return false;
    if (v < 100000000) v = v * 10 + (c - '0');
  }
  out = neg ? -v : v;
  return true;
}

// hexFloatOK checks a hexadecimal floating-point body (after "0x"): hex
// digits with at most one point, then a mandatory "p" exponent.
bool hexFloatOK(std::string_view body) {
  size_t p = body.find_first_of("pP");
  if (p == std::string_view::npos) return false;
  std::string_view mant = body.substr(0, p);
  int64_t exp = 0;
  if (!parseExponent(body.substr(p + 1), exp)) return false;
  bool digits = false, point = false;
  for (char c : mant) {
    if (c == '.') {
      if (point) return false;
      point = true;
    } else if (isHex(c)) {
      digits = true;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  double v = 0;
  auto [ptr, ec] =
      std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::hex);
  if (ptr != body.data() + body.size()) return false;
  if (ec == std::errc()) return true;
  if (ec == std::errc::result_out_of_range) return !magnitudeAboveOne(mant, exp, 4, 1);
  return false;
}

// plainDecimal tells the common stored number, digits with at most one
// point, that is always in range: with at most 308 digits before the point it
// stays below 1e308, and without an exponent it cannot fall below the
// smallest value other than by reading as zero. Anything else, or a longer
// text, takes the full parser.
bool plainDecimal(std::string_view s) {
  if (s.size() > 308) return false;
  bool digit = false, point = false;
  for (char c : s) {
    if (isDigit(c)) {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// isFloat64 accepts what a standard decimal floating-point parser accepts for
// a 64-bit value: sign, digits, fraction, exponent, the spellings of infinity
// and not-a-number, and hexadecimal forms; values beyond the range are refused
// (an underflow reads as zero and is accepted).
bool isFloat64(std::string_view s) {
  if (s.empty()) return false;
  std::string_view body = s;
  bool sign = false;
  if (body[0] == '+' || body[0] == '-') {
    body.remove_prefix(1);
    sign = true;
  }
  if (body.empty()) return false;
  // The usual stored number first: none of the other spellings below is a
  // plain decimal.
  if (plainDecimal(body)) return true;
  if (EqualFoldASCII(body, "inf") || EqualFoldASCII(body, "infinity")) return true;
  if (EqualFoldASCII(body, "nan")) return !sign;
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    return hexFloatOK(body.substr(2));
  }
  if (!isDigit(body[0]) && body[0] != '.') return false;
  double v = 0;
  auto [ptr, ec] =
      std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  if (ptr != body.data() + body.size()) return false;
  if (ec == std::errc()) return true;
  if (ec != std::errc::result_out_of_range) return false;
  size_t e = body.find_first_of("eE");
  int64_t exp = 0;
  if (e != std::string_view::npos && !parseExponent(body.substr(e + 1), exp)) return false;
  return !magnitudeAboveOne(body.substr(0, e), exp, 1, 1);
}

std::string formulaKind(const std::string& t) {
  if (t.empty() || t == "normal") return "formula";
  return t + " formula";
}

}  // namespace

Result<CellValue> cellValue(const CellXML& cell, const StyleTable& styles, std::string_view label,
                            const SharedStrings& shared) {
  CellValue out;
  auto has = cellValueTo(cell, styles, label, shared, out.Value, out.Warnings);
  if (!has.has_value()) return Fail(has.error());
  out.HasValue = *has;
  return out;
}

Result<bool> cellValueTo(const CellXML& cell, const StyleTable& styles, std::string_view label,
                         const SharedStrings& shared, std::string& value,
                         std::vector<std::string>& warnings) {
  if (cell.HasF) {
    warnings.push_back(
        Str(label, ": ", formulaKind(cell.FKind), " not evaluated; cached value not trusted"));
    return false;
  }
  const std::string_view v = cell.V ? std::string_view(*cell.V) : std::string_view();
  const std::string_view trimmed = TrimSpace(v);
  // A view compares by length first: each test below is a size check and
  // at most a few bytes.
  const std::string_view t = cell.T;

  if (t.empty() || t == "n") {
    if (trimmed.empty()) return false;
    if (!isFloat64(trimmed)) {
      return Fail(Str("xlsx: ", label, " has invalid numeric value ", Quote(v)));
    }
    value.assign(v);  // the stored text exactly, never re-formatted
    if (cell.S) {
      int64_t s = *cell.S;
      if (s >= 0 && static_cast<uint64_t>(s) < styles.size()) {
        const std::string& note = styles[static_cast<size_t>(s)];
        if (!note.empty())
          warnings.push_back(Str(label, ": unsupported ", note, "; raw value kept"));
      } else {
        warnings.push_back(Str(label, ": style index ", s, " not defined; number format unknown"));
      }
    }
    return true;
  }
  if (t == "s") {
    if (trimmed.empty()) return false;
    int64_t k = 0;
    if (!ParseInt64(trimmed, k) || k < 0 || static_cast<uint64_t>(k) >= shared.size()) {
      return Fail(Str("xlsx: ", label, " references invalid shared string ", Quote(v)));
    }
    value.assign(shared[static_cast<size_t>(k)]);
    return true;
  }
  if (t == "str") {
    value.assign(v);
    warnings.push_back(Str(label, ": string formula result without formula; value not trusted"));
    return true;
  }
  if (t == "inlineStr") {
    if (!cell.Is) return false;
    cell.Is->textInto(value);
    return true;
  }
  if (t == "b") {
    if (trimmed.empty()) return false;
    if (trimmed == "0" || trimmed == "false") {
      value.assign("FALSE");
    } else if (trimmed == "1" || trimmed == "true") {
      value.assign("TRUE");
    } else {
      return Fail(Str("xlsx: ", label, " has invalid boolean ", Quote(v)));
    }
    return true;
  }
  if (t == "e") {
    value.assign(v);
    warnings.push_back(Str(label, ": error cell ", Quote(v)));
    return !v.empty();
  }
  if (t == "d") {
    value.assign(v);
    warnings.push_back(Str(label, ": ISO date cell"));
    return !v.empty();
  }
  return Fail(Str("xlsx: ", label, " has unsupported cell type ", Quote(t)));
}

}  // namespace tolvo::xlsx
