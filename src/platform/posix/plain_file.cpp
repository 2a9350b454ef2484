/*
 * Describes paths and opened files, and reads bytes from the latter. LookNoFollow asks about the
 * name, InputFile::Look about the object that was opened; both fill FileLook through one helper,
 * so a caller can compare the two answers. An InputFile owns its descriptor and passes it on when
 * moved.
 */
#include "platform/plain_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/posix/sys_error.h"

namespace tolvo::platform {

using posix::hasNul;
using posix::invalidPath;
using posix::sysError;

namespace {
FileLook describe(const struct stat& st) {
  FileLook look;
  look.Regular = S_ISREG(st.st_mode);
  look.Link = S_ISLNK(st.st_mode);
  look.Size = static_cast<int64_t>(st.st_size);
  return look;
}
}  // namespace

Result<FileLook> LookNoFollow(const std::filesystem::path& path) {
  if (hasNul(path)) return Fail(invalidPath("lstat", path));
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return Fail(sysError("lstat", path, errno));
  return describe(st);
}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), consumed_(other.consumed_) {
  // Leaves the source closed, so its destructor does not close the descriptor now owned here.
  other.handle_ = kClosed;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kClosed) ::close(static_cast<int>(handle_));
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    consumed_ = other.consumed_;
    other.handle_ = kClosed;
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ != kClosed) ::close(static_cast<int>(handle_));
}

Result<InputFile> InputFile::Open(const std::filesystem::path& path) {
  if (hasNul(path)) return Fail(invalidPath("open", path));
  // O_NONBLOCK: opening a FIFO put in place of the file must not hang; it
  // has no effect on reads of a regular file.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return Fail(sysError("open", path, errno));
  return InputFile(path, fd);
}

Result<FileLook> InputFile::Look() const {
  struct stat st;
  // Goes by the descriptor, so a rename or replacement of the path after the open does not change
  // the answer.
  if (::fstat(static_cast<int>(handle_), &st) != 0) return Fail(sysError("stat", path_, errno));
  return describe(st);
}

Result<size_t> InputFile::Read(char* buf, size_t n) {
  for (;;) {
    ssize_t got = ::read(static_cast<int>(handle_), buf, n);
    if (got >= 0) {
      // Counts only delivered bytes: asking for 100 and getting 40 adds 40, while the end of the
      // file adds 0.
      consumed_ += got;
      return static_cast<size_t>(got);
    }
    // A signal before any data arrived is no failure; the read is simply repeated.
    if (errno != EINTR) return Fail(sysError("read", path_, errno));
  }
}

Result<std::filesystem::path> ExecutablePath() {
  char buf[PATH_MAX + 1];
  ssize_t n = ::readlink("/proc/self/exe", buf, PATH_MAX);
  if (n < 0) return Fail(sysError("readlink", "/proc/self/exe", errno));
  // readlink writes no ending NUL, so the length must come from its return value.
  return std::filesystem::path(std::string(buf, static_cast<size_t>(n)));
}

}  // namespace tolvo::platform
