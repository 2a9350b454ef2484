// tolvoctl ledger over a real store folder: what support staff see when they
// inspect and recover a store without the desktop.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/json.h"
#include "base/strings.h"
#include "ledger/event_key.h"
#include "ledger/lock.h"
#include "ledger/preview.h"
#include "ledger/store.h"
#include "ledger_previews.h"
#include "testing/scratch_dir.h"
#include "tolvoctl_run.h"

namespace tolvo {
namespace {

using testing::EnvVar;
using testing::runTolvoctl;
using testing::ScratchDir;
using testing::ThreeRows;
using testing::UserHome;

// These tests drive the ledger verb of the real tolvoctl as a child process on a scratch store and
// check its JSON, error text and exit codes. A preview is written to a file, imported, and then
// run, reconciled or resolved through the command line. Where a half-finished run is needed, the
// test opens the same store in its own process and makes it stop at a chosen fault point, so that
// the next command finds a held entry. Preview files must be written before the command that reads
// them, and a preview must be imported before it can be run.
std::string writePreview(const ScratchDir& dir, const std::string& name, const ledger::Preview& p) {
  std::string path = (dir / name).string();
  // The temporary stream is flushed and closed at the end of this statement, so the child process
  // sees the whole file.
  std::ofstream(path, std::ios::binary) << json::EncodeIndent(ToJSON(p));
  return path;
}

// For commands that must succeed: checks exit 0 and an empty standard error before parsing. A
// failed parse is recorded and gives a default value, because a function that returns a value
// cannot use the ASSERT macros.
json::Value parsed(const testing::Run& r) {
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto doc = json::Parse(r.out);
  EXPECT_TRUE(doc) << r.out;
  return doc ? *doc : json::Value();
}

// A missing member and an empty list both give an empty result, so a test that cares about the
// difference checks the pointer first.
std::vector<std::string> strings(const json::Value* list) {
  std::vector<std::string> out;
  if (list != nullptr && list->isArray()) {
    for (const json::Value& v : list->items()) out.push_back(v.string());
  }
  return out;
}

// A missing member gives -1, which no expected count equals, so an absent field cannot pass for a
// zero.
int64_t num(const json::Value& doc, std::string_view key) {
  const json::Value* v = doc.find(key);
  return v == nullptr ? -1 : v->integer();
}

class TolvoctlLedger : public ::testing::Test {
 protected:
  // Declared first and so destroyed last: the environment variables below are restored before the
  // folder they point into is removed.
  ScratchDir dir;
  UserHome home{dir.path()};  // the child inherits the user key's folders
#if defined(_WIN32)
  // Declared after home, which also sets USERNAME here, so this value is the one children see.
  // Destruction in reverse order puts home's value back before the original.
  EnvVar user{"USERNAME", "support-7"};  // where the Windows build reads the user's name
#else
  EnvVar user{"USER", "support-7"};
#endif
  // Only a path at this point; nothing creates the folder before the first command uses it.
  std::string store = (dir / "store").string();
  // Puts the verb in front of the arguments. The list is taken by value, so the insertion does not
  // change the caller's.
  testing::Run ledger(std::vector<std::string> args) {
    args.insert(args.begin(), "ledger");
    return runTolvoctl(dir.path(), std::move(args));
  }
};

TEST_F(TolvoctlLedger, ImportRunStatusVerifyReconcile) {
  const ledger::Preview a = ThreeRows("a");
  const std::string previewA = writePreview(dir, "a.json", a);

  // An empty folder is an empty ledger.
  json::Value empty = parsed(ledger({"status", store}));
  EXPECT_EQ(num(empty, "Runs"), 0);
  EXPECT_EQ(num(empty, "Events"), 0);
  ASSERT_NE(empty.find("Batches"), nullptr);
  EXPECT_TRUE(strings(empty.find("Batches")).empty());

  json::Value first = parsed(ledger({"import", store, previewA}));
  const std::string runID = first.find("runId")->string();
  EXPECT_EQ(runID.size(), 32u);
  EXPECT_EQ(num(first, "new"), 3);
  EXPECT_EQ(num(first, "unchanged"), 0);
  EXPECT_EQ(num(first, "conflicts"), 0);
  EXPECT_EQ(num(first, "held"), 0);
  // Importing the same preview again is harmless: it returns the same run id and counts all three
  // rows as unchanged instead of adding them.
  json::Value again = parsed(ledger({"import", store, previewA}));
  EXPECT_EQ(again.find("runId")->string(), runID);
  EXPECT_EQ(num(again, "new"), 0);
  EXPECT_EQ(num(again, "unchanged"), 3);

  // The limit of 2 leaves the third row ready. The rest of the test needs that row for its
  // interrupted attempt.
  json::Value ran = parsed(ledger({"run", store, previewA, "--limit", "2"}));
  EXPECT_FALSE(ran.find("blocked")->boolean());
  EXPECT_EQ(num(ran, "attempted"), 2);
  EXPECT_EQ(num(ran, "committed"), 2);
  EXPECT_EQ(num(ran, "held"), 0);
  // The keys are compared in order, so this also fixes that rows are processed in the order of the
  // preview.
  EXPECT_EQ(strings(ran.find("keys")),
            (std::vector<std::string>{a.Rows[0].EventKey, a.Rows[1].EventKey}));

  // The second import added no run, hence Runs is 1. The 3 events split into 2 committed, each
  // with a receipt, and 1 ready.
  json::Value status = parsed(ledger({"status", store}));
  EXPECT_EQ(num(status, "Runs"), 1);
  EXPECT_EQ(num(status, "Events"), 3);
  EXPECT_EQ(num(status, "Ready"), 1);
  EXPECT_EQ(num(status, "Held"), 0);
  EXPECT_EQ(num(status, "Committed"), 2);
  EXPECT_EQ(num(status, "Conflicts"), 0);
  EXPECT_EQ(num(status, "Receipts"), 2);
  const auto& batches = status.find("Batches")->items();
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].find("runId")->string(), runID);
  EXPECT_EQ(batches[0].find("source")->string(), "march.xlsx");
  EXPECT_EQ(num(batches[0], "sourceRows"), 3);
  EXPECT_EQ(num(batches[0], "withheldAtReview"), 0);
  EXPECT_EQ(num(batches[0], "excluded"), 0);
  EXPECT_EQ(num(batches[0], "verified"), 2);
  // 3 source rows less 2 verified leave 1 unresolved, which keeps the batch OPEN.
  EXPECT_EQ(num(batches[0], "unresolved"), 1);
  EXPECT_EQ(batches[0].find("outcome")->string(), "OPEN");

