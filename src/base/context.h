// Context: a deadline and a cancel signal for network and child-process work.
//
// Contexts form a tree: a derived context can only shorten its parent's
// deadline, and cancelling a parent cancels every context derived from it.
// Copies share one state; all members are safe from any thread.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "base/result.h"

namespace tolvo {

class Context {
 public:
  using Clock = std::chrono::steady_clock;

  // Background is never cancelled and has no deadline.
  static Context Background();

  // A child that is cancelled with this one and may be cancelled alone.
  Context WithCancel() const;
  // A child whose deadline is the earlier of this one's and `deadline`.
  Context WithDeadline(Clock::time_point deadline) const;
  Context WithTimeout(Clock::duration timeout) const;

  // Cancel this context and all its children. Idempotent.
  void Cancel() const;
  // Done: cancelled, or the deadline has passed.
  bool Done() const;
  // Err: OK while not done, else "context canceled" (kCanceled) or
  // "context deadline exceeded" (kDeadlineExceeded).
  Status Err() const;
  std::optional<Clock::time_point> Deadline() const;
  // Wait blocks until the context is done or `timeout` passes; true when done.
  bool Wait(Clock::duration timeout) const;

  struct State;

 private:
  explicit Context(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tolvo
