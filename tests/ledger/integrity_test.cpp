// Loading and verification: every failure of a store's files is caught by
// every operation, each with its fixed message, and nothing is repaired.
#include <gtest/gtest.h>

#include <functional>

#include "ledger/errors.h"
#include "store_fixture.h"

namespace tolvo::ledger::testing {
namespace {

// Every public operation, as a function that reports its message.
std::vector<std::pair<std::string, std::function<std::string(const Store&)>>> operations(
    const Preview& p) {
  // Each lambda captures the preview by value, so the list does not depend on the caller's copy.
  // The two operations on a single event name Rows[0], so the preview needs at least one row by
  // the time they are called.
  return {
      {"Import", [p](const Store& s) { return message(s.Import(p)); }},
      {"RunReviewed",
       [p](const Store& s) {
         // The result has to be passed but is dropped: a failing run is judged by its message
         // alone.
         RunResult r;
         return message(s.RunReviewed(0, p, &r));
       }},
      {"Reconcile", [](const Store& s) { return message(s.Reconcile()); }},
      {"Status", [](const Store& s) { return message(s.Status()); }},
      {"Snapshot", [](const Store& s) { return message(s.Snapshot()); }},
      {"ClearNoWriteHold",
       [p](const Store& s) { return message(s.ClearNoWriteHold(p.Rows[0].EventKey, "op", "n")); }},
      {"ResolveConflict",
       [p](const Store& s) {
         return message(s.ResolveConflict(p.Rows[0].EventKey, "requeue", "op", "n"));
       }},
  };
}

// Fixture whose store holds both kinds of event the tampering needs: row 0 is committed, with an
// intent and a receipt, and row 1 is ready, with neither. Just one receipt exists after SetUp,
// which is why many cases can take `ByIntent.begin()` or `ByEventKey.begin()` and know they have
// the committed event's.
class IntegrityTest : public StoreTest {
 public:
  // A store with three events, the first one committed.
  void SetUp() override {
    // The order matters: the import creates the entries, the run with a limit of 1 then commits
    // the first of them, and the keys are taken from the same preview rows.
    p = preview(rows(3));
    mustImport(p);
    mustRun(1, p);
    committed = p.Rows[0].EventKey;
    ready = p.Rows[1].EventKey;
  }
  // fileSecondReceipt adds a copy of the first receipt under an intent of its
  // own, filed in order under `key`.
  static void fileSecondReceipt(ReceiptStore& r, const std::string& key) {
    // Needs at least one receipt to copy. Both maps get the new pair and the copy carries the same
    // intent and key as its places in them, so the receipt index stays sound and only a comparison
    // with the entries can refuse it.
    SimulatedReceipt extra = r.ByIntent.begin()->second;
    extra.IntentID = "eeeeeeeeeeeeeeeeeeeeeeeeeeeeeeee";
    extra.EventKey = key;
    r.ByIntent[extra.IntentID] = extra;
    r.ByEventKey[key] = extra.IntentID;
  }
  // The receipts with a second one, filed in order under a key of its own
  // that no entry has (the receipt index is checked before the entries).
  ReceiptStore withSecondReceipt() const {
    // "~" is the last printable ASCII character, so this receipt comes second in ByEventKey, after
    // the committed event's. The swapping cases rely on there being a first and a next member.
    ReceiptStore r = rawReceipts();
    fileSecondReceipt(r, "~");
    return r;
  }
  // The preview the store was filled from. The operations get the same one, so Import and
  // RunReviewed are called with data that fits the store as it was before the tampering.
  Preview p;
  // Event keys of rows 0 and 1. A case picks the one whose state makes its change wrong: an intent
  // is wrong on `ready`, a foreign verified receipt on `committed`.
  std::string committed, ready;
};

// Each case puts the sound files back, proves that they load, makes one change, and then runs
// every operation over the changed files. The table gives the message expected from all of them,
// so the cases also fix which check speaks first when a change breaks several rules.
TEST_F(IntegrityTest, TamperedStoresFailEveryOperationWithTheirMessage) {
  struct Case {
    std::string name;
    std::function<void(IntegrityTest&)> tamper;
    // Compared with starts_with for every case, so a wrapped parser error may go on with its own
    // details after the prefix.
    std::string message;  // a prefix for the wrapped parser errors
  };
  const std::string corrupt(kErrCorruptLedger);
  const std::vector<Case> cases = {
      {"reading changed, digest kept",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         s.Entries.at(t.ready).Reading = "9";
         // With false the digest stays as it was read, so the changed reading no longer fits it.
         // With true, as in the next case, writeState makes a new digest and the change has to be
         // caught by a later check.
         t.writeState(s, false);
       },
       corrupt},
      {"reading changed, digest recomputed (payload hash no longer fits)",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         s.Entries.at(t.ready).Reading = "9";
         t.writeState(s, true);
       },
       corrupt},
      {"digest missing",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         // The state is written with false here, since a recomputed digest would fill the gap
         // again.
         s.Digest.clear();
         t.writeState(s, false);
       },
       corrupt},
      {"schema version 3",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         // The digest is made anew for this state, so it fits and the version number alone is at
         // fault.
         s.SchemaVersion = 3;
         t.writeState(s, true);
       },
       corrupt},
      {"other store identity file",
       [](IntegrityTest& t) { spit(t.dir() / kIdentityFile, "0123456789abcdef0123456789abcdef"); },
       corrupt},
      {"identity file deleted",
       [](IntegrityTest& t) { std::filesystem::remove(t.dir() / kIdentityFile); }, corrupt},
      {"no runs",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         // The entries and the order stay behind, so the state lists events that no run brought
         // in.
         s.Runs.clear();
         t.writeState(s, true);
       },
       corrupt},
      {"order lists a key twice",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         // The order becomes first, second, second: still three items for three entries, so
         // comparing the lengths would not notice the missing third key.
         s.Order[2] = s.Order[1];
         t.writeState(s, true);
       },
       corrupt},
      {"entry not in order",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         // The opposite fault: two keys in the order for three entries, with no key repeated.
         s.Order.pop_back();
         t.writeState(s, true);
       },
       corrupt},
      {"entry filed under another key",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         // The map key stays `ready` while the record inside says `committed`, so the key and the
         // record must be compared with each other.
         s.Entries.at(t.ready).EventKey = t.committed;
         t.writeState(s, true);
       },
       corrupt},
      {"ready entry with an intent",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         s.Entries.at(t.ready).IntentID = "0123456789abcdef0123456789abcdef";
         t.writeState(s, true);
       },
       corrupt},
      {"held entry without a reason",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         // Only the state changes. The hold reason stays empty, as it was for a ready entry, and a
         // held entry must have one.
         s.Entries.at(t.ready).State = EntryState::FromText(kHeld);
         t.writeState(s, true);
       },
       corrupt},
      {"committed entry whose verified receipt is another",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         s.Entries.at(t.committed).VerifiedReceiptID = "0123456789abcdef0123456789abcdef";
         t.writeState(s, true);
       },
       corrupt},
      {"unknown state",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         // FromText takes a text that is none of the known states, so the refusal has to come when
         // the store is loaded and verified.
         s.Entries.at(t.ready).State = EntryState::FromText("DONE");
         t.writeState(s, true);
       },
       corrupt},
      {"run counts disagree with its manifest",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         // Ready and Total are lowered to the same number while the manifest keeps its three rows,
         // so the counts must be held against the rows and not just against each other.
         s.Runs[0].Counts.Ready = 2;
         s.Runs[0].Counts.Total = 2;
         t.writeState(s, true);
       },
       corrupt},
      {"run counts whose sum only fits by wrapping around",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         const int64_t ready = s.Runs[0].Counts.Ready;
         s.Runs[0].Counts.Held = INT64_MAX;
         // With Ready 3 and Held INT64_MAX the true sum is 2^63 + 2, which wraps to INT64_MIN + 2
         // as an int64_t. The addition is done unsigned because signed overflow is undefined. A
         // check that adds with wrap-around would find this total correct.
         s.Runs[0].Counts.Total = static_cast<int64_t>(static_cast<uint64_t>(ready) + INT64_MAX);
         t.writeState(s, true);
       },
       corrupt},
      {"manifest row unknown to the order",
       [](IntegrityTest& t) {
         LedgerState s = t.rawState();
         // The row keeps its place and its other values; just its key leads to no entry and to no
         // place in the order.
         s.Runs[0].Manifest[1].EventKey = "unknown";
         t.writeState(s, true);
       },
       corrupt},
      {"plain state file",
       [](IntegrityTest& t) {
         // The content is the unchanged state, but spit writes it as plain bytes where the other
         // cases go through SavePrivate or writeState. The missing protection is refused before
         // the JSON is looked at.
         spit(t.dir() / kStateFile, json::EncodeIndent(ToJSON(t.rawState())));
       },
       "protected record missing or unreadable"},
      {"state not JSON",
       [](IntegrityTest& t) { ASSERT_TRUE(SavePrivate(t.dir() / kStateFile, "{\"storeId\":")); },
       "corrupt state file: "},
      {"state of the wrong shape",
       [](IntegrityTest& t) { ASSERT_TRUE(SavePrivate(t.dir() / kStateFile, "{\"runs\":7}")); },
       "corrupt state file: "},
      {"state deleted", [](IntegrityTest& t) { std::filesystem::remove(t.dir() / kStateFile); },
       std::string(kErrMissingLedger)},
      {"receipts deleted",
       [](IntegrityTest& t) { std::filesystem::remove(t.dir() / kReceiptsFile); },
       std::string(kErrMissingReceipts)},
      {"receipts not JSON",
       [](IntegrityTest& t) { ASSERT_TRUE(SavePrivate(t.dir() / kReceiptsFile, "[")); },
       "corrupt receipt store: "},
      {"receipts of schema 1",
       [](IntegrityTest& t) {
         ReceiptStore r = t.rawReceipts();
         r.SchemaVersion = 1;
         t.writeReceipts(r);
       },
       std::string(kErrInvalidReceipts)},
      {"receipts with a null map",
       [](IntegrityTest& t) {
         // Written by hand because the maps of a ReceiptStore can be empty but not null. Store
         // identity and schema version are right, so the null map is the one thing wrong.
         ASSERT_TRUE(
             SavePrivate(t.dir() / kReceiptsFile,
                         Str("{\"storeId\":\"", t.rawState().StoreID,
                             "\",\"schemaVersion\":2,\"byIntent\":null,\"byEventKey\":{}}")));
       },
       std::string(kErrInvalidReceipts)},
      {"receipt removed from byIntent only",
       [](IntegrityTest& t) {
         ReceiptStore r = t.rawReceipts();
         // ByEventKey still names the intent, so the maps hold zero and one members. This is told
         // as an invalid store, not as an index error.
         r.ByIntent.clear();
         t.writeReceipts(r);
       },
       std::string(kErrInvalidReceipts)},
      {"receipts of another store",
       [](IntegrityTest& t) {
         ReceiptStore r = t.rawReceipts();
         // The identity has the usual form of 32 hex digits, so it is refused for being another
         // store's and not for its shape.
         r.StoreID = "0123456789abcdef0123456789abcdef";
         t.writeReceipts(r);
       },
       std::string(kErrInvalidReceipts)},
      {"receipt filed under another intent",
       [](IntegrityTest& t) {
         ReceiptStore r = t.rawReceipts();
         // Map keys are const in place; taking the node out lets the key change while the receipt
         // stays as it is. Afterwards the receipt's own IntentID and the index still give the old
         // intent.
         auto node = r.ByIntent.extract(r.ByIntent.begin());
         node.key() = "ffffffffffffffffffffffffffffffff";
         r.ByIntent.insert(std::move(node));
         t.writeReceipts(r);
       },
       std::string(kErrReceiptIndex)},
      // Each receipt is filed under exactly one key, its own, naming its
      // intent: every way of breaking that pairing is refused.
      {"receipts swapped between two keys",
       [](IntegrityTest& t) {
         ReceiptStore r = t.withSecondReceipt();
         auto first = r.ByEventKey.begin();
         // Both maps keep two members and each intent is still named once. What breaks is that
         // each key now leads to a receipt that carries the other key.
         std::swap(first->second, std::next(first)->second);
         t.writeReceipts(r);
       },
       std::string(kErrReceiptIndex)},
      {"key naming an intent no receipt has",
       [](IntegrityTest& t) {
         ReceiptStore r = t.rawReceipts();
         // Both maps still have one member, so equal sizes do not prove that the named receipt
         // exists.
         r.ByEventKey.begin()->second = "dddddddddddddddddddddddddddddddd";
         t.writeReceipts(r);
       },
       std::string(kErrReceiptIndex)},
      {"two keys naming one intent",
       [](IntegrityTest& t) {
         ReceiptStore r = t.withSecondReceipt();
         auto first = r.ByEventKey.begin();
         // Both keys now name the first intent. The sizes still match at two each, and the second
         // receipt is left without a key that names it.
         std::next(first)->second = first->second;
         t.writeReceipts(r);
       },
       std::string(kErrReceiptIndex)},
      {"receipt carrying another event key than it is filed under",
       [](IntegrityTest& t) {
         ReceiptStore r = t.rawReceipts();
         r.ByIntent.begin()->second.EventKey = "another key";
         t.writeReceipts(r);
       },
       std::string(kErrReceiptIndex)},
      {"receipt filed under an empty intent",
       [](IntegrityTest& t) {
         ReceiptStore r = t.rawReceipts();
         auto node = r.ByIntent.extract(r.ByIntent.begin());
         node.key() = "";
         node.mapped().IntentID = "";
         // The empty intent agrees in all three places: map key, IntentID and index. The event key
         // is read through the node, so this line must come before the node is moved back into the
         // map.
         r.ByEventKey[node.mapped().EventKey] = "";
         r.ByIntent.insert(std::move(node));
         t.writeReceipts(r);
       },
       std::string(kErrReceiptIndex)},
      {"receipt that is null",
       [](IntegrityTest& t) {
         ReceiptStore r = t.rawReceipts();
         std::string intent = r.ByIntent.begin()->first;
         // A ReceiptStore cannot hold a null receipt, so the text is built by hand. The index
         // names the same intent, which leaves the null itself as the fault.
         ASSERT_TRUE(SavePrivate(
             t.dir() / kReceiptsFile,
             Str("{\"storeId\":\"", r.StoreID, "\",\"schemaVersion\":2,\"byIntent\":{\"", intent,
                 "\":null},\"byEventKey\":{\"x\":\"", intent, "\"}}")));
       },
       std::string(kErrReceiptIndex)},
      {"receipt for an event whose entry has no such intent",
       [](IntegrityTest& t) {
         ReceiptStore r = t.rawReceipts();
         // The ready entry exists, but its intent is empty, so the added receipt belongs to no
         // attempt this entry knows of.
         fileSecondReceipt(r, t.ready);
         t.writeReceipts(r);
       },
       std::string(kErrOrphanedReceipt)},
      // A receipt filed under a key no entry has, sorting before every entry
      // or after them all, even beside missing evidence: the orphan is told.
      {"receipt for an event no entry has, sorting first",
       [](IntegrityTest& t) {
         ReceiptStore r = t.rawReceipts();
         // "!" is the first printable ASCII character after the space, so the orphan is met before
         // the entries' own keys; the next case uses "~" to have it met after them.
         fileSecondReceipt(r, "!");
         t.writeReceipts(r);
       },
       std::string(kErrOrphanedReceipt)},
      {"receipt for an event no entry has, sorting last, beside a mismatched receipt",
       [](IntegrityTest& t) {
         ReceiptStore r = t.rawReceipts();
         // Alone this change gives kErrMissingEvidence, as the last case shows. Together with an
         // orphan, the orphan must be the one reported.
         r.ByIntent.begin()->second.Reading = "1";
         fileSecondReceipt(r, "~");
         t.writeReceipts(r);
       },
       std::string(kErrOrphanedReceipt)},
      // The receipt store's own checks come before the cross-check, wherever
      // the member that fails them sorts.
      {"receipt for an event no entry has, sorting first, beside one carrying another key",
       [](IntegrityTest& t) {
         ReceiptStore r = t.rawReceipts();
         // The committed receipt is looked up through the index and given a foreign key. That is a
         // fault of the index, which has to be told before the orphan filed below.
         r.ByIntent.at(r.ByEventKey.at(t.committed)).EventKey = "another key";
         fileSecondReceipt(r, "!");
         t.writeReceipts(r);
       },
       std::string(kErrReceiptIndex)},
      {"committed entry whose receipt is gone from both maps",
       [](IntegrityTest& t) {
         ReceiptStore r = t.rawReceipts();
         // The key is copied first because the string it comes from is destroyed with the receipt
         // on the next line.
         const std::string key = r.ByIntent.begin()->second.EventKey;
         r.ByIntent.erase(r.ByIntent.begin());
         r.ByEventKey.erase(key);
         t.writeReceipts(r);
       },
       std::string(kErrMissingEvidence)},
      {"committed entry whose receipt has another reading",
       [](IntegrityTest& t) {
         ReceiptStore r = t.rawReceipts();
         r.ByIntent.begin()->second.Reading = "1";
         t.writeReceipts(r);
       },
       std::string(kErrMissingEvidence)},
  };
  // Taken once, before the first case. Each case starts from these bytes and not from what the
  // case before it left.
  const Files original = files(dir());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, bytes] : original) spit(dir() / name, bytes);
    // Proves that the restored store loads, so the failures that follow come from this case's
    // change. Writing the files back also brings back those an earlier case deleted.
    ASSERT_EQ(message(store.Snapshot()), "ok");
    c.tamper(*this);
    const Files tampered = files(dir());
    // The operations run in turn over the same files. If one of them repaired the store, those
    // after it would no longer give the expected message.
    for (const auto& [op, run] : operations(p)) {
      SCOPED_TRACE(op);
      std::string got = run(store);
      EXPECT_TRUE(got.starts_with(c.message)) << got;
    }
    // Nothing is repaired or rewritten by a failing operation.
    EXPECT_EQ(names(files(dir())), names(tampered));
    for (const auto& [name, bytes] : tampered) {
      // A load may write the sentinel again, as the next test shows, so its bytes are not
      // compared. The list of file names above still covers it.
      if (name != kSentinelFile) {
        EXPECT_EQ(slurp(dir() / name), bytes) << name;
      }
    }
  }
}

