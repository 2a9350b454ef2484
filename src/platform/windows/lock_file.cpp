#include "platform/lock_file.h"

#include <windows.h>

#include "platform/text_path.h"
#include "platform/windows/win_error.h"

namespace tolvo::platform {

using windows::winError;

namespace {

HANDLE toHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

LockFile::LockFile(LockFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_) {
  other.handle_ = kClosed;
}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    (void)Release();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = kClosed;
  }
  return *this;
}

LockFile::~LockFile() { (void)Release(); }

Result<LockFile> LockFile::TryLock(const std::filesystem::path& path, const LockHooks& hooks) {
  if (windows::hasNul(path)) return Fail(windows::invalidPath("open", path));
  // A handle of our own: a byte-range lock belongs to the handle, so a second
  // open in this process conflicts just like another process. The handle is
  // not inheritable, so launched children never hold the lock. No delete
  // sharing: while any handle is open the file can be neither deleted nor
  // renamed, so nobody can pull the lock file away and let a second worker
  // lock a new one beside the holder.
  HANDLE h = ::CreateFileW(Win32Path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(winError("open", path, ::GetLastError()));
  if (hooks.afterOpen) hooks.afterOpen(1);
  // Flags 3: exclusive, and fail at once instead of waiting; byte 0 only.
  OVERLAPPED ov{};
  if (!::LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &ov)) {
    DWORD err = ::GetLastError();
    ::CloseHandle(h);
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_INCOMPLETE) {
      return Fail(Error(winError("lock", path, err).message(), &kLockBusy));
    }
    return Fail(winError("lock", path, err));
  }
  return LockFile(path, reinterpret_cast<intptr_t>(h), kClosed);
}

Status LockFile::Check() const {
  if (!isOpen()) return Fail(Error("lock file is not open", &kLockBusy));
  return OK();
}

Status LockFile::Release() {
  if (!isOpen()) return OK();
  HANDLE h = toHandle(handle_);
  handle_ = kClosed;
  OVERLAPPED ov{};
  DWORD unlockErr = ::UnlockFileEx(h, 0, 1, 0, &ov) ? 0 : ::GetLastError();
  DWORD closeErr = ::CloseHandle(h) ? 0 : ::GetLastError();
  if (unlockErr != 0) return Fail(Error("unlock: " + windows::errorText(unlockErr)));
  if (closeErr != 0) return Fail(Error("close: " + windows::errorText(closeErr)));
  return OK();
}

}  // namespace tolvo::platform
