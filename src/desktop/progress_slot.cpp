#include "desktop/progress_slot.h"

#include <utility>

namespace tolvo::desktop {

void ProgressSlot::SetBell(Bell bell) {
  std::lock_guard<std::mutex> lock(mu_);
  bell_ = std::move(bell);
}

void ProgressSlot::Put(std::string text) {
  std::lock_guard<std::mutex> lock(mu_);
  slot_ = std::move(text);
  Clock::time_point now = Clock::now();
  if (rang_ && now - *rang_ < kInterval) return;
  rang_ = now;
  // Under the lock, as for completions: SetBell({}) never returns while a
  // worker is about to post to a window being torn down.
  if (bell_) bell_();
}

std::optional<std::string> ProgressSlot::TryTake() {
  std::lock_guard<std::mutex> lock(mu_);
  std::optional<std::string> out;
  out.swap(slot_);
  return out;
}

}  // namespace tolvo::desktop
