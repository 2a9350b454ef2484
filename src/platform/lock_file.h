// Exclusive, non-blocking lock files (flock on POSIX, LockFileEx on Windows).
//
// The file format: docs/formats.md, "Lock files".
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>

#include "base/error.h"
#include "base/result.h"

namespace tolvo::platform {

// The lock is held by another open lock file, in this or another process, or
// the lock file kept being pulled away while it was being taken.
inline constexpr ErrorKind kLockBusy{"lock busy"};

// LockHooks are probes for tests; the program never sets them.
struct LockHooks {
  // Runs after the lock file is opened and before it is locked, with the
  // number of the attempt (from 1): a test removes or replaces the file there.
  std::function<void(int attempt)> afterOpen;
};

// How many times TryLock opens and locks again after finding that the path
// no longer names the file it locked.
inline constexpr int kLockReopens = 3;

// LockFile is one open descriptor of a lock file, holding an exclusive lock
// on it. Each TryLock opens a descriptor of its own, so a second lock of the
// same file fails within one process too. Closing the descriptor, or the
// process ending, frees the lock.
//
// A lock file can be deleted, renamed or replaced while it is held, and a
// lock on the file the path names then would let a second holder in. So on
// POSIX the folder holding the file is locked as well (a folder that holds
// files cannot be removed), and after locking the path must still name the
// locked file in the locked folder; if not, the file is opened and locked
// again, at most kLockReopens times, and then the lock counts as busy. One
// folder therefore holds one lock file. On Windows the file is opened without
// delete sharing, so it can be neither deleted nor renamed while held.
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
  static Result<LockFile> TryLock(const std::filesystem::path& path, const LockHooks& hooks = {});

  bool isOpen() const { return handle_ != kClosed; }
  // Check reports whether the path still names the locked file in the locked
  // folder; a lock file pulled away since is an error of kind kLockBusy (a
  // second holder may have come in). A file that is not open fails too.
  Status Check() const;
  // Unlock then close; returns the unlock error if unlocking failed, else the
  // close error. The file is closed afterwards either way. A file that is not
  // open succeeds.
  Status Release();

 private:
  static constexpr intptr_t kClosed = -1;
  LockFile(std::filesystem::path path, intptr_t handle, intptr_t folder)
      : path_(std::move(path)), handle_(handle), folder_(folder) {}
  std::filesystem::path path_;
  intptr_t handle_ = kClosed;  // a descriptor (POSIX) or a HANDLE (Windows)
  intptr_t folder_ = kClosed;  // the locked folder's descriptor (POSIX only)
};

}  // namespace tolvo::platform
