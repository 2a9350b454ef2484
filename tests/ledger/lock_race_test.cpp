// Exclusion shown with real processes: two workers post the events of one
// store at the same time, one run of one event after another, while the test
// deletes, renames away or replaces "ledger.lock" at random moments and
// sometimes kills a worker. Each worker logs every simulated write it makes
// (event key, intent, process id) from the checkpoint hook into a log file of
// its own; an event key in two logs, or twice in one, is an event posted
// twice, which is exactly what a second worker let in by a pulled-away lock
// file would do.
//
// The workers are this test program started again with
// TOLVO_LEDGER_RACE_STORE, TOLVO_LEDGER_RACE_PREVIEW and TOLVO_LEDGER_RACE_LOG
// set. TOLVO_LEDGER_RACE_ITERATIONS (default 200) makes the long variant
// (bench/ledger/kill-runs race).
#if defined(__linux__)
// The workers are started, raced and killed with POSIX calls.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "self_spawn.h"
#include "store_fixture.h"

namespace tolvo::ledger::testing {
namespace {

constexpr const char* kStoreVar = "TOLVO_LEDGER_RACE_STORE";
constexpr const char* kPreviewVar = "TOLVO_LEDGER_RACE_PREVIEW";
constexpr const char* kLogVar = "TOLVO_LEDGER_RACE_LOG";

// inFlight reads the state on disk and returns "<key> <intent>" of the entry
// held in flight: right after this worker's intent save that is its own.
std::string inFlight(const Store& store) {
  auto text = safeio::Read(storeFile(store, kStateFile));
  if (!text) return "? ?";
  auto doc = json::Parse(*text);
  if (!doc) return "? ?";
  auto state = StateFromJSON(*doc);
  if (!state) return "? ?";
  for (const auto& [key, e] : state->Entries) {
    if (e.inFlight()) return Str(key, " ", e.IntentID);
  }
  return "? ?";
}

// In a worker, this runs before the test framework starts and never returns:
// runs of one event each until nothing is left, exit 0.
const bool kIsWorker = [] {
  const char* dir = std::getenv(kStoreVar);
  const char* previewFile = std::getenv(kPreviewVar);
  const char* logFile = std::getenv(kLogVar);
  if (dir == nullptr || previewFile == nullptr || logFile == nullptr) return false;
  auto p = ParsePreview(slurp(previewFile));
  if (!p) std::_Exit(3);
  int log = ::open(logFile, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) std::_Exit(3);
  Store store = NewStore(dir);
  std::string pending;
  store.Faults.checkpoint = [&](std::string_view point) {
    if (point == "intent") pending = inFlight(store);
    if (point != "receipt") return;
    // The simulated write is on disk: log it in one append.
    std::string line = Str(pending, " ", static_cast<long long>(::getpid()), "\n");
    if (::write(log, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
      std::_Exit(4);
    }
  };
  for (int tries = 0; tries < 20000; ++tries) {
    RunResult r;
    Status st = store.RunReviewed(1, *p, &r);
    if (!st && IsLocked(st.error())) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      continue;
    }
    // A lock file pulled away under a run stops it at its next save, as
    // locked; anything else is a failure of the run.
    if (!st) std::_Exit(1);
    if (r.Blocked || r.Attempted == 0) std::_Exit(0);
  }
  std::_Exit(5);
}();

pid_t startWorker(const std::filesystem::path& store, const std::filesystem::path& previewFile,
                  const std::filesystem::path& logFile) {
  return SpawnSelf({Str(kStoreVar, "=", store.string()),
                    Str(kPreviewVar, "=", previewFile.string()),
                    Str(kLogVar, "=", logFile.string())});
}

// pullAway deletes, renames away or replaces the lock file, as an operator
// might; a missing file is left alone.
void pullAway(const std::filesystem::path& folder, int how) {
  std::error_code ec;
  const auto lock = folder / "ledger.lock";
  switch (how) {
    case 0:
      std::filesystem::remove(lock, ec);
      break;
    case 1:
      std::filesystem::rename(lock, folder / "ledger.lock.old", ec);
      break;
    default:
      std::ofstream(folder / "replacement") << "";
      std::filesystem::rename(folder / "replacement", lock, ec);
      break;
  }
}

struct Counts {
  int64_t iterations = 0;
  int64_t pulls = 0;
  int64_t kills = 0;
  int64_t writes = 0;  // simulated writes logged
};

TEST(LockRaceTest, APulledAwayLockFileNeverLetsTwoWorkersPostOneEvent) {
  ASSERT_FALSE(kIsWorker);
  ScratchDir scratch;
  UserHome home(scratch.path());
  const int64_t iterations = EnvNumber("TOLVO_LEDGER_RACE_ITERATIONS", 200);
  constexpr int kEvents = 4;
  std::mt19937_64 rng(std::random_device{}());
  std::uniform_int_distribution<int> moment(0, 6000);  // µs between two pulls
  std::uniform_int_distribution<int> how(0, 2);
  std::uniform_int_distribution<int> percent(0, 99);
  Counts counts;
  const auto templateDir = scratch / "imported";
  const auto previewFile = scratch / "preview.json";
  const Preview p = preview(rows(kEvents));
  spit(previewFile, json::Encode(ToJSON(p)));
  ASSERT_TRUE(NewStore(templateDir).Import(p));
  const auto started = std::chrono::steady_clock::now();
  for (int64_t it = 0; it < iterations; ++it) {
    SCOPED_TRACE(Str("iteration ", it));
    // Each iteration races on a fresh copy of one imported store: copying
    // costs no flushes, importing would cost four.
    const auto dir = scratch / Str("store-", it);
    std::filesystem::copy(templateDir, dir);
    Store store = NewStore(dir);

    std::vector<std::filesystem::path> logs = {scratch / Str("log-", it, "-a"),
                                               scratch / Str("log-", it, "-b")};
    std::vector<pid_t> workers;
    for (const auto& log : logs) {
      pid_t pid = startWorker(dir, previewFile, log);
      ASSERT_GT(pid, 0);
      workers.push_back(pid);
    }
    // Once the workers are posting (the first simulated write is logged, or
    // a second has passed), the lock file is pulled away twice at random
    // moments; in one iteration of four a worker is killed too.
    const auto waitFrom = std::chrono::steady_clock::now();
    while (slurp(logs[0]).empty() && slurp(logs[1]).empty() &&
           std::chrono::steady_clock::now() - waitFrom < std::chrono::seconds(1)) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    for (int pull = 0; pull < 2; ++pull) {
      std::this_thread::sleep_for(std::chrono::microseconds(moment(rng)));
      pullAway(dir, how(rng));
      ++counts.pulls;
    }
    if (percent(rng) < 25) ::kill(workers[static_cast<size_t>(percent(rng) % 2)], SIGKILL);
    std::vector<int> statuses;
    for (pid_t pid : workers) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      statuses.push_back(status);
    }

    // No event key in two logs, nor twice in one.
    std::map<std::string, std::string> postedBy;  // event key -> log line
    for (const auto& log : logs) {
      std::istringstream lines(slurp(log));
      std::string line;
      while (std::getline(lines, line)) {
        ++counts.writes;
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        ASSERT_NE(key, "?") << "a simulated write without an intent in flight: " << line;
        auto [at, fresh] = postedBy.emplace(key, line);
        ASSERT_TRUE(fresh) << "posted twice: " << at->second << " and " << line;
      }
    }
    // Each worker finished its runs or was killed: a run that failed had
    // another worker in its store.
    for (int status : statuses) {
      if (WIFSIGNALED(status)) {
        ++counts.kills;
        continue;
      }
      ASSERT_TRUE(WIFEXITED(status));
      ASSERT_EQ(WEXITSTATUS(status), 0) << "a worker failed";
    }
    // The store is intact, and what the workers left is consistent with it:
    // every logged write is a receipt of the store.
    auto snap = store.Snapshot();
    ASSERT_TRUE(snap) << snap.error().message();
    for (const auto& [key, line] : postedBy) {
      ASSERT_TRUE(snap->Receipts.ByEventKey.contains(key)) << line;
    }
    ++counts.iterations;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "iterations " << counts.iterations << ", lock file pulled away " << counts.pulls
            << " times, workers killed " << counts.kills << ", simulated writes " << counts.writes
            << ", " << seconds << " s" << std::endl;
}

}  // namespace
}  // namespace tolvo::ledger::testing

#endif  // defined(__linux__)
