// CompletionQueue: the one-slot hand-over from a worker thread to the UI
// thread.
//
// A worker puts its completion and then rings the bell (posts the window's
// application message); the UI thread takes without waiting. The bell can be
// silenced when the window goes away, so a worker that finishes after the
// window is gone drops its result instead of posting to nothing.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace tolvo::desktop {

// A completion runs on the UI thread and takes no arguments.
using Completion = std::function<void()>;

class CompletionQueue {
 public:
  using Bell = std::function<void()>;

  // SetBell installs (or, with an empty function, removes) what Put calls
  // after storing a completion. Removing waits for a Put in progress.
  void SetBell(Bell bell);

  // Put waits while the slot is full, stores the completion and rings.
  void Put(Completion c);

  // TryTake returns the waiting completion, if any, without waiting.
  std::optional<Completion> TryTake();

 private:
  std::mutex mu_;
  std::condition_variable freed_;
  std::optional<Completion> slot_;
  Bell bell_;
};

}  // namespace tolvo::desktop
