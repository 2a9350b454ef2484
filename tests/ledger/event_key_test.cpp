/*
 * Pins the exact bytes of event keys and payload hashes, so that a change in escaping, order or
 * defaults shows up as a failure. A key is a JSON array of texts: a leading "1", then channel,
 * environment, account, service, meter, period and event. The lane form supplies the channel
 * itself and derives the environment from the lane. The payload hash takes the finished key as one
 * of its texts, so a changed key byte changes the hash as well.
 */
#include "ledger/event_key.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"

namespace tolvo::ledger {
namespace {

constexpr std::string_view kExampleKey =
    R"(["1","SIMULATED","DEMO","00000001","0301","MTR0001","2026-11","REGULAR"])";

TEST(EventKey, ExampleKeyByteForByte) {
  auto key = ComputeEventKeyForLane("", "00000001", "0301", "MTR0001", "2026-11", "REGULAR");
  ASSERT_TRUE(key) << key.error().message();
  EXPECT_EQ(*key, kExampleKey);
  auto same = ComputeEventKeyWithContext("SIMULATED", "DEMO", "00000001", "0301", "MTR0001",
                                         "2026-11", "REGULAR");
  ASSERT_TRUE(same);
  EXPECT_EQ(*same, *key);
}

TEST(EventKey, ComponentsAreEscapedNotChanged) {
  auto key = ComputeEventKeyWithContext("SIMULATED", "TEST", " a\"b\\ ", "<&>", "\xe2\x80\xa8",
                                        "\x01\t", "bad\xff");
  ASSERT_TRUE(key);
  EXPECT_EQ(*key,
            "[\"1\",\"SIMULATED\",\"TEST\",\" a\\\"b\\\\ \",\"\\u003c\\u0026\\u003e\","
            "\"\\u2028\",\"\\u0001\\t\",\"bad\xef\xbf\xbd\"]");
}

TEST(EventKey, EveryEmptyComponentFails) {
  const std::string want =
      "eventKey components (channel, env, account, service, meter, period, event) must be "
      "non-empty";
  // Empties one of the seven components per round; the message is the same whichever one is
  // missing.
  for (int empty = 0; empty < 7; ++empty) {
    std::string parts[7] = {"SIMULATED", "DEMO", "a", "s", "m", "2026-11", "e"};
    parts[empty].clear();
    auto key = ComputeEventKeyWithContext(parts[0], parts[1], parts[2], parts[3], parts[4],
                                          parts[5], parts[6]);
    ASSERT_FALSE(key) << empty;
    EXPECT_EQ(key.error().message(), want);
  }
  // The lane is not a component: an empty lane still gives a key (DEMO).
  EXPECT_TRUE(ComputeEventKeyForLane("", "a", "s", "m", "2026-11", "e"));
  EXPECT_FALSE(ComputeEventKeyForLane("TEST", "a", "", "m", "2026-11", "e"));
}

TEST(EventKey, EnvironmentFromLane) {
  // Lanes are trimmed and compared regardless of case, and an unknown one falls back to DEMO. The
  // no-break space (C2 A0) counts as space, but the zero-width space (E2 80 8B) does not, so that
  // lane matches nothing.
  struct Case {
    std::string_view lane, env;
  } cases[] = {
      {"TEST", "TEST"},   {"FINAL", "FINAL"},   {" final ", "FINAL"},
      {"Final", "FINAL"}, {"\ttest\n", "TEST"}, {"\xc2\xa0TEST", "TEST"},
      {"", "DEMO"},       {"DEMO", "DEMO"},     {"PROD", "DEMO"},
      {"FINAL2", "DEMO"}, {"T EST", "DEMO"},    {"\xe2\x80\x8bTEST", "DEMO"},
  };
  for (const auto& c : cases) EXPECT_EQ(envForLane(c.lane), c.env) << c.lane;
}

TEST(PayloadHash, ExampleTextAndDigest) {
  // The hashed text is the compact array of key, reading, reason and note;
  // the key's own quotes are escaped once more inside it.
  const std::string text =
      R"(["[\"1\",\"SIMULATED\",\"DEMO\",\"00000001\",\"0301\",\"MTR0001\",\"2026-11\",\"REGULAR\"]","5000","21",""])";
  EXPECT_EQ(json::StringArray({kExampleKey, "5000", "21", ""}), text);
  EXPECT_EQ(ComputePayloadHash(kExampleKey, "5000", "21", ""),
            "6c1666e91db866da445dd45a1321a220b1386ce8f11cf6ef19c3ffb37d66767a");
}

TEST(PayloadHash, EveryValueCounts) {
  const std::string base = ComputePayloadHash(kExampleKey, "5000", "21", "");
  EXPECT_EQ(base.size(), 64u);
  EXPECT_NE(ComputePayloadHash(kExampleKey, "5001", "21", ""), base);
  EXPECT_NE(ComputePayloadHash(kExampleKey, "5000", "22", ""), base);
  EXPECT_NE(ComputePayloadHash(kExampleKey, "5000", "21", "note"), base);
}

}  // namespace
}  // namespace tolvo::ledger
