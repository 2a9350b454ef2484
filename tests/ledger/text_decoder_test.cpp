// The one-pass text decoder: it completes on the documents the store writes
// and on the variations a reader must accept, with the records the tree
// decoder makes of them; on everything else it gives up, and the documents
// still decode exactly as before.
#include "ledger/text_decoder.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json.h"
#include "base/strings.h"
#include "codec_diff.h"
#include "ledger/encode.h"
#include "ledger/records.h"

namespace tolvo::ledger::testing {
namespace {

// fastState decodes with the text decoder alone.
std::optional<LedgerState> fastState(std::string_view text) {
  LedgerState s;
  s.SchemaVersion = 0;
  schema::TextDecoder d(text);
  if (!d.document(s)) return std::nullopt;
  return s;
}

// treeState decodes through json::Parse and the tree decoder.
Result<LedgerState> treeState(std::string_view text) {
  auto doc = json::Parse(text);
  if (!doc) return Fail(doc.error());
  return StateFromJSON(*doc);
}

LedgerEntry entry(std::string key, std::string note) {
  LedgerEntry e;
  e.EventKey = key;
  e.PayloadHash = std::string(64, 'a');
  e.SourceName = "Ablesung M\xC3\xA4rz <2026> & co.xlsx";
  e.SourceCell = "Readings!F2";
  e.Account = "10000001";
  e.Reading = "5001";
  e.ReviewNote = std::move(note);
  e.State = EntryState::FromText(kCommitted);
  e.IntentID = std::string(32, 'b');
  e.VerifiedReceiptID = e.IntentID;
  e.CommittedAt = "2026-12-20T10:00:00.5Z";
  e.Reconciled = true;
  e.ConflictCount = 3;
  return e;
}

// A state with texts that need every kind of escape the writer makes.
LedgerState sample() {
  LedgerState s;
  s.Digest = std::string(64, 'd');
  s.StoreID = std::string(32, 'c');
  const std::string k1 = R"(["1","SIMULATED","TEST","10000001","0301","M\1","2026-11","REGULAR"])";
  const std::string k2 = R"(["1","SIMULATED","TEST","10000002","0301","M2","2026-11","REGULAR"])";
  s.Order = {k2, k1};
  s.Entries[k1] = entry(k1, "line one\nline two\t\"quoted\" \x01 \xE2\x80\xA8 \xF0\x9F\x93\x8F");
  s.Entries[k2] = entry(k2, "");
  PinnedRun run;
  run.Fingerprint = "f";
  run.Operator = "clerk";
  PreviewRow row;
  row.EventKey = k1;
  row.Reading = "-17";
  run.Manifest = {row, PreviewRow{}};
  run.Revision = -900000000000000000;
  run.Counts.Total = 2;
  run.Counts.Ready = 2;
  run.EventKeys = {k1, ""};
  s.Runs = {run, PinnedRun{}};
  s.Conflicts = {ConflictRecord{k1, "r", "s", "e", "i", "HELD", "reading=\"1\"", "t"}};
  s.Resolutions = {ResolutionRecord{k1, "a", "o", "n\\o\\t\\e", "", "", "t"}};
  return s;
}

TEST(TextDecoderTest, ReadsWrittenDocumentsAndTheirVariations) {
  const LedgerState s = sample();
  std::string indented;
  EncodeStateFile(s, nullptr, indented);
  const std::string compact = json::Encode(ToJSON(s));
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"as the store writes it", indented},
      {"compact", compact},
      {"members in other letter cases",
       R"({"STOREID":"s","SchemaVersion":2,"Order":["k"],"ENTRIES":{"k":{"EventKey":"k","state":"HELD","HoldReason":"h"}}})"},
      {"unknown members of every kind",
       R"({"x":{"a":[1,-2,0,true,false,null,"s\u00e9\n",{"b":[]}],"c":{}},"storeId":"s",)"
       R"("runs":[{"zz":[[[]]],"runId":"r","counts":{"total":1,"more":"x"}}],"y":-5})"},
      {"escaped member names",
       R"({"st\u006freId":"s","entries":{"k\"q":{"\u0065ventKey":"k\"q","sta\u0074e":"READY"}}})"},
      {"members out of order and nulls",
       R"({"entries":{"k":{"state":"READY","eventKey":null,"reconciled":null}},"order":[null,"k"],)"
       R"("storeId":null,"runs":[null,{"manifest":null,"counts":null}],"digest":"d"})"},
      {"white space everywhere",
       " \r\n\t{ \"storeId\" : \"s\" , \"order\" : [ \"k\" , \"j\" ] }\n "},
      {"empty containers", R"({"runs":[],"order":[],"entries":{},"conflicts":[]})"},
  };
  for (const Case& c : cases) {
    auto fast = fastState(c.text);
    auto tree = treeState(c.text);
    ASSERT_TRUE(tree) << c.what << ": " << tree.error().message();
    ASSERT_TRUE(fast) << c.what << ": the text decoder gave up";
    EXPECT_EQ(*fast, *tree) << c.what;
  }
  auto back = fastState(indented);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
}

