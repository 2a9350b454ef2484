/*
 * Checks how a manifest is turned into the bytes that get signed, and how its JSON text is parsed.
 * Parsing is strict about form: six lowercase keys, each present once, and nothing but white space
 * after the object. The tests pin error texts exactly where the manifest code words them, and by
 * prefix where the JSON decoder adds its own. No signature is verified here, so the hash and
 * signature values merely need to look plausible.
 */
#include "update/manifest.h"

#include <gtest/gtest.h>

#include "base/strings.h"

namespace tolvo::update {
namespace {

const std::string kHash = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
// With the "==" added by users of this constant it has 88 characters, the Base64 length of a
// 64-byte Ed25519 signature.
const std::string kSig(86, 'A');

// The argument replaces the whole build member, so a case can misspell it, repeat it or put
// another key beside it while the other five stay valid.
std::string members(std::string_view build = "\"build\":50002") {
  return Str("{", build, ",\"os\":\"linux\",\"arch\":\"amd64\",\"size\":1024,\"sha256\":\"", kHash,
             "\",\"signature\":\"", kSig, "==\"}");
}

TEST(SigningPayload, IsTheSixLinesWithoutFinalLineFeed) {
  // The signature field must not reach the payload, since it is computed from it. The signature
  // covers these exact bytes, so a changed separator or order would invalidate manifests already
  // signed.
  Manifest m{50002, "windows", "amd64", 1024, kHash, "ignored"};
  EXPECT_EQ(SigningPayload(m), Str("tolvo-update-v1\n50002\nwindows\namd64\n1024\n", kHash));
}

TEST(ParseManifest, AcceptsTheSixKeysInAnyOrderWithTrailingSpace) {
  auto m = ParseManifest(members() + "\n");
  ASSERT_TRUE(m.has_value()) << m.error().message();
  EXPECT_EQ(*m, (Manifest{50002, "linux", "amd64", 1024, kHash, kSig + "=="}));

  // Build -3 and a one-letter hash pass: parsing checks form and types, not whether the values
  // make sense.
  auto reordered =
      ParseManifest(Str(" {\"signature\":\"s\",\"sha256\":\"h\",\"size\":2,\"arch\":\"a\","
                        "\"os\":\"o\",\"build\":-3}\r\n\t "));
  ASSERT_TRUE(reordered.has_value()) << reordered.error().message();
  EXPECT_EQ(*reordered, (Manifest{-3, "o", "a", 2, "h", "s"}));
}

TEST(ParseManifest, KeysAreCompareAsDecodedAndNullLeavesFieldsEmpty) {
  // An escaped key is the key it decodes to.
  auto escaped = ParseManifest(members("\"\\u0062uild\":7"));
  ASSERT_TRUE(escaped.has_value()) << escaped.error().message();
  EXPECT_EQ(escaped->Build, 7);

  // A null member counts as present, so no missing field is reported, and its field keeps 0 or the
  // empty text.
  auto nulls = ParseManifest(
      "{\"build\":null,\"os\":null,\"arch\":\"x\",\"size\":null,\"sha256\":null,\"signature\":"
      "null}");
  ASSERT_TRUE(nulls.has_value()) << nulls.error().message();
  EXPECT_EQ(*nulls, (Manifest{0, "", "x", 0, "", ""}));
}

TEST(ParseManifest, RefusesWithTheFirstFault) {
  struct Case {
    std::string name, input, want;
    bool prefix = false;  // the decoder's own text follows
  };
  // When several faults apply, the order of checks decides: {"os":"linux"} lacks five keys but
  // names "build", the first. 5e4 and 50002.0 are whole numbers yet refused for their notation,
  // and 9223372036854775808 is one more than an int64_t holds. The truncated case ends inside the
  // text "amd64".
  const std::vector<Case> cases = {
      {"capitalised key", members("\"Build\":50002"), "manifest keys must be lowercase"},
      {"capitalised duplicate", members("\"Build\":1,\"build\":2"),
       "manifest keys must be lowercase"},
      {"duplicate", members("\"build\":1,\"build\":2"),
       "invalid manifest: duplicate field \"build\""},
      {"missing signature",
       Str("{\"build\":1,\"os\":\"linux\",\"arch\":\"amd64\",\"size\":1,\"sha256\":\"", kHash,
           "\"}"),
       "invalid manifest: missing field \"signature\""},
      {"missing first in order", "{\"os\":\"linux\"}", "invalid manifest: missing field \"build\""},
      {"unknown key", members("\"note\":\"hi\",\"build\":1"),
       "invalid manifest: unknown field \"note\""},
      {"second object", members() + "{}", "invalid manifest: trailing data"},
      {"trailing garbage", members() + " x", "invalid manifest: trailing data"},
      {"top-level null", "null", "invalid manifest: expected object"},
      {"top-level array", "[1]", "invalid manifest: ", true},
      {"empty", "", "invalid manifest: ", true},
      {"white space only", " \n", "invalid manifest: ", true},
      {"not json", "manifest", "invalid manifest: ", true},
      {"truncated", members().substr(0, 40), "invalid manifest: ", true},
      {"build as text", members("\"build\":\"50002\""), "invalid manifest: ", true},
      {"build with fraction", members("\"build\":50002.0"), "invalid manifest: ", true},
      {"build with exponent", members("\"build\":5e4"), "invalid manifest: ", true},
      {"build overflows", members("\"build\":9223372036854775808"), "invalid manifest: ", true},
      {"os as number", "{\"os\":1}", "invalid manifest: ", true},
      {"leading zero", members("\"build\":01"), "invalid manifest: ", true},
      {"raw control in text", "{\"os\":\"a\x01\"}", "invalid manifest: ", true},
  };
  for (const Case& c : cases) {
    auto m = ParseManifest(c.input);
    // Stops at the first input wrongly accepted, because the checks below read its error.
    ASSERT_FALSE(m.has_value()) << c.name;
    if (c.prefix) {
      EXPECT_TRUE(m.error().message().starts_with(c.want)) << c.name << ": " << m.error().message();
      EXPECT_GT(m.error().message().size(), c.want.size()) << c.name << ": the decoder's text";
      EXPECT_NE(m.error().cause(), nullptr) << c.name << ": the decoder's error stays attached";
    } else {
      EXPECT_EQ(m.error().message(), c.want) << c.name;
    }
  }
}

TEST(CheckDuplicateKeys, ReadsTokens) {
  struct Case {
    std::string input, want;
  };
  // Broken syntax gives the bare "invalid manifest", while wrong structure adds a reason. The key
  // Zz is both unknown and capitalised, and the case fault is reported. Value types are not judged
  // at this stage: the accepted example below has the number 0 for "os", which ParseManifest would
  // refuse.
  const std::vector<Case> cases = {
      {"", "invalid manifest"},
      {"}", "invalid manifest"},
      {"\"text\"", "invalid manifest: expected object"},
      {"42", "invalid manifest: expected object"},
      {"{", "invalid manifest"},
      {"{1:2}", "invalid manifest"},
      {"{\"build\":[1,}", "invalid manifest"},
      {"{\"build\":1 \"os\":2}", "invalid manifest"},
      {"{}", "invalid manifest: missing field \"build\""},
      {"{\"build\":1,\"build\":{\"nested\":[1,2]}}", "invalid manifest: duplicate field \"build\""},
      {"{\"Zz\":1}", "manifest keys must be lowercase"},
  };
  for (const Case& c : cases) {
    auto st = checkDuplicateKeys(c.input);
    ASSERT_FALSE(st.has_value()) << c.input;
    EXPECT_EQ(st.error().message(), c.want) << c.input;
  }
  // Nested objects may repeat keys and use any case: only the top level counts.
  EXPECT_TRUE(checkDuplicateKeys(Str("{\"build\":{\"A\":1,\"A\":2},\"os\":0,\"arch\":0,\"size\":0,"
                                     "\"sha256\":0,\"signature\":0}"))
                  .has_value());
}

}  // namespace
}  // namespace tolvo::update
