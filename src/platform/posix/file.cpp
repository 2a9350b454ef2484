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

// syncFolder flushes a folder's entry list; 0 or the errno. Some file systems
// cannot flush a folder at all (EINVAL): there nothing more can be done.
int syncFolder(const std::filesystem::path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno;
  int err = 0;
  while (::fsync(fd) != 0) {
    if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  closeFd(fd);
  return err == EINVAL ? 0 : err;
}

std::filesystem::path folderOf(const std::filesystem::path& p) {
  std::filesystem::path dir = p.parent_path();
  return dir.empty() ? std::filesystem::path(".") : dir;
}

}  // namespace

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
    if (::mkdir(prefix.c_str(), 0700) == 0) {
      // The new folder is a name in its parent: without this flush a power
      // cut could lose it, and every file later made durable inside with it.
      if (int err = syncFolder(folderOf(prefix)); err != 0) {
        return Fail(sysError("sync", folderOf(prefix), err));
      }
      continue;
    }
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
  // makes it survive a power cut. The move has happened whatever the flush
  // says, and callers must know that.
  const std::filesystem::path dir = folderOf(to);
  if (int err = syncFolder(dir); err != 0) {
    Error flush = sysError("sync", dir, err);
    return Fail(Error(flush.message(), &kReplacedNotFlushed, flush));
  }
  return OK();
}

Status SyncFolder(const std::filesystem::path& folder) {
  if (hasNul(folder)) return Fail(invalidPath("sync", folder));
  if (int err = syncFolder(folder); err != 0) return Fail(sysError("sync", folder, err));
  return OK();
}

}  // namespace tolvo::platform
