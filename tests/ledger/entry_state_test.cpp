// The entry state machine: every move from every state, the fields each
// move sets, and unknown state texts kept as they were read.
#include "ledger/entry_state.h"

#include <gtest/gtest.h>

#include <functional>

#include "ledger/encode.h"
#include "store_fixture.h"

namespace tolvo::ledger::testing {
namespace {

constexpr std::string_view kIntent = "0123456789abcdef0123456789abcdef";

// The starting points: an entry in each state, carrying what that state
// carries.
LedgerEntry entryIn(std::string_view which) {
  LedgerEntry e;
  e.EventKey = "k";
  e.ConflictCount = 2;
  if (which == "new") return e;
  if (which == "unknown") {
    e.State = EntryState::FromText("DONE");
    return e;
  }
  if (!Admit(e)) ADD_FAILURE() << "admit";
  if (which == "ready") return e;
  if (which == "held") {
    if (!Hold(e, kHoldConflict)) ADD_FAILURE() << "hold";
    return e;
  }
  if (!Intend(e, std::string(kIntent), "2026-11-01T00:00:00Z")) ADD_FAILURE() << "intend";
  if (which == "in flight") return e;
  SimulatedReceipt r;
  r.IntentID = std::string(kIntent);
  r.CommittedAt = "2026-11-01T00:00:01Z";
  if (!Commit(e, r, false)) ADD_FAILURE() << "commit";
  return e;  // committed
}

SimulatedReceipt receiptFor(std::string_view intent) {
  SimulatedReceipt r;
  r.IntentID = std::string(intent);
  r.CommittedAt = "2026-11-01T00:00:02Z";
  return r;
}

TEST(EntryStateTest, MovesLeaveOnlyTheirOwnStates) {
  using Move = std::function<bool(LedgerEntry&)>;
  const std::vector<std::pair<std::string, Move>> moves = {
      {"admit", [](LedgerEntry& e) { return Admit(e); }},
      {"hold", [](LedgerEntry& e) { return Hold(e, kHoldRemoved); }},
      {"intend", [](LedgerEntry& e) { return Intend(e, "i2", "t2"); }},
      {"commit", [](LedgerEntry& e) { return Commit(e, receiptFor(kIntent), true); }},
      {"clear", [](LedgerEntry& e) { return ClearIntent(e); }},
      {"requeue", [](LedgerEntry& e) { return Requeue(e); }},
  };
  // from -> move -> the state it reaches; absent: refused.
  const std::map<std::pair<std::string, std::string>, std::string_view> allowed = {
      {{"new", "admit"}, kReady},       {{"ready", "hold"}, kHeld},
      {{"ready", "intend"}, kHeld},     {{"in flight", "commit"}, kCommitted},
      {{"in flight", "clear"}, kReady}, {{"held", "requeue"}, kReady},
  };
  for (std::string from : {"new", "ready", "held", "in flight", "committed", "unknown"}) {
    for (const auto& [name, move] : moves) {
      LedgerEntry e = entryIn(from);
      const LedgerEntry before = e;
      const bool done = move(e);
      auto it = allowed.find({from, name});
      SCOPED_TRACE(from + " / " + name);
      if (it == allowed.end()) {
        EXPECT_FALSE(done);
        EXPECT_EQ(e, before);  // a refused move changes nothing
        continue;
      }
      ASSERT_TRUE(done);
      EXPECT_EQ(e.State, it->second);
      EXPECT_TRUE(Fits(e));
    }
  }
}

// What each allowed move sets and keeps.
TEST(EntryStateTest, MovesSetWhatTheNewStateCarries) {
  LedgerEntry held = entryIn("held");
  EXPECT_EQ(held.HoldReason, kHoldConflict);
  EXPECT_TRUE(held.IntentID.empty());
  EXPECT_FALSE(held.inFlight());

  LedgerEntry flying = entryIn("in flight");
  EXPECT_TRUE(flying.inFlight());
  EXPECT_EQ(flying.HoldReason, kHoldInFlight);
  EXPECT_EQ(flying.IntentWrittenAt, "2026-11-01T00:00:00Z");
  // A receipt under another intent is no evidence for this attempt.
  EXPECT_FALSE(Commit(flying, receiptFor("another"), false));

  LedgerEntry reconciled = flying;
  ASSERT_TRUE(Commit(reconciled, receiptFor(kIntent), true));
  EXPECT_EQ(reconciled.VerifiedReceiptID, kIntent);
  EXPECT_EQ(reconciled.CommittedAt, "2026-11-01T00:00:02Z");
  EXPECT_TRUE(reconciled.HoldReason.empty());
  EXPECT_TRUE(reconciled.Reconciled);
  EXPECT_FALSE(entryIn("committed").Reconciled);

  LedgerEntry cleared = flying;
  ASSERT_TRUE(ClearIntent(cleared));
  EXPECT_TRUE(cleared.IntentID.empty());
  EXPECT_TRUE(cleared.HoldReason.empty());
  EXPECT_EQ(cleared.IntentWrittenAt, "2026-11-01T00:00:00Z");  // the abandoned attempt's time
  EXPECT_EQ(cleared.ConflictCount, 2);

  LedgerEntry requeued = held;
  ASSERT_TRUE(Requeue(requeued));
  EXPECT_TRUE(requeued.HoldReason.empty());
  EXPECT_EQ(requeued.ConflictCount, 0);
}

// Texts that name no state decode to an unknown state that keeps them: it
// never fits, and the document it came from is written back byte for byte,
// so its digest still matches and only verification refuses it.
TEST(EntryStateTest, UnknownTextsAreKeptAndNeverFit) {
  for (std::string_view text : {"DONE", "ready", "Held", "", " READY", "COMMITTED\n"}) {
    SCOPED_TRACE(text);
    EntryState s = EntryState::FromText(text);
    EXPECT_EQ(s.kind(), EntryState::Kind::Unknown);
    EXPECT_EQ(s.text(), text);
    LedgerEntry e;
    e.State = s;
    EXPECT_FALSE(Fits(e));

    const std::string doc = json::Encode(json::Value::Object().set(
        "entries", json::Value::Object().set("k", json::Value::Object().set("state", text))));
    auto state = ParseState(doc);
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->Entries.at("k").State, s);
    std::string digestText;
    EncodeStateForDigest(*state, nullptr, digestText);
    std::string member;
    json::AppendString(member, text);
    EXPECT_NE(digestText.find("\"state\":" + member), std::string::npos) << digestText;
  }
  for (std::string_view text : {kReady, kHeld, kCommitted}) {
    EXPECT_NE(EntryState::FromText(text).kind(), EntryState::Kind::Unknown);
    EXPECT_EQ(EntryState::FromText(text).text(), text);
  }
}

}  // namespace
}  // namespace tolvo::ledger::testing
