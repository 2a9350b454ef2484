// ProgressSlot: the latest progress text of a running job, handed from the
// worker to the UI thread.
//
// Unlike a completion, progress is never queued: a new value replaces one
// that was not shown yet, and the worker never waits. The bell (the window's
// third application message) rings at most four times a second, so a fast
// worker cannot flood the window; a value that arrives in between is shown
// with the next ring or replaced by the completion.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace tolvo::desktop {

class ProgressSlot {
 public:
  using Bell = std::function<void()>;
  using Clock = std::chrono::steady_clock;

  // The shortest time between two rings.
  static constexpr std::chrono::milliseconds kInterval{250};

  // SetBell installs (or, with an empty function, removes) what Put rings.
  void SetBell(Bell bell);

  // Put replaces the waiting text and rings unless it rang less than
  // kInterval ago. Any thread.
  void Put(std::string text);

  // TryTake returns the waiting text, if any, without waiting.
  std::optional<std::string> TryTake();

 private:
  std::mutex mu_;
  std::optional<std::string> slot_;
  Bell bell_;
  std::optional<Clock::time_point> rang_;
};

}  // namespace tolvo::desktop
