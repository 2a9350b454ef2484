/*
 * Checks that a lock file has one holder at a time, within a process and across processes, and
 * that the lock ends with Release, destruction or the holder's death. Callers tell "held by
 * someone else" (kLockBusy) from a failure to open the file.
 */
#include "platform/lock_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "testing/scratch_dir.h"

namespace tolvo::platform {
namespace {

using testing::ScratchDir;

TEST(LockFile, SecondLockInSameProcessFailsUntilReleased) {
  ScratchDir dir;
  auto path = dir / "x.lock";
  auto first = LockFile::TryLock(path);
  ASSERT_TRUE(first) << first.error().message();
  // The same process must be refused as well; locks owned by the process as a whole, such as
  // classic fcntl locks, would let this second attempt succeed.
  auto second = LockFile::TryLock(path);
  ASSERT_FALSE(second);
  EXPECT_TRUE(Is(second.error(), kLockBusy)) << second.error().message();

  ASSERT_TRUE(first->Release());
  EXPECT_FALSE(first->isOpen());
  EXPECT_TRUE(first->Release());  // idempotent
  auto third = LockFile::TryLock(path);
  ASSERT_TRUE(third) << third.error().message();
}

TEST(LockFile, MoveKeepsOneHolderAndDestructionReleases) {
  ScratchDir dir;
  auto path = dir / "x.lock";
  {
    auto first = LockFile::TryLock(path);
    ASSERT_TRUE(first);
    LockFile moved = std::move(*first);
    // The moved-from object must hold nothing, or its destructor could release the lock that moved
    // now owns.
    EXPECT_FALSE(first->isOpen());
    EXPECT_TRUE(moved.isOpen());
    EXPECT_FALSE(LockFile::TryLock(path));
  }
  EXPECT_TRUE(LockFile::TryLock(path));
}

TEST(LockFile, OpenFailureIsReturnedAsItIs) {
  ScratchDir dir;
  auto got = LockFile::TryLock(dir / "missing-folder" / "x.lock");
  ASSERT_FALSE(got);
  EXPECT_TRUE(IsNotExist(got.error()));
  // Reporting a missing folder as busy would make a caller wait for a holder that does not exist.
  EXPECT_FALSE(Is(got.error(), kLockBusy));
}

// A child process takes the lock, reports it through a pipe and waits to be
// killed; the kernel must drop the lock with it.
TEST(LockFile, HeldByAnotherProcessUntilItIsKilled) {
  ScratchDir dir;
  auto path = dir / "x.lock";
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // The child never returns into the test framework: it reports one byte and pauses until killed.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(fds[0]);
    auto lock = LockFile::TryLock(path);
    char ok = lock ? 'L' : 'F';
    (void)!::write(fds[1], &ok, 1);
    for (;;) ::pause();
  }
  ::close(fds[1]);
  char status = 0;
  // The parent has closed its write end, so if the child dies early the read returns 0 instead of
  // blocking.
  ASSERT_EQ(::read(fds[0], &status, 1), 1);
  ::close(fds[0]);
  ASSERT_EQ(status, 'L');

  auto busy = LockFile::TryLock(path);
  ASSERT_FALSE(busy);
  EXPECT_TRUE(Is(busy.error(), kLockBusy));

  ASSERT_EQ(::kill(child, SIGKILL), 0);
  int wstatus = 0;
  // Waiting until the child has ended makes the next TryLock free of a race with its exit.
  ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
  EXPECT_TRUE(WIFSIGNALED(wstatus));
  auto after = LockFile::TryLock(path);
  EXPECT_TRUE(after) << after.error().message();
}

}  // namespace
}  // namespace tolvo::platform
