#include "desktop/completion_queue.h"

#include <utility>

namespace tolvo::desktop {

void CompletionQueue::SetBell(Bell bell) {
  std::lock_guard<std::mutex> lock(mu_);
  bell_ = std::move(bell);
}

void CompletionQueue::Put(Completion c) {
  std::unique_lock<std::mutex> lock(mu_);
  freed_.wait(lock, [this] { return !slot_.has_value(); });
  slot_ = std::move(c);
  // Ringing under the lock keeps SetBell({}) from returning while a worker
  // is still about to post to the window being torn down.
  if (bell_) bell_();
}

std::optional<Completion> CompletionQueue::TryTake() {
  std::optional<Completion> out;
  {
    std::lock_guard<std::mutex> lock(mu_);
    out.swap(slot_);
  }
  freed_.notify_all();
  return out;
}

}  // namespace tolvo::desktop
