// UpdateWorker: the thread of the scheduled update fetch, and a way to stop
// it when the window goes away.
//
// The fetch talks TLS through libraries whose global state is torn down when
// the process exits. A fetch thread still running at that point uses freed
// memory, so the program's way out first cancels the fetch and waits for its
// thread (Stop); a thread that does not end in time is never left running
// into that teardown.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/context.h"

namespace tolvo::desktop {

class UpdateWorker {
 public:
  using Work = std::function<void(const Context& ctx)>;

  UpdateWorker() = default;
  // Cancels a fetch that still runs and waits for it briefly; one that does
  // not end by then is detached (only tests destroy a desktop that way).
  ~UpdateWorker();
  UpdateWorker(const UpdateWorker&) = delete;
  UpdateWorker& operator=(const UpdateWorker&) = delete;

  // Start runs work on a new thread with a context that Stop cancels. The
  // caller starts one fetch at a time; a finished earlier thread is joined
  // first.
  void Start(Work work);

  // running: a started fetch has not returned yet.
  bool running() const;

  // Stop cancels the running fetch and waits at most `limit` for its thread.
  // True when no fetch thread runs any more.
  bool Stop(std::chrono::milliseconds limit);

 private:
  struct Shared {
    std::mutex mu;
    std::condition_variable ended;
    bool done = true;
  };

  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  Context ctx_ = Context::Background().WithCancel();
  std::thread thread_;
};

}  // namespace tolvo::desktop
