#include "desktop/update_worker.h"

#include <utility>

namespace tolvo::desktop {

namespace {
// How long a desktop being destroyed waits for a fetch that was cancelled.
constexpr auto kDestroyWait = std::chrono::milliseconds(2000);
}  // namespace

UpdateWorker::~UpdateWorker() {
  if (!Stop(kDestroyWait) && thread_.joinable()) thread_.detach();
}

void UpdateWorker::Start(Work work) {
  // The previous fetch has handed over its result before a new one can be
  // scheduled, so joining it waits at most for its thread to unwind.
  if (thread_.joinable()) thread_.join();
  ctx_ = Context::Background().WithCancel();
  {
    std::lock_guard<std::mutex> lock(shared_->mu);
    shared_->done = false;
  }
  thread_ = std::thread([shared = shared_, ctx = ctx_, work = std::move(work)] {
    work(ctx);
    {
      std::lock_guard<std::mutex> lock(shared->mu);
      shared->done = true;
    }
    shared->ended.notify_all();
  });
}

bool UpdateWorker::running() const {
  std::lock_guard<std::mutex> lock(shared_->mu);
  return !shared_->done;
}

bool UpdateWorker::Stop(std::chrono::milliseconds limit) {
  if (!thread_.joinable()) return true;
  ctx_.Cancel();
  std::unique_lock<std::mutex> lock(shared_->mu);
  if (!shared_->ended.wait_for(lock, limit, [this] { return shared_->done; })) return false;
  lock.unlock();
  // Past this point the thread only unwinds; joining it means nothing of it
  // runs while the process tears down what the fetch used.
  thread_.join();
  return true;
}

}  // namespace tolvo::desktop
