#include "platform/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/strings.h"
#include "platform/posix/sys_error.h"

namespace tolvo::platform {

using posix::hasNul;
using posix::invalidPath;
using posix::sysError;

namespace {

// closeFd closes once: on Linux the descriptor is gone even when close
// reports EINTR, so retrying could close someone else's descriptor.
int closeFd(int fd) {
  if (::close(fd) == 0 || errno == EINTR) return 0;
  return errno;
}

}  // namespace

Result<std::string> ReadFile(const std::filesystem::path& path) {
  if (hasNul(path)) return Fail(invalidPath("open", path));
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(sysError("open", path, errno));
  std::string out;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
  }
  char buf[64 * 1024];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      closeFd(fd);
      return Fail(sysError("read", path, err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  closeFd(fd);
  return out;
}

Status MakeOwnerDirs(const std::filesystem::path& folder) {
  if (hasNul(folder)) return Fail(invalidPath("mkdir", folder));
  if (folder.empty()) return OK();
  std::filesystem::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    if (prefix == prefix.root_path()) continue;
    struct stat st;
    if (::stat(prefix.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      return Fail(sysError("mkdir", prefix, ENOTDIR));
    }
    if (::mkdir(prefix.c_str(), 0700) == 0) continue;
    int err = errno;
    // Another process may have made it between the two calls.
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    return Fail(sysError("mkdir", prefix, err));
  }
  return OK();
}

NewFile::NewFile(NewFile&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
  other.handle_ = kClosed;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (isOpen()) closeFd(static_cast<int>(handle_));
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = kClosed;
  }
  return *this;
}

NewFile::~NewFile() {
  if (isOpen()) closeFd(static_cast<int>(handle_));
}

Result<NewFile> NewFile::CreateExclusive(const std::filesystem::path& path) {
  if (hasNul(path)) return Fail(invalidPath("open", path));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    int err = errno;
    if (err == EEXIST) return Fail(Error(sysError("open", path, err).message(), &kExist));
    return Fail(sysError("open", path, err));
  }
  return NewFile(path, fd);
}

Status NewFile::WriteAll(std::string_view bytes) {
  if (!isOpen()) return Fail(sysError("write", path_, EBADF));
  int fd = static_cast<int>(handle_);
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(sysError("write", path_, errno));
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return OK();
}

Status NewFile::Sync() {
  if (!isOpen()) return Fail(sysError("sync", path_, EBADF));
  while (::fsync(static_cast<int>(handle_)) != 0) {
    if (errno != EINTR) return Fail(sysError("sync", path_, errno));
  }
  return OK();
}

Status NewFile::Close() {
  if (!isOpen()) return Fail(sysError("close", path_, EBADF));
  int err = closeFd(static_cast<int>(handle_));
  handle_ = kClosed;
  if (err != 0) return Fail(sysError("close", path_, err));
  return OK();
}

Status RemoveFile(const std::filesystem::path& path) {
  if (hasNul(path)) return Fail(invalidPath("remove", path));
  if (::unlink(path.c_str()) != 0) return Fail(sysError("remove", path, errno));
  return OK();
}

Status ReplaceDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The path conversion's own error, as on Windows: such a path names no file
  // the system could move, and echoing it would put a NUL into the message.
  if (hasNul(from) || hasNul(to)) return Fail(Error(posix::errnoText(EINVAL)));
  if (::rename(from.c_str(), to.c_str()) != 0) {
    int err = errno;
    return Fail(Error(Str("rename ", from.string(), " ", to.string(), ": ", posix::errnoText(err)),
                      err == ENOENT ? &kNotExist : nullptr));
  }
  // The rename lives in the folder's entry list: only a flush of the folder
  // makes it survive a power cut.
  std::filesystem::path dir = to.parent_path();
  if (dir.empty()) dir = ".";
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Fail(sysError("open", dir, errno));
  int err = 0;
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  closeFd(fd);
  if (err != 0 && err != EINVAL) return Fail(sysError("sync", dir, err));
  return OK();
}

}  // namespace tolvo::platform
