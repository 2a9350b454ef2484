#include "ledger/lock.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>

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

  ASSERT_TRUE((*release)());
  EXPECT_TRUE((*release)());
  auto retaken = LockDesktop(data);
  ASSERT_TRUE(retaken);
  retaken->operator=(nullptr);  // dropping the only copy releases too
  EXPECT_TRUE(LockDesktop(data));
}

}  // namespace
}  // namespace tolvo::ledger
