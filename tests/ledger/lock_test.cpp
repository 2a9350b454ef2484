#include "ledger/lock.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <fstream>
#include <functional>

#include "store_fixture.h"
#include "testing/scratch_dir.h"

namespace tolvo::ledger {
namespace {

using testing::ScratchDir;

TEST(AcquireLock, SecondLockFailsAtOnceUntilReleased) {
  ScratchDir dir;
  auto store = dir / "simulation" / "TEST";
  auto first = acquireLock(store);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_TRUE(std::filesystem::is_regular_file(store / "ledger.lock"));

  auto start = std::chrono::steady_clock::now();
  auto second = acquireLock(store);
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "ledger is locked by another worker");
  EXPECT_TRUE(IsLocked(second.error()));
  EXPECT_LT(waited, std::chrono::seconds(1));  // reported, never waited for

  ASSERT_TRUE(first->Release());
  EXPECT_TRUE(first->Release());  // a second release succeeds
  auto third = acquireLock(store);
  ASSERT_TRUE(third) << third.error().message();
  EXPECT_EQ(std::filesystem::file_size(store / "ledger.lock"), 0u);
}

TEST(AcquireLock, ReleasedWhenTheLockGoesOutOfScope) {
  ScratchDir dir;
  {
    auto held = acquireLock(dir.path());
    ASSERT_TRUE(held);
    fileLock moved = std::move(*held);
    EXPECT_TRUE(moved.held());
    EXPECT_FALSE(held->held());
    EXPECT_TRUE(held->Release());  // the moved-from lock holds nothing
    EXPECT_FALSE(acquireLock(dir.path()));
  }
  EXPECT_TRUE(acquireLock(dir.path()));

  fileLock a = std::move(*acquireLock(dir / "a"));
  a = std::move(*acquireLock(dir / "b"));  // assigning gives up what it held
  EXPECT_TRUE(acquireLock(dir / "a"));
  EXPECT_FALSE(acquireLock(dir / "b"));
}

TEST(AcquireLock, OtherFailuresAreReturnedUnchanged) {
  ScratchDir dir;
  std::filesystem::create_directories(dir / "store" / "ledger.lock");  // a folder in the way
  auto got = acquireLock(dir / "store");
  ASSERT_FALSE(got);
  EXPECT_FALSE(IsLocked(got.error()));
  EXPECT_NE(got.error().message(), "ledger is locked by another worker");
}

// The holder is a forked copy of this test; on Windows the lock across
// processes is shown by platform_test and tolvoctl_test instead.
#if !defined(_WIN32)
TEST(AcquireLock, HeldAcrossProcessesUntilTheHolderIsKilled) {
  ScratchDir dir;
  auto store = dir / "simulation" / "FINAL";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    auto lock = acquireLock(store);
    char ok = lock ? 'L' : 'F';
    (void)!::write(fds[1], &ok, 1);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  char status = 0;
  ASSERT_EQ(::read(fds[0], &status, 1), 1);
  ::close(fds[0]);
  ASSERT_EQ(status, 'L');

  auto busy = acquireLock(store);
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error().message(), "ledger is locked by another worker");

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int wstatus = 0;
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  auto after = acquireLock(store);
  EXPECT_TRUE(after) << after.error().message();
}
#endif

// The POSIX answer to a lock file pulled away; on Windows the held file can
// be neither deleted nor renamed, which the Windows suites show.
#if !defined(_WIN32)
// What an operator can do to a lock file: delete it, rename it away, or put
// another file in its place.
enum class Action { Delete, RenameAway, Replace };

const char* name(Action a) {
  switch (a) {
    case Action::Delete:
      return "delete";
    case Action::RenameAway:
      return "rename away";
    case Action::Replace:
      return "replace";
  }
  return "?";
}

// On Windows a lock file is held open without delete sharing: while any
// handle holds it, it can be neither deleted nor renamed nor replaced, so the
// pull-away itself fails there and the lock stays where it is.
#ifdef _WIN32
constexpr bool kHeldLockFileIsPinned = true;
#else
constexpr bool kHeldLockFileIsPinned = false;
#endif

