// The documents' text: written straight from the records, it must be byte
// for byte the text of base's encoder over ToJSON, with and without the
// text kept between saves, and read back to the same records.
#include "ledger/encode.h"

#include <gtest/gtest.h>

#include "store_fixture.h"

namespace tolvo::ledger::testing {
namespace {

// The texts as strings; the buffers start out holding something else, which
// must be replaced.
std::string digestText(const LedgerState& s, EncodeCache* cache) {
  std::string out = "stale";
  EncodeStateForDigest(s, cache, out);
  return out;
}
// The state file pass takes the cache as const, so it can reuse kept text but not refresh it. The
// digest pass takes a mutable one, so a test that shares a cache calls digestText first.
std::string fileText(const LedgerState& s, const EncodeCache* cache) {
  std::string out = "stale";
  EncodeStateFile(s, cache, out);
  return out;
}
std::string receiptsText(const ReceiptStore& r, EncodeCache* cache) {
  std::string out = "stale";
  EncodeReceiptsFile(r, cache, out);
  return out;
}

// The counter is an int because a char-sized one could never reach 256 and the loop would not end.
// The result includes a NUL byte and invalid UTF-8.
std::string everyByte() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// The payload hash is computed from the row's own values, so entry and hash agree. Hold reason,
// intent, receipt and times stay empty for the caller to set.
LedgerEntry entryOf(const PreviewRow& r, std::string_view state) {
  LedgerEntry e;
  e.EventKey = r.EventKey;
  e.PayloadHash = ComputePayloadHash(r.EventKey, r.Reading, r.Reason, r.ReviewNote);
  e.SourceName = "book <1> & \"2\".xlsx";
  e.SourceCell = r.SourceCell;
  e.Account = r.Account;
  e.Service = r.Service;
  e.Meter = r.Meter;
  e.Period = r.Period;
  e.Event = r.Event;
  e.Reading = r.Reading;
  e.Reason = r.Reason;
  e.ReviewNote = r.ReviewNote;
  e.State = EntryState::FromText(state);
  return e;
}

// A state that uses every member, every omission and odd texts.
LedgerState richState() {
  // Other tests index into this state: Order[0] is the ready entry, Order[1] the held one in
  // flight and Order[2] the committed one. Keep these positions when adding entries.
  LedgerState s;
  s.StoreID = "0123456789abcdef0123456789abcdef";
  std::vector<PreviewRow> rs = {row("TEST", 0, "1", "", "two\nlines \\ \"quoted\""),
                                row("TEST", 1, "2", "09", "caf\xC3\xA9 \xE2\x80\xA8 \t end"),
                                row("TEST", 2)};
  PinnedRun run;
  run.Fingerprint = Sha256Hex("fp");
  run.Operator = "Zoë";
  run.Manifest = rs;
  run.RunID = "run-1";
  run.SourceName = "a&b.xlsx";
  run.SourceSHA256 = workbook(1);
  run.Revision = 3;
  // The positions are excluded, total, ready, held, as OmissionAndNullRules finds them in the
  // text: 2 excluded, 3 ready and 4 held, with 3 + 4 = 7 in total.
  run.Counts = {2, 7, 3, 4};
  run.ImportedAt = "2026-11-03T08:15:00.5Z";
  for (const PreviewRow& r : rs) run.EventKeys.push_back(r.EventKey);
  PinnedRun excluded;  // all rows excluded: no manifest, an empty key list
  excluded.RunID = "run-2";
  excluded.Operator = "local-simulator";
  excluded.Counts = {5, 5, 0, 5};
  s.Runs = {run, excluded};
  LedgerEntry ready = entryOf(rs[0], kReady);
  LedgerEntry held = entryOf(rs[1], kHeld);
  held.HoldReason = std::string(kHoldInFlight);
  held.IntentID = "intent-1";
  held.IntentWrittenAt = "2026-11-03T08:15:01Z";
  held.ConflictCount = 2;
  LedgerEntry committed = entryOf(rs[2], kCommitted);
  committed.IntentID = "intent-2";
  committed.VerifiedReceiptID = "intent-2";
  committed.IntentWrittenAt = "2026-11-03T08:15:02Z";
  committed.CommittedAt = "2026-11-03T08:15:02.25Z";
  committed.Reconciled = true;
  for (const LedgerEntry& e : {ready, held, committed}) {
    s.Order.push_back(e.EventKey);
    s.Entries[e.EventKey] = e;
  }
  // The incoming values are already quoted text: the note's newline is a backslash and an n here,
  // so the encoder has to escape the backslash and the quotes a second time.
  s.Conflicts.push_back({rs[1].EventKey, "run-1", "late.xlsx", "h1", "h2", "HELD",
                         "reading=\"5\" reason=\"\" reviewNote=\"\\n\"", "2026-11-03T08:16:00Z"});
  s.Resolutions.push_back({rs[0].EventKey, "resolve-conflict-requeue", "clerk", "note <ok>", "", "",
                           "2026-11-03T08:17:00Z"});
  s.Resolutions.push_back({rs[1].EventKey, "clear-no-write-hold", "clerk", "n", "held", "intent-0",
                           "2026-11-03T08:18:00Z"});
  return s;
}

// Needs a state whose Order[2] is committed under an intent, as richState makes it; at() throws if
// that entry is absent. The two maps must agree: event key to intent, intent to receipt.
ReceiptStore richReceipts(const LedgerState& s) {
  ReceiptStore r;
  r.StoreID = s.StoreID;
  const LedgerEntry& e = s.Entries.at(s.Order[2]);
  r.ByIntent[e.IntentID] = {e.IntentID, e.EventKey, e.PayloadHash, e.Account, e.Service,    e.Meter,
                            e.Period,   e.Event,    e.Reading,     e.Reason,  e.CommittedAt};
  r.ByEventKey[e.EventKey] = e.IntentID;
  return r;
}

// The digest text is compact and leaves the digest out; the file text is indented and carries it.
// The digest call goes first because it is the one that may update a cache.
void expectSameText(const LedgerState& s, EncodeCache* cache) {
  EXPECT_EQ(digestText(s, cache), json::Encode(ToJSONWithoutDigest(s)));
  EXPECT_EQ(fileText(s, cache), json::EncodeIndent(ToJSON(s)));
}

TEST(Encode, StateTextIsTheEncoderText) {
  LedgerState s = richState();
  s.Digest = stateDigest(s);
  expectSameText(s, nullptr);

  // Odd bytes in every position a text can take, invalid UTF-8 included.
  LedgerState odd = s;
  odd.Entries.begin()->second.ReviewNote = everyByte();
  // 0xFF never occurs in UTF-8, and 0xC3 opens a two-byte sequence that the bracket does not
  // continue.
  odd.Entries.begin()->second.Account = "\xFF\xC3(";
  odd.Order.clear();  // a list never created
  odd.Entries[everyByte()] = LedgerEntry{};
  expectSameText(odd, nullptr);

  LedgerState empty;
  expectSameText(empty, nullptr);
}

TEST(Encode, EveryByteAtEveryPositionOfAWord) {
  // Texts are scanned eight bytes at a time: each byte value at each offset
  // of two words (and a tail) must come out as the one encoder writes it.
  for (int b = 0; b < 256; ++b) {
    // 19 is two words of eight and a tail of three: offsets 0 to 7, 8 to 15 and 16 to 18.
    for (size_t at = 0; at < 19; ++at) {
      std::string text(19, 'a');
      text[at] = static_cast<char>(b);
      ReceiptStore r;
      r.ByIntent["i"].Reading = text;
      r.ByEventKey[text] = "i";
      // ASSERT stops at the first mismatch; EXPECT could report up to 256 * 19 = 4864 of them.
      ASSERT_EQ(receiptsText(r, nullptr), json::EncodeIndent(ToJSON(r))) << b << " at " << at;
    }
  }
}

TEST(Encode, KeptTextFollowsEveryChange) {
  LedgerState s = richState();
  EncodeCache cache;
  // The changes add up on one state, and one cache lives through them. The first does nothing, so
  // the cache is filled from the untouched state; a later step fails if kept text is used after
  // its record changed or went.
  std::vector<std::function<void(LedgerState&)>> changes = {
      [](LedgerState&) {},
      [](LedgerState& st) { st.Entries.begin()->second.State = EntryState::FromText("COMMITTED"); },
      [](LedgerState& st) { st.Entries.begin()->second.HoldReason = "x"; },
      [](LedgerState& st) { st.Entries.rbegin()->second.ConflictCount = 0; },
      [](LedgerState& st) {
        LedgerEntry e = entryOf(row("TEST", 9), kReady);
        st.Order.push_back(e.EventKey);
        st.Entries[e.EventKey] = e;
      },
      [](LedgerState& st) {
        LedgerEntry e = entryOf(row("TEST", 5), kReady);  // sorts between others
        st.Order.push_back(e.EventKey);
        st.Entries[e.EventKey] = e;
      },
      [](LedgerState& st) { st.Runs.push_back(st.Runs[0]); },
      [](LedgerState& st) { st.Runs[1].Manifest.push_back(row("TEST", 9)); },
      [](LedgerState& st) { st.Order.clear(); },
      [](LedgerState& st) { st.Entries.erase(st.Entries.begin()); },
      [](LedgerState& st) { st.Runs.pop_back(); },
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    SCOPED_TRACE(i);
    changes[i](s);
    // This call comes before fileText so that the cache is brought up to date with the change just
    // made. The digest is then compared with one computed without this cache.
    s.Digest = Sha256Hex(digestText(s, &cache));
    EXPECT_EQ(s.Digest, stateDigest(s));
    EXPECT_EQ(fileText(s, &cache), json::EncodeIndent(ToJSON(s)));
  }
}

TEST(Encode, ReceiptTextIsTheEncoderTextKeptOrNot) {
  LedgerState s = richState();
  ReceiptStore r = richReceipts(s);
  EncodeCache cache;
  // The store holds one, two and then three receipts at the checks, with one cache throughout.
  for (int step = 0; step < 3; ++step) {
    SCOPED_TRACE(step);
    EXPECT_EQ(receiptsText(r, nullptr), json::EncodeIndent(ToJSON(r)));
    EXPECT_EQ(receiptsText(r, &cache), json::EncodeIndent(ToJSON(r)));
    SimulatedReceipt next = r.ByIntent.begin()->second;
    next.IntentID = Str("intent-", 10 + step);
    next.EventKey = s.Order[step % 2];
    r.ByIntent[next.IntentID] = next;
    r.ByEventKey[next.EventKey] = next.IntentID;
  }
  // The cache has served three receipts by now; none of them may show up in the text of an empty
  // store.
  EXPECT_EQ(receiptsText(ReceiptStore{}, &cache), json::EncodeIndent(ToJSON(ReceiptStore{})));
}

TEST(Encode, DocumentsReadBackToTheSameRecords) {
  LedgerState s = richState();
  s.Digest = stateDigest(s);
  auto doc = json::Parse(fileText(s, nullptr));
  ASSERT_TRUE(doc);
  auto back = StateFromJSON(*doc);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, s);
  EXPECT_EQ(stateDigest(*back), s.Digest);

