#include "platform/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/sys_error.h"

namespace tolvo::platform {

using posix::sysError;

namespace {

void closeQuietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// lockNow takes an exclusive flock without waiting: 0, or the errno.
int lockNow(int fd) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// names reports whether `path` is still the open lock file inside the open
// folder, and the folder still the one at the path's parent; 0 when it is,
// ESTALE when it is not, or the errno of a look that failed.
int names(const std::filesystem::path& path, int folder, int file) {
  struct stat heldFolder, heldFile, atFolder, atFile;
  if (::fstat(folder, &heldFolder) != 0 || ::fstat(file, &heldFile) != 0) return errno;
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  if (::stat(dir.c_str(), &atFolder) != 0 || ::stat(path.c_str(), &atFile) != 0) {
    return errno == ENOENT ? ESTALE : errno;
  }
  return sameFile(heldFolder, atFolder) && sameFile(heldFile, atFile) ? 0 : ESTALE;
}

Error busy(const std::filesystem::path& path, int err) {
  return Error(sysError("lock", path, err).message(), &kLockBusy);
}

}  // namespace

LockFile::LockFile(LockFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), folder_(other.folder_) {
  other.handle_ = kClosed;
  other.folder_ = kClosed;
}

LockFile& LockFile::operator=(LockFile&& other) noexcept {
  if (this != &other) {
    (void)Release();
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    folder_ = other.folder_;
    other.handle_ = kClosed;
    other.folder_ = kClosed;
  }
  return *this;
}

LockFile::~LockFile() { (void)Release(); }

Result<LockFile> LockFile::TryLock(const std::filesystem::path& path, const LockHooks& hooks) {
  if (posix::hasNul(path)) return Fail(posix::invalidPath("open", path));
  std::filesystem::path dir = path.parent_path();
  if (dir.empty()) dir = ".";
  const std::string name = path.filename().string();
  for (int attempt = 1; attempt <= 1 + kLockReopens; ++attempt) {
    // Descriptors of our own: flock belongs to the open file description, so
    // a second open in this process conflicts just like another process.
    // O_CLOEXEC keeps launched children from inheriting (and holding) them.
    int folder = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return Fail(sysError("open", dir, errno));
    // Opened relative to the folder: the file is in the folder we lock even
    // if the folder is renamed meanwhile.
    int file = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (file < 0) {
      int err = errno;
      closeQuietly(folder);
      return Fail(sysError("open", path, err));
    }
    if (hooks.afterOpen) hooks.afterOpen(attempt);
    // The folder first: it is what an operator cannot take away while it is
    // held. The file as well, for older builds that lock only the file.
    int err = lockNow(folder);
    if (err == 0) err = lockNow(file);
    if (err == 0) err = names(path, folder, file);
    if (err == 0) return LockFile(path, file, folder);
    closeQuietly(file);
    closeQuietly(folder);
    if (err == ESTALE) continue;  // pulled away meanwhile: open what is there now
    if (err == EWOULDBLOCK) return Fail(busy(path, err));
    return Fail(sysError("lock", path, err));
  }
  return Fail(busy(path, ESTALE));
}

Status LockFile::Check() const {
  if (!isOpen()) return Fail(busy(path_, EBADF));
  int err = names(path_, static_cast<int>(folder_), static_cast<int>(handle_));
  if (err == 0) return OK();
  if (err == ESTALE) return Fail(busy(path_, err));
  return Fail(sysError("lock", path_, err));
}

Status LockFile::Release() {
  if (!isOpen()) return OK();
  int fd = static_cast<int>(handle_);
  int folder = static_cast<int>(folder_);
  handle_ = kClosed;
  folder_ = kClosed;
  int unlockErr = ::flock(fd, LOCK_UN) == 0 ? 0 : errno;
  int closeErr = (::close(fd) == 0 || errno == EINTR) ? 0 : errno;
  // The folder last: until the file is unlocked, no one may take the folder.
  if (folder >= 0) {
    if (::flock(folder, LOCK_UN) != 0 && unlockErr == 0) unlockErr = errno;
    if (::close(folder) != 0 && errno != EINTR && closeErr == 0) closeErr = errno;
  }
  if (unlockErr != 0) return Fail(Error(std::string("unlock: ") + posix::errnoText(unlockErr)));
  if (closeErr != 0) return Fail(Error(std::string("close: ") + posix::errnoText(closeErr)));
  return OK();
}

}  // namespace tolvo::platform