TEST_F(IntegrityTest, AMissingSentinelIsWrittenByTheNextLoad) {
  // Read before the load, so the new sentinel is compared with the identity as it stood and not
  // with something the load itself wrote.
  const std::string id = slurp(dir() / kIdentityFile);
  std::filesystem::remove(dir() / kSentinelFile);
  mustSnapshot();
  EXPECT_EQ(slurp(dir() / kSentinelFile), id);
}

// Verification hands on the entry of every manifest row, found by the row's
// key however the rows of later imports stand against Order: old and new
// events mixed, out of their first order, repeated, and runs that add nothing.
TEST_F(IntegrityTest, VerificationFindsTheEntryOfEveryManifestRow) {
  // SetUp gave one run with three events. These imports add a mixed one, another mixed one in a
  // different order, and one with two events the store already has.
  mustImport(
      preview({row("TEST", 2), row("TEST", 7), row("TEST", 0), row("TEST", 8)}, workbook(2)));
  mustImport(
      preview({row("TEST", 8), row("TEST", 7), row("TEST", 1), row("TEST", 9)}, workbook(3)));
  mustImport(preview({row("TEST", 9), row("TEST", 2)}, workbook(4)));
  const LedgerState s = rawState();
  // The last import brings no new event and still counts as a run: one from SetUp and three from
  // here.
  ASSERT_EQ(s.Runs.size(), 4u);
  std::optional<RowEntries> rows;
  // The rows handed back are pointers into `s.Entries`, one list per run, so `s` must stay alive
  // and unchanged while they are used.
  ASSERT_TRUE(verifyState(store, s, &rows));
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), s.Runs.size());
  for (size_t r = 0; r < s.Runs.size(); ++r) {
    const std::vector<PreviewRow>& manifest = s.Runs[r].Manifest;
    ASSERT_EQ((*rows)[r].size(), manifest.size()) << r;
    for (size_t i = 0; i < manifest.size(); ++i) {
      ASSERT_NE((*rows)[r][i], nullptr);
      // Addresses are compared, not values: a copy of the entry, or another entry with equal
      // contents, would not pass.
      EXPECT_EQ((*rows)[r][i], &s.Entries.at(manifest[i].EventKey)) << r << " " << i;
    }
  }
}

