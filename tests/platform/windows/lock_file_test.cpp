#include "platform/lock_file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <sstream>

#include "platform/process.h"
#include "scratch.h"

namespace tolvo::platform {
namespace {

using namespace std::chrono_literals;
using testing::ScratchDir;

TEST(LockFile, SecondLockInSameProcessFailsUntilReleased) {
  ScratchDir dir;
  auto path = dir / "x.lock";
  auto first = LockFile::TryLock(path);
  ASSERT_TRUE(first) << first.error().message();
  auto second = LockFile::TryLock(path);
  ASSERT_FALSE(second);
  EXPECT_TRUE(Is(second.error(), kLockBusy)) << second.error().message();

  ASSERT_TRUE(first->Release());
  EXPECT_FALSE(first->isOpen());
  EXPECT_TRUE(first->Release());  // idempotent
  auto third = LockFile::TryLock(path);
  ASSERT_TRUE(third) << third.error().message();
  // The lock file stays empty: its content is never written.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(LockFile, MoveKeepsOneHolderAndDestructionReleases) {
  ScratchDir dir;
  auto path = dir / "x.lock";
  {
    auto first = LockFile::TryLock(path);
    ASSERT_TRUE(first);
    LockFile moved = std::move(*first);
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
  EXPECT_TRUE(IsNotExist(got.error())) << got.error().message();
  EXPECT_FALSE(Is(got.error(), kLockBusy));
}

// Whoever deletes, renames or replaces a held lock file would let a second
// worker lock a new file at the same path while the first still works.
TEST(LockFile, HeldLockFileCannotBeDeletedRenamedOrReplaced) {
  ScratchDir dir;
  auto path = dir / "ledger.lock";
  auto other = dir / "other";
  ASSERT_TRUE(::CloseHandle(::CreateFileW(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                          FILE_ATTRIBUTE_NORMAL, nullptr)));
  auto held = LockFile::TryLock(path);
  ASSERT_TRUE(held) << held.error().message();
  struct Case {
    const char* what;
    std::function<BOOL()> act;
  } cases[] = {
      {"delete", [&] { return ::DeleteFileW(path.c_str()); }},
      {"rename", [&] { return ::MoveFileExW(path.c_str(), (dir / "moved").c_str(), 0); }},
      {"replace",
       [&] { return ::MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING); }},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(c.act()) << c.what;
    EXPECT_TRUE(std::filesystem::exists(path)) << c.what;
  }
  // Still the one lock: a second worker is refused.
  auto second = LockFile::TryLock(path);
  ASSERT_FALSE(second);
  EXPECT_TRUE(Is(second.error(), kLockBusy)) << second.error().message();
  // Once released, the file is an ordinary file again.
  ASSERT_TRUE(held->Release());
  EXPECT_TRUE(::DeleteFileW(path.c_str()));
}

// Another process takes the lock and reports it; Windows must drop the lock
// when that process is killed.
TEST(LockFile, HeldByAnotherProcessUntilItIsKilled) {
  ScratchDir dir;
  auto path = dir / "x.lock";
  auto ready = dir / "ready";
  ProcessSpec proc;
  proc.Path = testing::ChildPath();
  proc.Args = {"lock", path.string(), ready.string()};
  ASSERT_TRUE(StartDetached(proc));
  std::istringstream in(testing::WaitForLine(ready, 20s));
  std::string status;
  DWORD pid = 0;
  in >> status >> pid;
  ASSERT_EQ(status, "L");
  HANDLE holder = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
  ASSERT_NE(holder, nullptr);

  auto busy = LockFile::TryLock(path);
  ASSERT_FALSE(busy);
  EXPECT_TRUE(Is(busy.error(), kLockBusy)) << busy.error().message();

  ASSERT_TRUE(::TerminateProcess(holder, 9));
  EXPECT_EQ(::WaitForSingleObject(holder, 10000), WAIT_OBJECT_0);
  ::CloseHandle(holder);
  auto after = LockFile::TryLock(path);
  EXPECT_TRUE(after) << after.error().message();
}

}  // namespace
}  // namespace tolvo::platform
