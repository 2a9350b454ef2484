/*
 * Pins the JSON writer to exact bytes and the reader to its matching and type rules. Values are
 * built by hand or parsed from text, then encoded or read into typed fields. The fast scanning and
 * escaping helpers are compared with a plain search and with AppendString, so they cannot drift
 * from the ordinary path.
 */
#include "base/json.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>

#include "base/json_plain.h"
#include "base/strings.h"

namespace tolvo::json {
namespace {

// The byte 0x7f is written raw, while control bytes below 0x20 are escaped. Each invalid UTF-8
// byte becomes U+FFFD, including the 0xc3 that is cut off at the end of the text.
TEST(JsonEncode, StringEscapes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"a\"b\\", R"("a\"b\\")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"<a>&", R"("\u003ca\u003e\u0026")"},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"x\xffy\xc3", "\"x\xef\xbf\xbdy\xef\xbf\xbd\""},
      {"\xc3\xa9\xf0\x9f\x98\x80", "\"\xc3\xa9\xf0\x9f\x98\x80\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(Value(c.in)), c.want);
}

TEST(JsonEncode, PlainBytesAreFoundManyAtATime) {
  // Texts are looked at sixteen bytes at a time with a shorter last block:
  // every byte value at every position of texts around those sizes, alone
  // and after a quote, must be found where it is, and written as
  // AppendString writes it whenever it is plain, a quote or a backslash.
  const std::string plainBytes = [] {
    // Holds 0x20 to 0x7f without the five characters that need an escape, so PlainRun is expected
    // to stop at anything outside this set.
    std::string s;
    for (int b = 0x20; b < 0x80; ++b) {
      if (std::string_view("\"\\<>&").find(static_cast<char>(b)) == std::string_view::npos)
        s += static_cast<char>(b);
    }
    return s;
  }();
  for (size_t len : {1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 32, 33, 40}) {
    for (size_t at = 0; at < len; ++at) {
      for (int b = 0; b < 256; ++b) {
        for (bool quoteBefore : {false, true}) {
          std::string s(len, 'a');
          if (quoteBefore && at > 0) s[at - 1] = '"';
          s[at] = static_cast<char>(b);
          // The search gives npos when every byte is plain, and min turns that into len. With a
          // quote placed before, the expected stop is at - 1 instead of at.
          ASSERT_EQ(PlainRun(s.data(), s.size()), std::min(s.find_first_not_of(plainBytes), len))
              << len << " " << at << " " << b;
          // A quote or backslash grows to two bytes, so the output can reach twice the input;
          // kEscapeRoom is added on top of that.
          std::string out(2 * len + kEscapeRoom, '?');
          char* end = WritePlainEscaped(out.data(), s);
          // These are the bytes WritePlainEscaped gives up on by returning null. Quotes and
          // backslashes are not among them, since it escapes those itself.
          const bool hard = b < 0x20 || b >= 0x80 || b == '<' || b == '>' || b == '&';
          ASSERT_EQ(end == nullptr, hard) << len << " " << at << " " << b;
          if (hard) continue;
          std::string want;
          AppendString(want, s);
          // AppendString adds the surrounding quotes and WritePlainEscaped does not, so they are
          // put on here before comparing.
          ASSERT_EQ(Str("\"", std::string_view(out.data(), end), "\""), want)
              << len << " " << at << " " << b;
        }
      }
    }
  }
}

TEST(JsonEncode, OrderOmissionAndIndent) {
  Value inner = Value::Object();
  inner.set("z", 1).set("a", true);
  // Map keys come out in byte order: "B" (0x42), "a" (0x61), "b" (0x62), then "é", whose first
  // byte is 0xc3. Object members keep the order in which they were set, as "z" before "a" in inner
  // shows.
  std::map<std::string, Value> m{{"b", 2}, {"B", 1}, {"\xc3\xa9", 3}, {"a", 4}};
  Value v = Value::Object();
  v.set("name", "x")
      .setOmitEmpty("gone", "")
      .setOmitEmpty("zero", 0)
      .setOmitEmpty("no", false)
      .setOmitEmpty("none", Value::Array())
      .setOmitEmpty("kept", 5)
      .set("inner", inner)
      .set("map", Value::Map(m))
      .set("empty", Value::Array())
      .set("nil", Value())
      .set("neg", -9223372036854775807LL - 1);
  // setOmitEmpty drops an empty string, 0, false and an empty array, whereas plain set writes an
  // empty array as [] and a null value as null.
  EXPECT_EQ(Encode(v),
            R"({"name":"x","kept":5,"inner":{"z":1,"a":true},"map":{"B":1,"a":4,"b":2,"é":3},)"
            R"("empty":[],"nil":null,"neg":-9223372036854775808})");
  Value list = Value::Array();
  list.push("a").push(Value::Object());
  Value doc = Value::Object();
  doc.set("list", list).set("n", 1);
  EXPECT_EQ(EncodeIndent(doc), "{\n  \"list\": [\n    \"a\",\n    {}\n  ],\n  \"n\": 1\n}\n");
}

