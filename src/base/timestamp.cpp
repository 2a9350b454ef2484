/*
 * Converts between a 64-bit count of nanoseconds since 1970 and RFC 3339 text. Formatting splits
 * the count into days, seconds of the day and a fraction, then turns the days into a calendar
 * date. Parsing checks fixed column positions, reads the optional fraction and the zone, and
 * rebuilds the count the other way round. The two day-number helpers are inverses of each other
 * and work in 400-year cycles of 146097 days.
 */
#include "base/timestamp.h"

#include "base/strings.h"

namespace tolvo {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the previous year, so the leap day comes last and one
  // formula gives every month start.
  y -= m <= 2;
  // Rounds down, not toward zero, so yoe stays within 0 to 399: y = -1 gives era -1 and yoe 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day within a year that starts on 1 March: 1 March gives 0, 1 January gives 306.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the distance from 0000-03-01 to the epoch, so 1970-01-01 yields 4 * 146097 + 135080
  // - 719468 = 0.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // The corrections take out leap days before dividing. On the last day of a cycle, 146096, the
  // final term keeps the result at 399 instead of 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

// Reads exactly n digits and writes out only on success. It checks the bounds itself, so callers
// may pass a position past the end.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  out = v;
  return true;
}

unsigned daysIn(int64_t y, unsigned m) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return m == 2 && leap ? 29 : kDays[m - 1];
}

}  // namespace

Time Now() {
  return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

std::string FormatRFC3339(Time t) {
  const int64_t ns = t.time_since_epoch().count();
  int64_t secs = ns / 1000000000;
  int64_t frac = ns % 1000000000;
  // Division truncates toward zero, so instants before 1970 leave a negative remainder: -1 ns
  // becomes second -1 with fraction 999999999.
  if (frac < 0) {
    frac += 1000000000;
    secs -= 1;
  }
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    days -= 1;
  }
  int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(y), m, d,
                static_cast<int>(rem / 3600), static_cast<int>(rem / 60 % 60),
                static_cast<int>(rem % 60));
  std::string out = buf;
  if (frac != 0) {
    char f[16];
    std::snprintf(f, sizeof f, "%09lld", static_cast<long long>(frac));
    std::string fs = f;
    while (!fs.empty() && fs.back() == '0') fs.pop_back();
    out += '.';
    out += fs;
  }
  out += 'Z';
  return out;
}

Result<Time> ParseRFC3339(std::string_view s) {
  auto bad = [&] { return Fail(Str("invalid time stamp ", std::string(s))); };
  int y, mo, d, h, mi, sec;
  if (!digits(s, 0, 4, y) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't') || !digits(s, 11, 2, h) ||
      s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' || !digits(s, 17, 2, sec)) {
    return bad();
  }
  // The month is tested first because daysIn indexes its table with it. A leap second, written as
  // 60, is refused.
  if (mo < 1 || mo > 12 || d < 1 || d > static_cast<int>(daysIn(y, mo)) || h > 23 || mi > 59 ||
      sec > 59) {
    return bad();
  }
  size_t i = 19;
  int64_t frac = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    size_t start = i;
    int64_t scale = 100000000;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // The first digit is worth 100000000 ns. Digits after the ninth are consumed but dropped, so
      // the value is cut, not rounded.
      if (i - start < 9) {
        frac += (s[i] - '0') * scale;
        scale /= 10;
      }
      ++i;
    }
    if (i == start) return bad();
  }
  int64_t offset = 0;
  if (i < s.size() && (s[i] == 'Z' || s[i] == 'z')) {
    ++i;
  } else if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    int oh, om;
    if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' ||
        !digits(s, i + 4, 2, om) || oh > 23 || om > 59) {
      return bad();
    }
    offset = (oh * 3600 + om * 60) * (s[i] == '-' ? -1 : 1);
    i += 6;
  } else {
    return bad();
  }
  if (i != s.size()) return bad();
  // The offset is subtracted to reach UTC: 10:00+02:00 becomes 08:00.
  const int64_t secs = daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + sec - offset;
  // Time counts nanoseconds in 64 bits (years 1677 to 2262): a stamp outside
  // that range would silently wrap to another date, so it is refused.
  // Below the epoch the whole seconds are taken one closer to zero, so the
  // earliest representable instant does not overflow on the way.
  const bool borrow = secs < 0 && frac > 0;
  int64_t ns;
  // For secs = -2 and frac = 500000000 this computes -1 s minus 500000000 ns, which is
  // -1500000000.
  if (__builtin_mul_overflow(borrow ? secs + 1 : secs, int64_t{1000000000}, &ns) ||
      __builtin_add_overflow(ns, borrow ? frac - 1000000000 : frac, &ns)) {
    return bad();
  }
  return Time(std::chrono::nanoseconds(ns));
}

}  // namespace tolvo