  auto verified = ledger({"verify", store});
  EXPECT_EQ(verified.exitCode, 0) << verified.err;
  EXPECT_EQ(verified.out, "{\n  \"verified\": true\n}\n");

  json::Value nothing = parsed(ledger({"reconcile", store}));
  EXPECT_EQ(num(nothing, "heldSeen"), 0);
  EXPECT_EQ(num(nothing, "reconciled"), 0);
  EXPECT_EQ(num(nothing, "stillHeld"), 0);
  EXPECT_TRUE(strings(nothing.find("keys")).empty());

  // A run stopped after its receipt reached the disk: every run is blocked
  // until reconcile commits the attempt from its receipt.
  ledger::Store crashing = ledger::NewStore(store);
  crashing.Faults.CrashAfterReceipt = true;
  ledger::RunResult stopped;
  // The 0 passed here does not mean zero rows: the third row is attempted, and the fault leaves it
  // held with its receipt already written.
  ASSERT_FALSE(crashing.RunReviewed(0, a, &stopped));
  ASSERT_EQ(stopped.Held, 1);
  // A blocked run is a normal answer, with exit 0 and a JSON document, so scripts must look at the
  // blocked field and not only at the exit code.
  json::Value blocked = parsed(ledger({"run", store, previewA}));
  EXPECT_TRUE(blocked.find("blocked")->boolean());
  EXPECT_EQ(num(blocked, "held"), 1);
  EXPECT_EQ(num(blocked, "attempted"), 0);
  json::Value reconciled = parsed(ledger({"reconcile", store}));
  EXPECT_EQ(num(reconciled, "heldSeen"), 1);
  EXPECT_EQ(num(reconciled, "reconciled"), 1);
  EXPECT_EQ(num(reconciled, "stillHeld"), 0);
  EXPECT_EQ(strings(reconciled.find("keys")), std::vector<std::string>{a.Rows[2].EventKey});
  json::Value done = parsed(ledger({"status", store}));
  EXPECT_EQ(num(done, "Committed"), 3);
  // With the third row committed nothing is unresolved, and the outcome moves on from OPEN.
  EXPECT_EQ(done.find("Batches")->items()[0].find("outcome")->string(), "SIMULATION VERIFIED");

  json::Value shown = parsed(ledger({"show", store}));
  const json::Value* entry = shown.find("state")->find("entries")->find(a.Rows[2].EventKey);
  ASSERT_NE(entry, nullptr);
  // The entry keeps a mark that it was committed by reconcile and not by an ordinary run.
  EXPECT_TRUE(entry->find("reconciled")->boolean());
  EXPECT_EQ(shown.find("receipts")->find("byEventKey")->members().size(), 3u);
}

