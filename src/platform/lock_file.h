// Exclusive, non-blocking lock files (flock on POSIX, LockFileEx on Windows).
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"
#include "base/result.h"

namespace tolvo::platform {

// The lock is held by another open lock file, in this or another process.
inline constexpr ErrorKind kLockBusy{"lock busy"};

// LockFile is one open descriptor of a lock file, holding an exclusive lock
// on it. Each TryLock opens a descriptor of its own, so a second lock of the
// same file fails within one process too. Closing the descriptor, or the
// process ending, frees the lock.
class LockFile {
 public:
  LockFile() = default;  // not open
  LockFile(LockFile&& other) noexcept;
  LockFile& operator=(LockFile&& other) noexcept;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();  // unlocks and closes, ignoring errors

  // TryLock opens or creates the file (0600) and locks it without waiting.
  // An open failure is returned as it is; a lock held elsewhere is an error of
  // kind kLockBusy.
  static Result<LockFile> TryLock(const std::filesystem::path& path);

  bool isOpen() const { return handle_ != kClosed; }
  // Unlock then close; returns the unlock error if unlocking failed, else the
  // close error. The file is closed afterwards either way. A file that is not
  // open succeeds.
  Status Release();

 private:
  static constexpr intptr_t kClosed = -1;
  explicit LockFile(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = kClosed;  // a descriptor (POSIX) or a HANDLE (Windows)
};

}  // namespace tolvo::platform
