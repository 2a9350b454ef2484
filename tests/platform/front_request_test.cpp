/*
 * Exercises the channel by which one copy of the program asks another, through a socket file in a
 * shared folder, to come to the front. Each test starts a listener with ListenForFront, sends with
 * RequestFront and counts the callbacks. The callback runs while the test thread only sleeps and
 * polls, hence the atomic counter.
 */
#include "platform/front_request.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "testing/scratch_dir.h"

namespace tolvo::platform {
namespace {

using testing::ScratchDir;

// Waits up to 5 s for the count to reach n.
bool reaches(const std::atomic<int>& count, int n) {
  // 500 rounds of 10 ms make up the 5 s.
  for (int i = 0; i < 500 && count.load() < n; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Equality, not "at least": a request already counted twice fails too.
  return count.load() == n;
}

TEST(FrontRequest, EachRequestArrivesWhileTheListenerLives) {
  ScratchDir dir;
  // Declared before the listener, so it is destroyed after it and the callback's reference stays
  // valid.
  std::atomic<int> arrived{0};
  EXPECT_FALSE(RequestFront(dir.path(), "TolvoDesktopReview5"));  // nobody listens yet
  {
    Result<std::unique_ptr<FrontListener>> l = ListenForFront(dir.path(), [&] { ++arrived; });
    ASSERT_TRUE(l) << l.error().message();
    EXPECT_TRUE(RequestFront(dir.path(), "TolvoDesktopReview5"));
    EXPECT_TRUE(reaches(arrived, 1));
    EXPECT_TRUE(RequestFront(dir.path(), "TolvoDesktopReview5"));
    EXPECT_TRUE(reaches(arrived, 2));
  }
  // Gone with its listener: no socket file is left, and no request lands.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  EXPECT_FALSE(RequestFront(dir.path(), "TolvoDesktopReview5"));
  EXPECT_EQ(arrived.load(), 2);
}

TEST(FrontRequest, ASocketLeftByACrashedCopyIsReplaced) {
  ScratchDir dir;
  std::atomic<int> arrived{0};
  {
    // Destroying this listener removes front.sock, but the second link keeps the socket file
    // itself. Renamed back, it is a file nobody listens on, as a crash leaves it.
    Result<std::unique_ptr<FrontListener>> crashed = ListenForFront(dir.path(), [] {});
    ASSERT_TRUE(crashed);
    // A crash leaves the file: keep a hard link to it past the cleanup.
    std::filesystem::create_hard_link(dir.path() / "front.sock", dir.path() / "left");
  }
  std::filesystem::rename(dir.path() / "left", dir.path() / "front.sock");
  // Binding to an existing socket file fails on its own, so the stale one has to be cleared first.
  Result<std::unique_ptr<FrontListener>> l = ListenForFront(dir.path(), [&] { ++arrived; });
  ASSERT_TRUE(l) << l.error().message();
  EXPECT_TRUE(RequestFront(dir.path(), "TolvoDesktopReview5"));
  EXPECT_TRUE(reaches(arrived, 1));
}

TEST(FrontRequest, AFolderPathTooLongForASocketAddressStillWorks) {
  ScratchDir dir;
  // A Unix socket address on Linux holds a path of at most 108 bytes, so 150 cannot fit directly.
  std::filesystem::path deep = dir.path();
  while (deep.string().size() < 150) deep /= "deeper-folder";
  std::filesystem::create_directories(deep);
  std::atomic<int> arrived{0};
  Result<std::unique_ptr<FrontListener>> l = ListenForFront(deep, [&] { ++arrived; });
  ASSERT_TRUE(l) << l.error().message();
  EXPECT_TRUE(RequestFront(deep, "TolvoDesktopReview5"));
  EXPECT_TRUE(reaches(arrived, 1));
}

}  // namespace
}  // namespace tolvo::platform