// Strings are read sixteen bytes at a time: every length, with each kind of
// escape and a multi-byte character at every position, must come back whole.
TEST(TextDecoderTest, StringsOfEveryLengthWithEscapesAnywhere) {
  const std::string inserts[] = {"\"", "\\", "\n", "<", "\xC3\xA9", "\xF0\x9F\x93\x8F", "\x7F"};
  LedgerState s;
  for (size_t len = 0; len < 70; ++len) {
    for (const std::string& insert : inserts) {
      for (size_t at = 0; at <= len; at += (len < 40 ? 1 : 7)) {
        std::string t(len, 'a');
        for (size_t i = 0; i < len; ++i) t[i] = static_cast<char>('a' + i % 26);
        t.insert(at, insert);
        s.Order.push_back(t);
      }
    }
  }
  // Longer than the reader's own buffer, with escapes throughout and with
  // characters that end its pieces.
  for (size_t len : {250, 256, 257, 300, 700}) {
    std::string quotes, mixed;
    for (size_t i = 0; i < len; ++i) {
      quotes += i % 7 == 3 ? '"' : i % 5 == 1 ? '\\' : 'x';
      mixed += i % 7 == 3 ? "\"" : i % 11 == 5 ? "\xC3\xA9" : "x";
    }
    s.Order.push_back(quotes);
    s.Order.push_back(mixed);
  }
  for (const std::string& text : {json::Encode(ToJSON(s)), json::EncodeIndent(ToJSON(s))}) {
    auto fast = fastState(text);
    ASSERT_TRUE(fast);
    EXPECT_EQ(*fast, s);
  }
  // Cut anywhere: never complete.
  LedgerState one;
  one.StoreID = s.Order.back();
  const std::string text = json::Encode(ToJSON(one));
  for (size_t cut = 0; cut < text.size(); ++cut) {
    EXPECT_FALSE(fastState(text.substr(0, cut))) << cut;
  }
}

TEST(TextDecoderTest, ReceiptsReportWhichMapsWerePresent) {
  struct Case {
    const char* text;
    bool byIntent, byEventKey;
  };
  const Case cases[] = {
      {R"({"byIntent":{"i":{"intentId":"i","eventKey":"k"}},"byEventKey":{"k":"i"}})", true, true},
      {R"({"byIntent":null,"BYEVENTKEY":{"k":null}})", false, true},
      {R"({"storeId":"s","schemaVersion":2})", false, false},
  };
  for (const Case& c : cases) {
    auto parsed = ParseReceipts(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(parsed->ByIntentPresent, c.byIntent) << c.text;
    EXPECT_EQ(parsed->ByEventKeyPresent, c.byEventKey) << c.text;
    ReceiptStore fast;
    fast.SchemaVersion = 0;
    schema::TextDecoder d(c.text);
    EXPECT_TRUE(d.document(fast)) << c.text;
    EXPECT_EQ(fast, parsed->Store) << c.text;
    EXPECT_EQ(CompareCodecs(c.text), "") << c.text;
  }
}

// What the text decoder leaves to the tree decoder: it gives up, and the
// document still decodes (or fails) exactly as before.
TEST(TextDecoderTest, GivesUpOnWhatItLeavesToTheTreeDecoder) {
  struct Case {
    std::string text;
    bool receipts = false;  // read as a receipt store, else as a state
  };
  const Case cases[] = {
      {R"({"storeId":"a","storeId":"b"})"},
      {R"({"STOREID":"a","storeId":"b"})"},
      {R"({"entries":{"k":{},"k":{"state":"READY"}}})"},
      {R"({"byEventKey":{"k":"i","k":"j"}})", true},
      {R"({"entries":{"k":null}})"},
      {R"({"byIntent":{"i":null}})", true},
      {R"({"schemaVersion":2.0})"},
      {R"({"schemaVersion":2e0})"},
      {R"({"schemaVersion":02})"},
      {R"({"schemaVersion":-0})"},
      {R"({"runs":[{"revision":1234567890123456789}]})"},
      {R"({"schemaVersion":2147483648})"},
      {R"({"x":1.5})"},
      {R"({"storeId":"\ud83d\udccf"})"},
      {R"({"storeId":"\x"})"},
      {R"({"storeId":"\u00g0"})"},
      {"{\"storeId\":\"\xC3\"}"},
      {"{\"storeId\":\"\xED\xA0\x80\"}"},
      {"{\"storeId\":\"a\x1F\"}"},
      {"\xEF\xBB\xBF{}"},
      {R"({"storeId":"s",})"},
      {R"({"order":["a",]})"},
      {R"({"storeId":"s"} x)"},
      {R"({"storeId":"s")"},
      {R"({"storeId" "s"})"},
      {R"({"storeId":1})"},
      {R"({"order":[1]})"},
      {R"({"reconciled":nul})"},
      {R"(null)"},
      {R"([])"},
      {Str("{\"x\":", std::string(70, '['), std::string(70, ']'), "}")},
  };
  for (const Case& c : cases) {
    schema::TextDecoder d(c.text);
    LedgerState s;
    ReceiptStore r;
    EXPECT_FALSE(c.receipts ? d.document(r) : d.document(s)) << c.text;
    EXPECT_EQ(CompareCodecs(c.text), "") << c.text;
  }
}

}  // namespace
}  // namespace tolvo::ledger::testing