  ReceiptStore r = richReceipts(s);
  auto rdoc = json::Parse(receiptsText(r, nullptr));
  ASSERT_TRUE(rdoc);
  auto rback = ReceiptsFromJSON(*rdoc);
  ASSERT_TRUE(rback);
  EXPECT_EQ(rback->Store, r);
  EXPECT_TRUE(rback->ByIntentPresent && rback->ByEventKeyPresent);
}

TEST(Encode, OmissionAndNullRules) {
  LedgerState s = richState();
  std::string compact = digestText(s, nullptr);
  // Left out when empty: an entry's hold reason, intent, times, flag, count.
  const LedgerEntry& ready = s.Entries.at(s.Order[0]);
  std::string readyText = json::Encode(ToJSON(ready));
  for (std::string_view member : {"holdReason", "intentId", "intentWrittenAt", "verifiedReceiptId",
                                  "committedAt", "reconciled", "conflictCount"}) {
    // The quotes make the search match a whole member name; a quote inside a value would be
    // escaped.
    EXPECT_EQ(readyText.find(Str("\"", member, "\"")), std::string::npos) << member;
  }
  // Both lists of the second run are empty, yet the manifest is written as null and the key list
  // as [].
  EXPECT_NE(compact.find("\"manifest\":null"), std::string::npos);
  EXPECT_NE(compact.find("\"eventKeys\":[]"), std::string::npos);
  EXPECT_NE(compact.find("\"counts\":{\"excluded\":2,\"total\":7"), std::string::npos);
  EXPECT_NE(compact.find("\"counts\":{\"excluded\":5,\"total\":5,\"ready\":0,\"held\":5}"),
            std::string::npos);
  EXPECT_EQ(compact.find("\"digest\""), std::string::npos);
  // The closing brace pins the order too: reconciled ends the committed entry, whose conflict
  // count of 0 is left out, and conflictCount ends the held one.
  EXPECT_NE(compact.find("\"reconciled\":true}"), std::string::npos);
  EXPECT_NE(compact.find("\"conflictCount\":2}"), std::string::npos);
  LedgerState bare;
  // With nothing set, runs and order are null, entries is an empty object, and conflicts and
  // resolutions have no member at all.
  EXPECT_EQ(digestText(bare, nullptr),
            "{\"storeId\":\"\",\"schemaVersion\":2,\"runs\":null,\"order\":null,\"entries\":{}}");
}

}  // namespace
}  // namespace tolvo::ledger::testing