// Order is checked the same whether it lists the keys as the map sorts them,
// in another order, or in the map's order for a while and then not: a key
// listed twice or unknown is refused wherever it stands, and every manifest
// row still finds its entry.
TEST_F(IntegrityTest, OrderIsCheckedHoweverItStandsAgainstTheMap) {
  // Two more events join the three from SetUp, which gives the five keys that the cases below
  // number from 0 to 4.
  mustImport(preview(rows(2, 3), workbook(2)));
  const LedgerState original = rawState();
  std::vector<std::string> sorted;
  for (const auto& [key, e] : original.Entries) sorted.push_back(key);
  ASSERT_EQ(sorted.size(), 5u);
  // Each order lists five places, as many as there are entries, so an unsound one cannot be told
  // by its length.
  struct Case {
    std::string name;
    std::vector<int> order;  // places in `sorted`; -1 for a key no entry has
    bool sound;
  };
  const std::vector<Case> cases = {
      {"as the map sorts them", {0, 1, 2, 3, 4}, true},
      {"reversed", {4, 3, 2, 1, 0}, true},
      {"sorted, then the last two swapped", {0, 1, 2, 4, 3}, true},
      {"the first key twice", {0, 0, 2, 3, 4}, false},
      {"a key of the sorted start again at the end", {0, 1, 2, 3, 1}, false},
      {"a key after the sorted start twice", {0, 1, 3, 3, 4}, false},
      {"out of order from the start, a key twice", {2, 0, 2, 3, 4}, false},
      {"a key no entry has at the end", {0, 1, 2, 3, -1}, false},
      {"a key no entry has after the sorted start", {0, 1, -1, 3, 4}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LedgerState s = original;
    s.Order.clear();
    for (int i : c.order) s.Order.push_back(i < 0 ? std::string("unknown") : sorted[i]);
    s.Digest.clear();
    // The digest is made again for the new order. Otherwise the unsound cases would be refused for
    // the digest and the check of the order would go untested.
    s.Digest = stateDigest(s);
    std::optional<RowEntries> rows;
    tolvo::Status st = verifyState(store, s, &rows);
    if (!c.sound) {
      EXPECT_EQ(message(st), kErrCorruptLedger);
      // A refused state must hand out no rows at all, not even those found before the fault.
      EXPECT_FALSE(rows);
      continue;
    }
    ASSERT_TRUE(st) << st.error().message();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), s.Runs.size());
    for (size_t r = 0; r < s.Runs.size(); ++r) {
      const std::vector<PreviewRow>& manifest = s.Runs[r].Manifest;
      ASSERT_EQ((*rows)[r].size(), manifest.size());
      for (size_t i = 0; i < manifest.size(); ++i) {
        EXPECT_EQ((*rows)[r][i], &s.Entries.at(manifest[i].EventKey)) << r << " " << i;
      }
    }
  }
}

