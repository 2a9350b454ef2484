// The table-driven decoders and encoders against the codecs they replaced:
// the same acceptance, the same messages, the same records and the same
// bytes, over generated documents and over the documents of a real store.
#include "codec_diff.h"

#include <gtest/gtest.h>

#include "doc_gen.h"
#include "ledger/encode.h"
#include "ledger/errors.h"
#include "store_fixture.h"

namespace tolvo::ledger::testing {
namespace {

TEST(CodecDiffTest, GeneratedDocumentsDecodeAndEncodeAsBefore) {
  DocGen gen(20261220);
  for (int i = 0; i < 20000; ++i) {
    const std::string doc = gen.document();
    const std::string diff = CompareCodecs(doc);
    ASSERT_EQ(diff, "") << "document " << i << ": " << doc;
  }
}

// Hand-picked documents the generator reaches only by luck.
TEST(CodecDiffTest, EdgeDocumentsDecodeAsBefore) {
  const std::string deep257 = std::string(257, '[') + "1" + std::string(257, ']');
  const std::string deep256 = std::string(256, '[') + "1" + std::string(256, ']');
  const char* docs[] = {
      "null",
      "[]",
      "\"text\"",
      "7",
      "{}",
      R"({"ENTRIES":{"k":{"STATE":"HELD","state":"READY"}},"entries":null})",
      R"({"Entries":{"k":{"state":"HELD"}},"entries":{"k":null,"k":{"state":1}}})",
      R"({"entries":{"k":{"state":1}},"entries":{"k":{"state":"READY"}}})",
      R"({"schemaVersion":2147483648})",
      R"({"schemaVersion":9223372036854775808})",
      R"({"revision":1.0,"mode":7})",
      R"({"runs":[{"counts":[]}],"order":7})",
      R"({"runs":[null,{"manifest":[null,[]]}]})",
      R"({"\u0065ntries":{"\u006b":{"\u0073tate":"COMMITTED"}}})",
      R"({"byIntent":{"a":null,"a":{"intentId":"a"},"b":null},"byEventKey":{"x":null}})",
      R"({"byIntent":{"a":{"intentId":"a"},"a":null}})",
      R"({"byIntent":[],"byEventKey":{"x":1}})",
      R"({"source":[],"counts":"x"})",
      R"({"rows":[{"eventKey":1}],"source":{"name":2}})",
      R"({"rows":{}})",
      R"([{"eventKey":"k"},null,"x"])",
      R"({"eventKey":"k","EVENTKEY":"K","eventkey":"k2"})",
  };
  for (const char* doc : docs) EXPECT_EQ(CompareCodecs(doc), "") << doc;
  // Too deep anywhere fails before any field is read, even in an unknown
  // member or beside a wrong type.
  for (const std::string& inner : {deep256, deep257}) {
    for (const std::string& doc :
         {Str("{\"x\":", inner, "}"), Str("{\"storeId\":1,\"x\":", inner, "}"),
          Str("{\"x\":", inner, ",\"X\":1}"), Str("{\"runs\":[{\"zz\":", inner, "}]}"),
          Str("{\"storeId\":", inner, ",\"storeId\":\"s\"}"),
          Str("{\"STOREID\":", inner, ",\"storeId\":\"s\"}")}) {
      EXPECT_EQ(CompareCodecs(doc), "") << doc.substr(0, 40);
    }
  }
}

// A state far larger than the digest's buffer: the streamed digest must
// hash every piece exactly once, in order.
TEST(CodecDiffTest, LargeStateDigestsAsItsWholeText) {
  LedgerState s;
  s.StoreID = "0123456789abcdef0123456789abcdef";
  for (int i = 0; i < 3000; ++i) {
    PreviewRow r = row("TEST", i, "", "21", i % 7 == 0 ? "caf\xC3\xA9 <note>" : "");
    LedgerEntry e;
    e.EventKey = r.EventKey;
    e.Account = r.Account;
    e.ReviewNote = r.ReviewNote;
    s.Order.push_back(e.EventKey);
    s.Entries.emplace(e.EventKey, e);
  }
  std::string text;
  EncodeStateForDigest(s, nullptr, text);
  ASSERT_GT(text.size(), 4u << 16);
  EXPECT_EQ(StateDigest(s), Sha256Hex(text));
  // Also from a cache's texts, as a save makes it: filling it, then from it.
  EncodeCache cache;
  EXPECT_EQ(StateDigest(s, &cache), Sha256Hex(text));
  EXPECT_EQ(StateDigest(s, &cache), Sha256Hex(text));
  EncodeStateFile(s, nullptr, text);
  EXPECT_EQ(CompareCodecs(text), "");
}

class CodecDiffStoreTest : public StoreTest {};

// The documents a real store writes, through imports, a run, conflicts and
// resolutions.
TEST_F(CodecDiffStoreTest, StoreDocumentsDecodeAndEncodeAsBefore) {
  mustImport(preview({row("TEST", 0), row("TEST", 1, "", "", "note\nwith <tags> & \"quotes\"")}));
  ASSERT_TRUE(store.RunReviewed(
      1, preview({row("TEST", 0), row("TEST", 1, "", "", "note\nwith <tags> & \"quotes\"")}),
      nullptr));
  mustImport(preview({row("TEST", 1, "77")}, workbook(2)));
  for (std::string_view file : {kStateFile, kReceiptsFile}) {
    auto text = safeio::Read(dir() / file);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(CompareCodecs(*text), "") << file;
  }
}

// The digest is taken over the state as the ledger writes it: a state file
// whose member names differ in letter case or are written with escapes, or
// that carries members the ledger does not know, still verifies, while any
// change to a value it knows does not.
TEST_F(CodecDiffStoreTest, DigestLeavesOutUnknownMembersAndKeyCase) {
  mustImport(preview({row("TEST", 0), row("TEST", 1)}));
  auto original = safeio::Read(dir() / kStateFile);
  ASSERT_TRUE(original.has_value());
  auto replaced = [&](std::string text, std::string_view from, std::string_view to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  };
  struct Case {
    std::string name;
    std::string text;
    bool verifies;
  };
  const std::vector<Case> cases = {
      {"upper-case member names",
       replaced(replaced(*original, "\"storeId\"", "\"STOREID\""), "\"reading\"", "\"Reading\""),
       true},
      {"escaped member names", replaced(*original, "\"runs\"", "\"\\u0072uns\""), true},
      {"unknown members",
       replaced(replaced(*original, "\"storeId\"", "\"extra\": {\"x\": [1, null]}, \"storeId\""),
                "\"reading\"", "\"note2\": \"x\", \"reading\""),
       true},
      {"a known value changed", replaced(*original, "\"reason\": \"21\"", "\"reason\": \"22\""),
       false},
      {"a repeat that wins with another value",
       replaced(*original, "\"operator\": \"clerk\"",
                "\"operator\": \"clerk\", \"OPERATOR\": \"x\", \"operator\": \"other\""),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SavePrivate(dir() / kStateFile, c.text));
    auto status = store.Status();
    if (c.verifies) {
      EXPECT_TRUE(status.has_value()) << status.error().message();
    } else {
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(status.error().message(), kErrCorruptLedger);
    }
  }
}

}  // namespace
}  // namespace tolvo::ledger::testing
