/*
 * Carries the come-to-front request over a Unix stream socket in the data folder. ListenForFront
 * binds the socket and hands it, with a wake pipe, to a listener whose thread takes one connection
 * at a time and calls back for a valid request. RequestFront connects and sends the fixed line.
 * Both sides build the address with the same helper, so they meet at the same socket.
 */
#include "platform/front_request.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "base/strings.h"
#include "platform/posix/sys_error.h"

namespace tolvo::platform {

namespace {

constexpr const char* kSocketName = "front.sock";
constexpr std::string_view kRequest = "front\n";

// address fills a Unix socket address for the socket in the folder. A folder
// whose path does not fit the address is reached through the descriptor the
// caller keeps open on it (dirFd).
bool address(const std::filesystem::path& folder, int dirFd, sockaddr_un& out) {
  std::memset(&out, 0, sizeof out);
  out.sun_family = AF_UNIX;
  // sun_path holds 108 bytes on Linux and one is kept for the ending NUL: a 107-byte path is used
  // as it is, a 108-byte one becomes something like /proc/self/fd/5/front.sock, 26 bytes. That
  // form works only while dirFd is open, so callers keep it open through bind or connect.
  std::string path = (folder / kSocketName).string();
  if (path.size() >= sizeof out.sun_path) {
    if (dirFd < 0) return false;
    path = Str("/proc/self/fd/", dirFd, "/", kSocketName);
    if (path.size() >= sizeof out.sun_path) return false;
  }
  std::memcpy(out.sun_path, path.data(), path.size());
  return true;
}

class fd {
 public:
  explicit fd(int v = -1) : v_(v) {}
  ~fd() {
    if (v_ >= 0) ::close(v_);
  }
  fd(const fd&) = delete;
  fd& operator=(const fd&) = delete;
  int get() const { return v_; }

 private:
  int v_;
};

class socketListener : public FrontListener {
 public:
  socketListener(std::filesystem::path socketPath, struct stat bound, int listenFd, int wakeRead,
                 int wakeWrite, std::function<void()> onRequest)
      : path_(std::move(socketPath)),
        bound_(bound),
        listen_(listenFd),
        wakeRead_(wakeRead),
        wakeWrite_(wakeWrite) {
    thread_ = std::thread([this, onRequest = std::move(onRequest)] { serve(onRequest); });
  }
  // One byte ends the endless poll in serve. The join also waits for a running onRequest, so that
  // callback must not wait for the thread destroying the listener. The descriptors close after
  // this body, when the thread no longer uses them.
  ~socketListener() override {
    char b = 1;
    (void)!::write(wakeWrite_.get(), &b, 1);
    thread_.join();
    // A newer copy (started by an update) may have put its own socket here.
    struct stat now {};
    if (::lstat(path_.c_str(), &now) == 0 && now.st_ino == bound_.st_ino &&
        now.st_dev == bound_.st_dev) {
      ::unlink(path_.c_str());
    }
  }

 private:
  void serve(const std::function<void()>& onRequest) {
    for (;;) {
      pollfd fds[2] = {{listen_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Stopping wins over a connection that arrives at the same moment.
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) continue;
      fd conn(::accept4(listen_.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (conn.get() < 0) continue;
      // Only this user's processes reach the owner-only folder; the peer is
      // checked anyway, and a request is one short fixed line.
      ucred peer{};
      socklen_t len = sizeof peer;
      if (::getsockopt(conn.get(), SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 ||
          peer.uid != ::getuid()) {
        continue;
      }
      // A peer that sends nothing holds the thread for at most one second. The buffer is larger
      // than the 6-byte request, so a longer message gives a count that does not match.
      pollfd in{conn.get(), POLLIN, 0};
      char buf[16];
      ssize_t n = ::poll(&in, 1, 1000) == 1 ? ::read(conn.get(), buf, sizeof buf) : -1;
      if (n == static_cast<ssize_t>(kRequest.size()) &&
          std::string_view(buf, static_cast<size_t>(n)) == kRequest) {
        onRequest();
      }
    }
  }

  std::filesystem::path path_;
  struct stat bound_;
  fd listen_, wakeRead_, wakeWrite_;
  std::thread thread_;
};

}  // namespace

Result<std::unique_ptr<FrontListener>> ListenForFront(const std::filesystem::path& dataFolder,
                                                      std::function<void()> onRequest) {
  fd dir(::open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0) return Fail(posix::sysError("open", dataFolder, errno));
  sockaddr_un addr;
  if (!address(dataFolder, dir.get(), addr)) return Fail("data folder path too long for a socket");
  fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (s.get() < 0) return Fail(posix::sysError("socket", dataFolder / kSocketName, errno));
  // The desktop lock is held, so a socket left here is one a crashed copy
  // left behind.
  std::filesystem::path path = dataFolder / kSocketName;
  ::unlinkat(dir.get(), kSocketName, 0);
  if (::bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return Fail(posix::sysError("bind", path, errno));
  }
  if (::listen(s.get(), 4) != 0) return Fail(posix::sysError("listen", path, errno));
  // Taken from the name in the folder: fstat on the socket descriptor would give another inode
  // than the lstat the destructor compares with.
  struct stat bound {};
  if (::fstatat(dir.get(), kSocketName, &bound, AT_SYMLINK_NOFOLLOW) != 0) {
    return Fail(posix::sysError("stat", path, errno));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) != 0) return Fail(posix::sysError("pipe", path, errno));
  // s closes its own descriptor on return; the duplicate keeps the socket listening.
  int listenFd = ::dup(s.get());
  if (listenFd < 0) {
    ::close(wake[0]);
    ::close(wake[1]);
    return Fail(posix::sysError("dup", path, errno));
  }
  return std::unique_ptr<FrontListener>(
      new socketListener(path, bound, listenFd, wake[0], wake[1], std::move(onRequest)));
}

Status RequestFront(const std::filesystem::path& dataFolder, std::string_view) {
  fd dir(::open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  sockaddr_un addr;
  if (!address(dataFolder, dir.get(), addr)) return Fail("no running desktop to bring forward");
  fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // MSG_NOSIGNAL turns a vanished listener into an error instead of a SIGPIPE. OK means the line
  // was sent, not that the window moved.
  if (s.get() < 0 || ::connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::send(s.get(), kRequest.data(), kRequest.size(), MSG_NOSIGNAL) !=
          static_cast<ssize_t>(kRequest.size())) {
    return Fail("no running desktop to bring forward");
  }
  return OK();
}

}  // namespace tolvo::platform