TEST_F(IntegrityTest, ReceiptsOfAnotherIdentityThanTheStateAreRefused) {
  // Unreachable through the files alone (the receipts must match the
  // identity file, the state too), so the cross-check is asked directly.
  LedgerState s = rawState();
  s.StoreID = "0123456789abcdef0123456789abcdef";
  EXPECT_EQ(message(checkedReceipts(store, s)), kErrReceiptIdentity);
}

TEST_F(IntegrityTest, ReadingAcceptsAnyLetterCaseAndUnknownMembers) {
  // The digest is taken over the document as decoded: members the reader
  // does not know and the case of member names do not change it.
  auto text = safeio::Read(dir() / kStateFile);
  ASSERT_TRUE(text);
  std::string edited = *text;
  for (std::string_view from : {"\"storeId\"", "\"entries\"", "\"reading\""}) {
    std::string upper = ToUpperASCII(from);
    // The upper-case name has the same length, so later positions stay right, and it no longer
    // matches `from`, so the search moves on.
    for (size_t at = edited.find(from); at != std::string::npos; at = edited.find(from, at + 1)) {
      edited.replace(at, from.size(), upper);
    }
  }
  // Position 1 is just behind the opening brace. The added text ends in a comma, which is valid
  // because other members follow it.
  edited.insert(1, "\n  \"comment\": {\"added\": [1, 2]},");
  ASSERT_TRUE(SavePrivate(dir() / kStateFile, edited));
  LedgerSnapshot snap = mustSnapshot();
  EXPECT_EQ(snap.State.Entries.at(ready).Reading, p.Rows[1].Reading);
}

TEST(StoreIdentity, NewStoreAndRandomIdentities) {
  auto a = NewRandomID();
  auto b = NewRandomID();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(*a, *b);

  Store s = NewStore("/x");
  EXPECT_EQ(s.Dir, "/x");
  ASSERT_TRUE(s.Now);
  // A fixed clock makes the text exact. Half a second is written as ".5" without trailing zeros,
  // and a whole second has no fraction at all.
  s.Now = [] { return Time(std::chrono::seconds(1796285700) + std::chrono::milliseconds(500)); };
  EXPECT_EQ(nowISO(s), "2026-12-03T08:15:00.5Z");
  s.Now = [] { return Time(std::chrono::seconds(1796285700)); };
  EXPECT_EQ(nowISO(s), "2026-12-03T08:15:00Z");
}

TEST(StoreIdentity, DigestIsTheCompactEncodingHashed) {
  json::Value v = json::Value::Object();
  v.set("b", "<&>");
  v.set("a", 1);
  EXPECT_EQ(digest(v), Sha256Hex("{\"b\":\"\\u003c\\u0026\\u003e\",\"a\":1}"));
}

}  // namespace
}  // namespace tolvo::ledger::testing
