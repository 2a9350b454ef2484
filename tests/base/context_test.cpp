/*
 * Checks that cancellation and deadlines travel from a context to those derived from it, and that
 * Wait reports the end of a context to a blocked caller. Waits run on the real clock, so the later
 * tests do block for some milliseconds.
 */
#include "base/context.h"

#include <gtest/gtest.h>

#include <thread>

namespace tolvo {
namespace {

using namespace std::chrono_literals;

TEST(Context, CancelReachesChildrenNotParents) {
  Context root = Context::Background();
  Context parent = root.WithCancel();
  Context child = parent.WithTimeout(1h);
  Context grandchild = child.WithCancel();
  EXPECT_FALSE(grandchild.Done());
  parent.Cancel();
  EXPECT_TRUE(child.Done());
  EXPECT_TRUE(grandchild.Done());
  EXPECT_TRUE(Is(grandchild.Err().error(), kCanceled));
  EXPECT_EQ(grandchild.Err().error().message(), "context canceled");
  EXPECT_FALSE(root.Done());
  EXPECT_TRUE(parent.WithCancel().Done());  // derived from a cancelled parent
}

TEST(Context, DeadlineOnlyShortens) {
  Context outer = Context::Background().WithTimeout(50ms);
  Context longer = outer.WithTimeout(1h);
  EXPECT_EQ(longer.Deadline(), outer.Deadline());
  Context shorter = outer.WithTimeout(1ms);
  EXPECT_LT(*shorter.Deadline(), *outer.Deadline());
  // Asked for 1h, this context still ends with the 50ms of its parent, so Wait returns true long
  // before its own 10s limit.
  EXPECT_TRUE(longer.Wait(10s));
  EXPECT_EQ(longer.Err().error().message(), "context deadline exceeded");
  EXPECT_TRUE(Is(longer.Err().error(), kDeadlineExceeded));
}

TEST(Context, WaitWakesOnCancelFromAnotherThread) {
  Context ctx = Context::Background().WithCancel();
  EXPECT_FALSE(ctx.Wait(1ms));
  // The thread cancels its own copy of ctx, so the wait below ends early only if copies share one
  // state.
  std::thread t([ctx] { ctx.Cancel(); });
  EXPECT_TRUE(ctx.Wait(10s));
  t.join();
}

}  // namespace
}  // namespace tolvo
