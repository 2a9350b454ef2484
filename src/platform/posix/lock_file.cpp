#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/sys_error.h"

namespace tolvo::platform {

using posix::sysError;

LockFile::LockFile(LockFile&& other) noexcept : handle_(other.handle_) { other.handle_ = kClosed; }

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    (void)Release();
    handle_ = other.handle_;
    other.handle_ = kClosed;
  }
  return *this;
}

LockFile::~LockFile() { (void)Release(); }

Result<LockFile> LockFile::TryLock(const std::filesystem::path& path) {
  if (posix::hasNul(path)) return Fail(posix::invalidPath("open", path));
  // A descriptor of our own: flock belongs to the open file description, so
  // a second open in this process conflicts just like another process.
  // O_CLOEXEC keeps launched children from inheriting (and holding) the lock.
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return Fail(sysError("open", path, errno));
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    if (err == EINTR) continue;
    ::close(fd);
    if (err == EWOULDBLOCK) return Fail(Error(sysError("lock", path, err).message(), &kLockBusy));
    return Fail(sysError("lock", path, err));
  }
  return LockFile(fd);
}

Status LockFile::Release() {
  if (!isOpen()) return OK();
  int fd = static_cast<int>(handle_);
  handle_ = kClosed;
  int unlockErr = ::flock(fd, LOCK_UN) == 0 ? 0 : errno;
  int closeErr = (::close(fd) == 0 || errno == EINTR) ? 0 : errno;
  if (unlockErr != 0) return Fail(Error(std::string("unlock: ") + posix::errnoText(unlockErr)));
  if (closeErr != 0) return Fail(Error(std::string("close: ") + posix::errnoText(closeErr)));
  return OK();
}

}  // namespace tolvo::platform
