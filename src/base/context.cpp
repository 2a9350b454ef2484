/*
 * Keeps one shared State per context, holding a cancelled flag, a fixed deadline and weak links to
 * derived states. Deriving links the child under the parent's lock; cancelling walks those links
 * downwards. A passed deadline sets no flag and wakes nobody, so Err and Wait compare it with the
 * clock themselves.
 */
#include "base/context.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace tolvo {

struct Context::State {
  std::mutex mu;
  std::condition_variable cv;
  bool cancelled = false;
  std::optional<Clock::time_point> deadline;
  // Children are held weakly: a child that is gone needs no signal.
  std::vector<std::weak_ptr<State>> children;

  void cancel() {
    std::vector<std::weak_ptr<State>> kids;
    {
      std::lock_guard lock(mu);
      if (cancelled) return;
      cancelled = true;
      // Taking the list under the lock lets the loop below run with no lock held, so a child never
      // locks while its parent is locked. The early return above makes a second cancel a no-op.
      kids.swap(children);
    }
    cv.notify_all();
    for (auto& weak : kids) {
      if (auto child = weak.lock()) child->cancel();
    }
  }
};

namespace {

std::shared_ptr<Context::State> derive(const std::shared_ptr<Context::State>& parent,
                                       std::optional<Context::Clock::time_point> deadline) {
  auto child = std::make_shared<Context::State>();
  // The lock spans both the check of `cancelled` and the push, so a concurrent cancel either sees
  // the new child in the list or is seen here; otherwise a child could miss the signal.
  std::lock_guard lock(parent->mu);
  child->deadline = parent->deadline;
  if (deadline && (!child->deadline || *deadline < *child->deadline)) child->deadline = deadline;
  if (parent->cancelled) {
    child->cancelled = true;
  } else {
    // Drop links to children that are gone so a long-lived parent does not grow.
    std::erase_if(parent->children, [](const auto& w) { return w.expired(); });
    parent->children.push_back(child);
  }
  return child;
}

}  // namespace

Context Context::Background() { return Context(std::make_shared<State>()); }

Context Context::WithCancel() const { return Context(derive(state_, std::nullopt)); }

Context Context::WithDeadline(Clock::time_point deadline) const {
  return Context(derive(state_, deadline));
}

Context Context::WithTimeout(Clock::duration timeout) const {
  return WithDeadline(Clock::now() + timeout);
}

void Context::Cancel() const { state_->cancel(); }

bool Context::Done() const { return !Err().has_value(); }

Status Context::Err() const {
  std::lock_guard lock(state_->mu);
  // Cancellation is tested first, so a context that is both cancelled and past its deadline
  // reports kCanceled.
  if (state_->cancelled) return Fail(Error("context canceled", &kCanceled));
  if (state_->deadline && Clock::now() >= *state_->deadline) {
    return Fail(Error("context deadline exceeded", &kDeadlineExceeded));
  }
  return OK();
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  std::lock_guard lock(state_->mu);
  return state_->deadline;
}

bool Context::Wait(Clock::duration timeout) const {
  std::unique_lock lock(state_->mu);
  auto until = Clock::now() + timeout;
  // With a timeout of 5 s and a deadline 2 s away, the wait ends after 2 s and the last line
  // returns true; with the deadline 9 s away it ends after 5 s and returns false.
  if (state_->deadline && *state_->deadline < until) until = *state_->deadline;
  state_->cv.wait_until(lock, until, [&] { return state_->cancelled; });
  if (state_->cancelled) return true;
  return state_->deadline && Clock::now() >= *state_->deadline;
}

}  // namespace tolvo
