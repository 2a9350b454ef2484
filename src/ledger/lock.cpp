#include "ledger/lock.h"

#include "platform/file.h"

namespace tolvo::ledger {

fileLock& fileLock::operator=(fileLock&& other) noexcept {
  if (this != &other) {
    (void)Release();
    f = std::move(other.f);
  }
  return *this;
}

// An unreleased lock must not outlive its owner: a forgotten Release on an
// error path would otherwise keep the folder locked until the process ends.
fileLock::~fileLock() { (void)Release(); }

namespace {

Error locked(const Error& err) {
  return Is(err, platform::kLockBusy) ? Error(std::string(kLockedMessage), &kLocked) : err;
}

}  // namespace

Status fileLock::Release() { return f.Release(); }

Status fileLock::Check() const {
  if (Status st = f.Check(); !st) return Fail(locked(st.error()));
  return OK();
}

Result<fileLock> acquireLock(const std::filesystem::path& folder,
                             const platform::LockHooks& hooks) {
  if (Status st = platform::MakeOwnerDirs(folder); !st) return Fail(st.error());
  auto file = platform::LockFile::TryLock(folder / kLockFileName, hooks);
  if (!file) return Fail(locked(file.error()));
  return fileLock(std::move(*file));
}

Result<ReleaseFunc> LockDesktop(const std::filesystem::path& dataFolder) {
  auto lock = acquireLock(dataFolder / "window");
  if (!lock) return Fail(lock.error());
  auto held = std::make_shared<fileLock>(std::move(*lock));
  return ReleaseFunc([held] { return held->Release(); });
}

}  // namespace tolvo::ledger