// pullAway reports whether the file system let the action happen.
bool pullAway(const std::filesystem::path& folder, Action a) {
  const auto lock = folder / "ledger.lock";
  std::error_code ec;
  switch (a) {
    case Action::Delete:
      std::filesystem::remove(lock, ec);
      break;
    case Action::RenameAway:
      std::filesystem::rename(lock, folder / "ledger.lock.old", ec);
      break;
    case Action::Replace:
      std::ofstream(folder / "other") << "";
      std::filesystem::rename(folder / "other", lock, ec);
      break;
  }
  return !ec;
}

constexpr Action kActions[] = {Action::Delete, Action::RenameAway, Action::Replace};

// Pulled away while held: nobody else gets in, and the holder learns that
// its lock file is gone before it saves anything.
TEST(AcquireLock, ALockFilePulledAwayWhileHeldLetsNoSecondWorkerIn) {
  for (Action a : kActions) {
    SCOPED_TRACE(name(a));
    ScratchDir dir;
    auto store = dir / "simulation" / "TEST";
    auto held = acquireLock(store);
    ASSERT_TRUE(held) << held.error().message();
    ASSERT_TRUE(held->Check());
    bool pulled = pullAway(store, a);
    EXPECT_EQ(pulled, !kHeldLockFileIsPinned);

    auto second = acquireLock(store);
    ASSERT_FALSE(second) << "a second worker got in";
    EXPECT_EQ(second.error().message(), "ledger is locked by another worker");
    if (!pulled) {
      EXPECT_TRUE(held->Check());  // the lock file is still the one held
      continue;
    }
    auto check = held->Check();
    ASSERT_FALSE(check);
    EXPECT_EQ(check.error().message(), "ledger is locked by another worker");
    EXPECT_TRUE(IsLocked(check.error()));

    ASSERT_TRUE(held->Release());
    auto after = acquireLock(store);
    ASSERT_TRUE(after) << after.error().message();
    EXPECT_TRUE(after->Check());
  }
}

// Pulled away before an acquire (a lock file left by an earlier holder, or
// another file put there): the acquire locks what is there now.
TEST(AcquireLock, ALockFilePulledAwayBeforeAcquireIsLockedAfresh) {
  for (Action a : kActions) {
    SCOPED_TRACE(name(a));
    ScratchDir dir;
    ASSERT_TRUE(acquireLock(dir.path()));  // creates the file, then releases it
    ASSERT_TRUE(pullAway(dir.path(), a));
    auto lock = acquireLock(dir.path());
    ASSERT_TRUE(lock) << lock.error().message();
    EXPECT_TRUE(lock->Check());
    EXPECT_FALSE(acquireLock(dir.path()));
  }
}

// Pulled away between the open and the lock: the acquire notices that it
// locked a file the path no longer names, and opens and locks again; three
// times at most, then the store counts as locked.
TEST(AcquireLock, ALockFilePulledAwayDuringAcquireIsReopenedAtMostThreeTimes) {
  struct Case {
    int pulls;  // attempts during which the file is pulled away
    bool locked;
    int attempts;
  };
  const Case cases[] = {{1, true, 2}, {3, true, 4}, {4, false, 4}, {100, false, 4}};
  for (Action a : kActions) {
    for (const Case& c : cases) {
      SCOPED_TRACE(Str(name(a), ", pulled away during ", c.pulls, " attempts"));
      ScratchDir dir;
      int attempts = 0;
      platform::LockHooks hooks;
      hooks.afterOpen = [&](int attempt) {
        attempts = attempt;
        if (attempt <= c.pulls) EXPECT_EQ(pullAway(dir.path(), a), !kHeldLockFileIsPinned);
        if (a == Action::RenameAway) std::filesystem::remove(dir / "ledger.lock.old");
      };
      auto got = acquireLock(dir.path(), hooks);
      if (kHeldLockFileIsPinned) {
        // Nothing could pull the open file away: the first attempt holds.
        EXPECT_EQ(attempts, 1);
        ASSERT_TRUE(got) << got.error().message();
        EXPECT_TRUE(got->Check());
        continue;
      }
      EXPECT_EQ(attempts, c.attempts);
      if (!c.locked) {
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), "ledger is locked by another worker");
        EXPECT_TRUE(acquireLock(dir.path())) << "a failed acquire must hold nothing";
        continue;
      }
      ASSERT_TRUE(got) << got.error().message();
      EXPECT_TRUE(got->Check());  // the file the path names now is the one held
      auto second = acquireLock(dir.path());
      ASSERT_FALSE(second);
      EXPECT_TRUE(IsLocked(second.error()));
    }
  }
}