TEST(JsonEncode, NumbersInShortestForm) {
  // The cases sit on both sides of the switch to exponents: 1e-6 and 1e20 are written out in full,
  // 1e-7 and 1e21 are not. Negative zero keeps its sign.
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0.1, "0.1"},
      {1.5, "1.5"},
      {-2.0, "-2"},
      {100.0, "100"},
      {1e-6, "0.000001"},
      {1e-7, "1e-7"},
      {1.5e-10, "1.5e-10"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {-0.0, "-0"},
      {9223372036854775808.0, "9223372036854775808"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encode(Value(c.in)), c.want) << c.want;
  // JSON has no spelling for infinity, so it is written as null.
  EXPECT_EQ(Encode(Value(std::numeric_limits<double>::infinity())), "null");
  EXPECT_EQ(Encode(Value(int64_t{-9223372036854775807LL - 1})), "-9223372036854775808");
}

TEST(JsonEncode, StringArrayIsCompact) {
  EXPECT_EQ(StringArray({"1", "a b", ""}), R"(["1","a b",""])");
}

TEST(JsonRead, MemberLookupAndFields) {
  auto v = Parse(R"( {"Name":"first","name":"exact","COUNT":3,"count":4,"flag":true,
                      "list":["a","b"],"gone":null,"big":1e3,"huge":18446744073709551615} )");
  ASSERT_TRUE(v.has_value()) << v.error().message();
  std::string name = "unset";
  ASSERT_TRUE(Read(*v, "name", name));
  EXPECT_EQ(name, "exact");  // exact match beats a case-folded one
  int64_t count = 0;
  // No member is spelled "Count", so both "COUNT":3 and "count":4 match by folding, and the later
  // one gives 4.
  ASSERT_TRUE(Read(*v, "Count", count));
  EXPECT_EQ(count, 4);  // folded: the last repeated member wins
  bool flag = false;
  ASSERT_TRUE(Read(*v, "flag", flag));
  EXPECT_TRUE(flag);
  std::vector<std::string> list;
  ASSERT_TRUE(Read(*v, "list", list));
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  std::string gone = "kept";
  ASSERT_TRUE(Read(*v, "gone", gone));
  EXPECT_EQ(gone, "kept");  // null leaves the field alone
  // A missing member is no error, so a caller cannot tell it from a present one by the result of
  // Read.
  ASSERT_TRUE(Read(*v, "missing", gone));
  auto nulls = Parse(R"({"list":["a",null,"c"],"bad":["a",1]})");
  ASSERT_TRUE(nulls.has_value());
  ASSERT_TRUE(Read(*nulls, "list", list));
  EXPECT_EQ(list, (std::vector<std::string>{"a", "", "c"}));  // a null item is empty text
  EXPECT_FALSE(Read(*nulls, "bad", list));
  int64_t n = 0;
  // An integer field refuses 1e3 although its value is whole, and refuses 18446744073709551615
  // because it is above the int64_t maximum.
  EXPECT_FALSE(Read(*v, "big", n));
  EXPECT_FALSE(Read(*v, "huge", n));
  EXPECT_FALSE(Read(*v, "name", n));
  EXPECT_FALSE(Read(*v, "count", name));
}

TEST(JsonRead, RefusesMalformedDocuments) {
  for (const char* text : {"", "{", "{\"a\":1} x", "[1,]", "{'a':1}", "\"\xff\""}) {
    EXPECT_FALSE(Parse(text).has_value()) << text;
  }
}

TEST(JsonRead, RoundTripKeepsOrder) {
  const std::string text = R"({"b":[1,{"c":"\u003c"}],"a":null})";
  auto v = Parse(text);
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(Encode(*v), text);
}

}  // namespace
}  // namespace tolvo::json
