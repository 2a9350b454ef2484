// A load checks the state's digest over the file's own text when that text
// is the writer's: these tests hold the recogniser to exactly the writer's
// texts, and a load to the outcome of writing the state again, whatever the
// file looks like.
#include "ledger/canonical_text.h"

#include <gtest/gtest.h>

#include <tuple>

#include "ledger/encode.h"
#include "ledger/errors.h"
#include "store_fixture.h"

namespace tolvo::ledger::testing {
namespace {

std::string compactOf(const LedgerState& s) {
  std::string out;
  EncodeStateForDigest(s, nullptr, out);
  return out;
}

std::string minified(std::string_view text) {
  std::string out;
  EXPECT_TRUE(json::Minify(text, out));
  return out;
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// A state with a text of every kind in many forms: every byte value (so
// invalid UTF-8 too), escapes, non-ASCII, the extremes of the integers, a
// run without rows, a reconciled entry and a list never created.
LedgerState oddState() {
  LedgerState s;
  s.StoreID = "0123456789abcdef0123456789abcdef";
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  PinnedRun run;
  run.Operator = "Zoë <op> & \"co\"";
  run.RunID = "run-1";
  run.Revision = INT64_MIN;
  run.Counts = {INT64_MAX, -1, 0, 1};
  PreviewRow r = row("TEST", 1, "12", "09", bytes);
  run.Manifest = {r};
  run.EventKeys = {r.EventKey, ""};
  PinnedRun none;  // no rows: the manifest was never created
  none.RunID = "run-2";
  s.Runs = {run, none};
  LedgerEntry e;
  e.EventKey = r.EventKey;
  e.Account = "\xFF\xC3(\xE2\x80\xA8\xE2\x80\xA9\xEF\xBF\xBD/";
  e.ReviewNote = bytes;
  e.State = EntryState::FromText("not a state");
  e.Reconciled = true;
  e.ConflictCount = -7;
  s.Entries[r.EventKey] = e;
  s.Entries[""] = LedgerEntry{};
  s.Entries["\"quoted\" \\ key"] = LedgerEntry{};
  s.Order = {r.EventKey, "", ""};
  s.Resolutions.push_back({"k", "a", "o", "n\r\n", "", "p", "t"});
  return s;
}

TEST(CanonicalText, TheWritersTextIsRecognisedAndReadsBackToItself) {
  LedgerState empty;
  LedgerState noOrder = oddState();
  noOrder.Order.clear();
  noOrder.Resolutions.clear();
  for (const LedgerState& s : {oddState(), noOrder, empty}) {
    const std::string text = compactOf(s);
    EXPECT_TRUE(CanonicalStateText(text)) << text;
    // What the recogniser relies on: the text decodes to a state whose text
    // it is (invalid UTF-8 comes back as U+FFFD and is written so again).
    auto back = ParseState(text);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(compactOf(*back), text);

    // The file as the store writes it shows its digest.
    LedgerState withDigest = s;
    withDigest.Digest = stateDigest(s);
    std::string file;
    EncodeStateFile(withDigest, nullptr, file);
    EXPECT_TRUE(DigestShownByText(minified(file), withDigest.Digest));
  }
}

TEST(CanonicalText, EveryOtherTextIsRefused) {
  LedgerState s;
  s.StoreID = "id";
  PinnedRun run;
  run.SourceName = "a/b <c>";
  run.Revision = 1;
  run.Manifest = {row("TEST", 1)};
  s.Runs = {run};
  s.Order = {"a"};
  s.Entries["a"].State = EntryState::FromText(kReady);
  s.Entries["b"].Reconciled = true;
  const std::string text = compactOf(s);
  ASSERT_TRUE(CanonicalStateText(text)) << text;

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"unknown member", replaced(text, "{", "{\"comment\":1,")},
      {"unknown member at the end", text.substr(0, text.size() - 1) + ",\"x\":null}"},
      {"the digest member", replaced(text, "{", "{\"digest\":\"00\",")},
      {"upper-case name", replaced(text, "\"storeId\"", "\"StoreId\"")},
      {"escaped name", replaced(text, "\"storeId\"", "\"st\\u006freId\"")},
      {"members out of order",
       replaced(replaced(text, "\"storeId\":\"id\",", ""), "\"schemaVersion\":2,",
                "\"schemaVersion\":2,\"storeId\":\"id\",")},
      {"escaped slash", replaced(text, "a/b", "a\\/b")},
      {"escape of a plain letter", replaced(text, "\"id\"", "\"\\u0069d\"")},
      {"upper-case hex", replaced(text, "\\u003c", "\\u003C")},
      {"long form of a short escape", replaced(text, "\\\"1\\\"",
                                               "\\u0022"
                                               "1\\\"")},
      {"raw <", replaced(text, "\\u003c", "<")},
      {"left-out member written empty",
       replaced(text, "\"state\":\"READY\"", "\"state\":\"READY\",\"holdReason\":\"\"")},
      {"false written", replaced(text, "\"reconciled\":true", "\"reconciled\":false")},
      {"empty list for a list never created", replaced(text, "\"order\":[\"a\"]", "\"order\":[]")},
      {"null item", replaced(text, "\"order\":[\"a\"]", "\"order\":[\"a\",null]")},
      {"null text", replaced(text, "\"storeId\":\"id\"", "\"storeId\":null")},
      {"null record", replaced(text, "\"b\":{", "\"b\":null,\"c\":{")},
      {"leading zero", replaced(text, "\"revision\":1", "\"revision\":01")},
      {"minus zero", replaced(text, "\"revision\":1", "\"revision\":-0")},
      {"fraction", replaced(text, "\"revision\":1", "\"revision\":1.0")},
      {"exponent", replaced(text, "\"revision\":1", "\"revision\":1e0")},
      {"version beyond its range",
       replaced(text, "\"schemaVersion\":2", "\"schemaVersion\":4294967298")},
      {"integer beyond its range",
       replaced(text, "\"revision\":1", "\"revision\":9223372036854775808")},
      {"repeated key", replaced(text, "\"b\":{", "\"a\":{")},
      {"keys out of order", replaced(text, "\"a\":{", "\"c\":{")},
      {"white space", replaced(text, ",", ", ")},
      {"trailing bytes", text + " "},
      {"cut short", text.substr(0, text.size() - 1)},
      {"empty", ""},
  };
  for (const auto& [what, edited] : cases) {
    EXPECT_NE(edited, text) << what;
    EXPECT_FALSE(CanonicalStateText(edited)) << what << ": " << edited;
  }
}

// Through the files: a load gives the outcome of writing the decoded state
// again and hashing it, whether or not the file's text shows the digest.
class DigestOnLoad : public StoreTest {
 public:
  void SetUp() override {
    p = preview(rows(3));
    mustImport(p);
    mustRun(1, p);
    auto text = safeio::Read(dir() / kStateFile);
    ASSERT_TRUE(text);
    file = *text;
  }
  Preview p;
  std::string file;
};

TEST_F(DigestOnLoad, AStoresOwnFileShowsItsDigest) {
  const LedgerState s = rawState();
  EXPECT_TRUE(DigestShownByText(minified(file), s.Digest));
  // Another digest is not shown by the same text.
  EXPECT_FALSE(DigestShownByText(minified(file), Sha256Hex("other")));
}

TEST_F(DigestOnLoad, EveryLayoutGivesTheOutcomeOfWritingTheStateAgain) {
  const LedgerState s = rawState();
  const std::string compact = compactOf([&] {
    LedgerState bare = s;
    bare.Digest.clear();
    return bare;
  }());
  // A document claiming a digest over its own text: what a load would
  // accept if it trusted the text without checking that it is the writer's.
  auto selfDigested = [](const std::string& body) {
    return Str("{\"digest\":\"", Sha256Hex(body), "\",", body.substr(1));
  };
  std::string digestLast = replaced(file, Str("\"digest\": \"", s.Digest, "\",\n  "), "");
  digestLast.insert(digestLast.rfind('}'), Str(",\"digest\": \"", s.Digest, "\""));
  const std::string ok = "ok";
  const std::string corrupt(kErrCorruptLedger);
  const std::string reading = Str("\"reading\": \"", p.Rows[1].Reading, "\"");
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"as written", file, ok},
      {"compact", json::Encode(ToJSON(s)), ok},
      {"re-indented", replaced(file, "\n  \"storeId\"", "\n\n\t   \"storeId\"  "), ok},
      {"digest last", digestLast, ok},
      {"unknown member", replaced(file, "\"storeId\"", "\"comment\": [1, {}],\n  \"storeId\""), ok},
      {"upper-case keys",
       replaced(replaced(file, "\"storeId\"", "\"STOREID\""), "\"reading\"", "\"Reading\""), ok},
      {"escaped key", replaced(file, "\"storeId\"", "\"st\\u006freId\""), ok},
      {"other escape in a value",
       replaced(file, "\\\"1\\\"",
                "\\u0022"
                "1\\\""),
       ok},
      {"changed reading, digest unchanged",
       replaced(file, reading, Str("\"reading\": \"", p.Rows[1].Reading, "0\"")), corrupt},
      {"digest over a text with an unknown member",
       selfDigested(replaced(compact, "{", "{\"comment\":1,")), corrupt},
      {"digest over a text with an upper-case key",
       selfDigested(replaced(compact, "\"storeId\"", "\"StoreId\"")), corrupt},
      {"digest over a text with a left-out member written",
       selfDigested(
           replaced(compact, "\"state\":\"READY\"", "\"state\":\"READY\",\"intentId\":\"\"")),
       corrupt},
  };
  for (const auto& [what, text, want] : cases) {
    ASSERT_TRUE(SavePrivate(dir() / kStateFile, text)) << what;
    auto loaded = loadState(store);
    EXPECT_EQ(message(loaded), want) << what;
    if (loaded) {
      LedgerState bare = *loaded;
      EXPECT_EQ(bare, s) << what;
    }
  }
}

}  // namespace
}  // namespace tolvo::ledger::testing
