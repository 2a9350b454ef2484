// Crash safety shown with real crashes: a child process runs the simulated
// posting over a store of a few hundred READY events and is killed with
// SIGKILL at random moments, again and again. After every kill the store must
// load and verify, hold at most one receipt per event and a matching receipt
// for every committed one; recovery (Reconcile, clearing holds that have no
// receipt) and further runs must bring every event to COMMITTED with exactly
// one receipt each, and no committed event may ever change its attempt.
//
// The child is this test program started again with TOLVO_LEDGER_KILL_STORE
// and TOLVO_LEDGER_KILL_PREVIEW set. TOLVO_LEDGER_KILLS (default 40) and
// TOLVO_LEDGER_KILL_EVENTS (default 300) make the long variant
// (bench/ledger/kill-runs).
#if defined(__linux__)
// The child is started and killed with POSIX calls.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "platform/file.h"
#include "self_spawn.h"
#include "store_fixture.h"

namespace tolvo::ledger::testing {
namespace {

constexpr const char* kStoreVar = "TOLVO_LEDGER_KILL_STORE";
constexpr const char* kPreviewVar = "TOLVO_LEDGER_KILL_PREVIEW";

// In the child, this runs before the test framework starts and never returns:
// one full run over the store, exit 0 when it finished.
const bool kIsChild = [] {
  const char* dir = std::getenv(kStoreVar);
  const char* previewFile = std::getenv(kPreviewVar);
  if (dir == nullptr || previewFile == nullptr) return false;
  auto p = ParsePreview(slurp(previewFile));
  if (!p) std::_Exit(3);
  RunResult r;
  Status st = NewStore(dir).RunReviewed(0, *p, &r);
  std::_Exit(st ? 0 : 1);
}();

pid_t startChild(const std::filesystem::path& store, const std::filesystem::path& previewFile) {
  return SpawnSelf(
      {Str(kStoreVar, "=", store.string()), Str(kPreviewVar, "=", previewFile.string())});
}

struct Counts {
  int64_t kills = 0;
  int64_t finished = 0;  // children that completed their run before the kill
  int64_t inFlightWithReceipt = 0;
  int64_t inFlightWithout = 0;
  int64_t reconciled = 0;
  int64_t cleared = 0;
};

// checkAfterKill verifies the invariants of a store a killed child left.
void checkAfterKill(const LedgerSnapshot& snap, std::map<std::string, std::string>& committed,
                    Counts& counts) {
  std::map<std::string, int> receiptsPerEvent;
  for (const auto& [intent, r] : snap.Receipts.ByIntent) ++receiptsPerEvent[r.EventKey];
  int inFlight = 0;
  for (const auto& [key, e] : snap.State.Entries) {
    EXPECT_LE(receiptsPerEvent[key], 1) << key;
    if (e.State == kCommitted) {
      EXPECT_TRUE(receiptMatchesEntry(snap.Receipts.receipt(e.IntentID), e)) << key;
      // A committed event keeps the attempt it was committed with, forever.
      auto [it, fresh] = committed.emplace(key, e.IntentID);
      EXPECT_EQ(it->second, e.IntentID) << "posted twice: " << key;
    }
    if (e.inFlight()) {
      ++inFlight;
      (receiptsPerEvent[key] == 1 ? counts.inFlightWithReceipt : counts.inFlightWithout)++;
    }
  }
  // Runs stop at the first attempt they cannot finish.
  EXPECT_LE(inFlight, 1);
}

// recover does what an operator does after a crash: reconcile, then clear the
// attempts that left no receipt.
void recover(const Store& store, Counts& counts) {
  auto rec = store.Reconcile();
  ASSERT_TRUE(rec) << rec.error().message();
  counts.reconciled += rec->Reconciled;
  auto snap = store.Snapshot();
  ASSERT_TRUE(snap) << snap.error().message();
  for (const auto& [key, e] : snap->State.Entries) {
    if (!e.inFlight()) continue;
    ASSERT_FALSE(snap->Receipts.ByEventKey.contains(key));
    ASSERT_TRUE(store.ClearNoWriteHold(key, "support", "killed before its receipt"));
    ++counts.cleared;
  }
}

TEST(KillTest, KilledRunsNeverLoseOrRepeatAPosting) {
  ASSERT_FALSE(kIsChild);
  ScratchDir scratch;
  UserHome home(scratch.path());
  const int64_t targetKills = EnvNumber("TOLVO_LEDGER_KILLS", 40);
  const int events = static_cast<int>(EnvNumber("TOLVO_LEDGER_KILL_EVENTS", 300));
  std::mt19937_64 rng(std::random_device{}());
  Counts counts;
  int cycle = 0;
  while (counts.kills < targetKills) {
    // Each cycle is a fresh store brought from all READY to all COMMITTED.
    SCOPED_TRACE(Str("cycle ", cycle));
    const std::filesystem::path dir = scratch / Str("store-", cycle);
    const std::filesystem::path previewFile = scratch / Str("preview-", cycle, ".json");
    Preview p = preview(rows(events), workbook(cycle));
    spit(previewFile, json::Encode(ToJSON(p)));
    Store store = NewStore(dir);
    ASSERT_TRUE(store.Import(p));
    std::map<std::string, std::string> committed;

    // A child needs some 20 ms to start and load and some 10 to 20 ms per
    // event: kill moments up to 150 ms land in start-up and in every step of
    // the first few postings.
    std::uniform_int_distribution<int64_t> moment(0, 150000);
    for (;;) {
      pid_t pid = startChild(dir, previewFile);
      ASSERT_GT(pid, 0);
      std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
      ::kill(pid, SIGKILL);
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      if (WIFEXITED(status)) {
        ASSERT_EQ(WEXITSTATUS(status), 0) << "the child run failed";
        ++counts.finished;
      } else {
        ASSERT_TRUE(WIFSIGNALED(status));
        ++counts.kills;
      }
      auto snap = store.Snapshot();
      ASSERT_TRUE(snap) << "after kill " << counts.kills << ": " << snap.error().message();
      checkAfterKill(*snap, committed, counts);
      if (::testing::Test::HasFailure()) return;
      ASSERT_NO_FATAL_FAILURE(recover(store, counts));
      auto st = store.Status();
      ASSERT_TRUE(st);
      if (st->Committed == events || counts.kills >= targetKills) break;
    }

    // Finish without killing: every event committed with exactly one receipt.
    RunResult last;
    ASSERT_TRUE(store.RunReviewed(0, p, &last));
    EXPECT_FALSE(last.Blocked);
    auto done = store.Snapshot();
    ASSERT_TRUE(done);
    checkAfterKill(*done, committed, counts);
    EXPECT_EQ(done->Receipts.ByIntent.size(), static_cast<size_t>(events));
    for (const auto& [key, e] : done->State.Entries) {
      EXPECT_EQ(e.State, kCommitted) << key;
      EXPECT_EQ(done->Receipts.ByEventKey.at(key), e.IntentID);
    }
    ++cycle;
  }
  std::cout << "kills " << counts.kills << ", finished runs " << counts.finished << ", cycles "
            << cycle << ", in flight with receipt " << counts.inFlightWithReceipt
            << ", in flight without receipt " << counts.inFlightWithout << ", reconciled "
            << counts.reconciled << ", cleared " << counts.cleared << std::endl;
}

}  // namespace
}  // namespace tolvo::ledger::testing

#endif  // defined(__linux__)
