// Exclusive, non-waiting lock files.
//
// A lock is the file "ledger.lock" inside the locked folder; it stays empty
// and is never deleted. A busy lock is reported at once, never waited for,
// and the operating system drops a lock whose holder dies. A lock file that
// an operator deletes, renames or replaces does not let a second worker in
// (platform::LockFile says how), and a holder can Check before each save
// that its lock is still the one the folder's lock file names.
//
// The file format: docs/formats.md, "Lock files".
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"
#include "base/result.h"
#include "platform/lock_file.h"

namespace tolvo::ledger {

inline constexpr std::string_view kLockFileName = "ledger.lock";
inline constexpr std::string_view kLockedMessage = "ledger is locked by another worker";
// Marks the "ledger is locked by another worker" error (IsLocked).
inline constexpr ErrorKind kLocked{"locked"};
inline bool IsLocked(const Error& err) { return Is(err, kLocked); }

// fileLock is an acquired lock. It is released by Release() or, failing
// that, when it is destroyed; a moved-from lock holds nothing.
class fileLock {
 public:
  fileLock() = default;  // holds nothing
  explicit fileLock(platform::LockFile f) : f(std::move(f)) {}
  fileLock(fileLock&&) noexcept = default;
  fileLock& operator=(fileLock&& other) noexcept;
  fileLock(const fileLock&) = delete;
  fileLock& operator=(const fileLock&) = delete;
  ~fileLock();

  // Release unlocks and closes the lock file. Releasing a lock that holds
  // nothing succeeds, so Release is idempotent.
  Status Release();
  bool held() const { return f.isOpen(); }
  // Check fails with "ledger is locked by another worker" when the lock file
  // was pulled away since it was locked (or the lock is released): another
  // worker may hold the folder now, so nothing may be saved.
  Status Check() const;

 private:
  platform::LockFile f;  // the open lock file; closed once released
};

// acquireLock creates the folder (owner-only) and takes the exclusive lock on
// <folder>/ledger.lock. A lock held by anyone else, this process included,
// or a lock file that kept being pulled away while it was taken, fails at
// once with "ledger is locked by another worker". `hooks` are for tests.
Result<fileLock> acquireLock(const std::filesystem::path& folder,
                             const platform::LockHooks& hooks = {});

// ReleaseFunc gives up the lock it was returned with; calling it again succeeds.
using ReleaseFunc = std::function<Status()>;

// LockDesktop takes acquireLock(<dataFolder>/window) and returns the function
// that releases it. If every copy of the function is destroyed unreleased,
// the lock is released then.
Result<ReleaseFunc> LockDesktop(const std::filesystem::path& dataFolder);

}  // namespace tolvo::ledger