// A lock file pulled away in the middle of an operation stops it at its next
// save, and meanwhile no other operation gets into the store.
TEST(AcquireLock, EverySaveChecksTheLockFirst) {
  using namespace testing;
  for (Action a : kActions) {
    SCOPED_TRACE(name(a));
    ScratchDir scratch;
    UserHome home(scratch.path());
    Store s = NewStore(scratch / "store");
    const Preview p = preview(rows(2));
    ASSERT_TRUE(s.Import(p));
    std::string during = "not run";
    bool pulled = false;
    s.Faults.checkpoint = [&](std::string_view point) {
      if (point != "intent" || during != "not run") return;
      pulled = pullAway(s.Dir, a);
      auto other = NewStore(s.Dir).Status();
      during = other ? "ok" : other.error().message();
    };
    RunResult r;
    auto st = s.RunReviewed(0, p, &r);
    EXPECT_EQ(during, "ledger is locked by another worker");
    EXPECT_EQ(pulled, !kHeldLockFileIsPinned);
    if (!pulled) {
      // The lock stayed in place, so the run went on to its end.
      EXPECT_TRUE(st) << st.error().message();
      EXPECT_EQ(r.Committed, 2);
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().message(), "ledger is locked by another worker");
    EXPECT_EQ(r.Attempted, 1);
    EXPECT_EQ(r.Held, 1);
    EXPECT_EQ(r.Committed, 0);
    // Stopped before the receipt: the first event is in flight without one.
    auto snap = NewStore(s.Dir).Snapshot();
    ASSERT_TRUE(snap) << snap.error().message();
    EXPECT_TRUE(snap->State.Entries.at(p.Rows[0].EventKey).inFlight());
    EXPECT_TRUE(snap->Receipts.ByIntent.empty());
  }
}
#endif  // !defined(_WIN32)

TEST(LockDesktop, LocksWindowFolderBesideStores) {
  ScratchDir dir;
  auto data = dir / "Tolvo-v5" / "Desktop";
  auto release = LockDesktop(data);
  ASSERT_TRUE(release) << release.error().message();
  EXPECT_TRUE(std::filesystem::is_regular_file(data / "window" / "ledger.lock"));

  auto again = LockDesktop(data);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "ledger is locked by another worker");

  auto store = acquireLock(data / "simulation" / "TEST");
  EXPECT_TRUE(store) << store.error().message();
#if !defined(_WIN32)
  // The desktop lock file deleted under a running desktop lets no second
  // desktop start (on Windows it cannot even be deleted).
  std::error_code ec;
  std::filesystem::remove(data / "window" / "ledger.lock", ec);
  EXPECT_EQ(!ec, !kHeldLockFileIsPinned);
  EXPECT_FALSE(LockDesktop(data));
#endif

  ASSERT_TRUE((*release)());
  EXPECT_TRUE((*release)());
  auto retaken = LockDesktop(data);
  ASSERT_TRUE(retaken);
  retaken->operator=(nullptr);  // dropping the only copy releases too
  EXPECT_TRUE(LockDesktop(data));
}

}  // namespace
}  // namespace tolvo::ledger