TEST_F(TolvoctlLedger, ClearHoldAndResolveRecordThePlatformUser) {
  const ledger::Preview b = ThreeRows("b");
  const std::string previewB = writePreview(dir, "b.json", b);
  ASSERT_EQ(ledger({"import", store, previewB}).exitCode, 0);
  ledger::Store crashing = ledger::NewStore(store);
  // Stops the attempt after its intent is recorded, so the first row is held with no receipt to
  // commit it from.
  crashing.Faults.CrashAfterIntent = true;
  ledger::RunResult stopped;
  ASSERT_FALSE(crashing.RunReviewed(1, b, &stopped));
  const std::string& key = b.Rows[0].EventKey;

  // A held intent in flight cannot be requeued through resolve, even with a valid decision and
  // note; the error points to the other two ways out.
  auto inFlight = ledger({"resolve", store, key, "--decision", "requeue", "--note", "x"});
  EXPECT_EQ(inFlight.exitCode, 1);
  EXPECT_EQ(inFlight.err,
            "in-flight held intent must be reconciled or cleared via ClearNoWriteHold\n");
  // A note of spaces counts as no note. The hold stays in place, which is why the next clear-hold
  // still finds it.
  auto noNote = ledger({"clear-hold", store, key, "--note", "   "});
  EXPECT_EQ(noNote.exitCode, 1);
  EXPECT_EQ(noNote.err, "eventKey, operator and note are required\n");

  json::Value cleared = parsed(ledger({"clear-hold", store, key, "--note", " no write seen "}));
  EXPECT_EQ(cleared.find("eventKey")->string(), key);
  EXPECT_EQ(cleared.find("action")->string(), "clear-no-write-hold");
  EXPECT_EQ(cleared.find("operator")->string(), "support-7");
  // Reads the store afresh in this process to prove that the operator and the trimmed note reached
  // the disk, not just the command's output.
  auto snap = ledger::NewStore(store).Snapshot();
  ASSERT_TRUE(snap) << snap.error().message();
  ASSERT_EQ(snap->State.Resolutions.size(), 1u);
  EXPECT_EQ(snap->State.Resolutions[0].Operator, "support-7");
  EXPECT_EQ(snap->State.Resolutions[0].Note, "no write seen");
  EXPECT_EQ(snap->State.Entries.at(key).State, "READY");

  // Decisions are matched by exact case, so \"Requeue\" is refused and quoted back as it was
  // typed.
  auto unknown = ledger({"resolve", store, key, "--decision", "Requeue", "--note", "x"});
  EXPECT_EQ(unknown.exitCode, 1);
  EXPECT_EQ(unknown.err, "unknown conflict decision \"Requeue\" (use requeue or keep-existing)\n");
}

TEST_F(TolvoctlLedger, FailuresAndALockedStore) {
  const std::string previewA = writePreview(dir, "a.json", ThreeRows("a"));
  ASSERT_EQ(ledger({"import", store, previewA}).exitCode, 0);

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string err;  // whole stderr, or a prefix for usage errors
  };
  // Exit 2 marks a command line that cannot be understood, exit 1 a well-formed one that fails. So
  // \"three\" as a limit gives 2 and -1 gives 1. The preview made from \"b\" was not imported into
  // this store, so running it is reported as expired.
  const std::vector<Case> cases = {
      {{"run", store, previewA, "--limit", "-1"}, 1, "negative limit\n"},
      {{"run", store, previewA, "--limit", "three"}, 2, "usage: tolvoctl ledger"},
      {{"run", store}, 2, "usage: tolvoctl ledger"},
      {{"import", store, (dir / "missing.json").string()}, 1, ""},
      {{"run", store, writePreview(dir, "other.json", ThreeRows("b"))},
       1,
       "preview expired, review this workbook again\n"},
      {{"frobnicate", store}, 2, "usage: tolvoctl ledger"},
  };
  for (const Case& c : cases) {
    auto r = ledger(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0] << " " << r.err;
    EXPECT_EQ(r.out, "") << c.args[0];
    // Usage text is compared by its first words only. Other errors must match whole, and an empty
    // expectation, as for the missing file, leaves the text unchecked.
    if (c.exitCode == 2) {
      EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
    } else if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }

  // A store in use (here by this process, as the desktop would hold it)
  // answers at once, for readers and writers alike.
  auto lock = ledger::acquireLock(store);
  ASSERT_TRUE(lock) << lock.error().message();
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"status", store},
                                             {"verify", store},
                                             {"import", store, previewA},
                                             {"run", store, previewA},
                                             {"reconcile", store}}) {
    auto r = ledger(args);
    EXPECT_EQ(r.exitCode, 1) << args[0];
    EXPECT_EQ(r.out, "") << args[0];
    EXPECT_EQ(r.err, "ledger is locked by another worker\n") << args[0];
  }
  ASSERT_TRUE(lock->Release());
  // The same verify failed while the lock was held, so its success now shows that the lock alone
  // was the cause and that Release frees the store for other processes.
  EXPECT_EQ(ledger({"verify", store}).exitCode, 0);
}

}  // namespace
}  // namespace tolvo
