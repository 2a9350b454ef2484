// Bell: a message to the window that any thread may ring, and that goes
// quiet when the window goes away (ringing then does nothing).
#pragma once

#include <functional>
#include <mutex>
#include <utility>

namespace tolvo::desktop {

class Bell {
 public:
  // Set installs (or, with an empty function, removes) what Ring calls.
  // Removing waits for a Ring in progress.
  void Set(std::function<void()> ring) {
    std::lock_guard<std::mutex> lock(mu_);
    ring_ = std::move(ring);
  }
  void Ring() {
    std::lock_guard<std::mutex> lock(mu_);
    if (ring_) ring_();
  }

 private:
  std::mutex mu_;
  std::function<void()> ring_;
};

}  // namespace tolvo::desktop
