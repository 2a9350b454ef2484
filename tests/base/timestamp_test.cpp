/*
 * Checks conversion between RFC 3339 text and a signed 64-bit count of nanoseconds since 1970, in
 * both directions. What is formatted must parse back to the same count, and text outside that
 * range must be refused.
 */
#include "base/timestamp.h"

#include <gtest/gtest.h>

namespace tolvo {
namespace {

using std::chrono::nanoseconds;

// Trailing zeros of the fraction are dropped, and the point with them when nothing is left. A
// count of -1 must borrow from the second before 1970, giving 23:59:59.999999999 and not a
// negative fraction.
TEST(Timestamp, FormatsUTCWithTrimmedFraction) {
  struct Case {
    int64_t ns;
    const char* want;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {1'500'000'000, "1970-01-01T00:00:01.5Z"},
      {1'796'803'200'000'000'001, "2026-12-09T08:00:00.000000001Z"},
      {951'782'400'120'000'000, "2000-02-29T00:00:00.12Z"},
      {-1, "1969-12-31T23:59:59.999999999Z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatRFC3339(Time(nanoseconds(c.ns))), c.want);
    auto back = ParseRFC3339(c.want);
    ASSERT_TRUE(back.has_value()) << c.want;
    EXPECT_EQ(back->time_since_epoch().count(), c.ns);
  }
}

TEST(Timestamp, ParsesOffsetsAndRefusesJunk) {
  // The edges of the range still read back exactly.
  for (const char* edge : {"2262-04-11T23:47:16.854775807Z", "1677-09-21T00:12:43.145224192Z"}) {
    auto e = ParseRFC3339(edge);
    ASSERT_TRUE(e.has_value()) << edge;
    EXPECT_EQ(FormatRFC3339(*e), edge);
  }
  // The offset is subtracted to reach UTC: 10:15 at +02:00 is 08:15Z.
  auto t = ParseRFC3339("2026-11-03T10:15:00+02:00");
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(FormatRFC3339(*t), "2026-11-03T08:15:00Z");
  for (const char* bad : {"", "2026-11-03", "2026-13-01T00:00:00Z", "2026-02-29T00:00:00Z",
                          "2026-11-03T10:15:00", "2026-11-03T10:15:00Zx", "2026-11-03T10:15:00.Z",
                          // outside the nanosecond range: refused, never wrapped to another date
                          "9999-12-31T23:59:59Z", "0001-01-01T00:00:00Z",
                          "2262-04-11T23:47:16.854775808Z", "1677-09-21T00:12:43.145224191Z"}) {
    EXPECT_FALSE(ParseRFC3339(bad).has_value()) << bad;
  }
}

}  // namespace
}  // namespace tolvo
