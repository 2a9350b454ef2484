// Process launching on POSIX systems.
//
// RunProcess uses posix_spawn with the child as leader of its own process
// group, so a deadline can kill the child together with everything it
// started. StartDetached double-forks so the new process is adopted by init,
// sits in a session of its own and is never left as our zombie.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/quote.h"
#include "base/strings.h"
#include "platform/posix/sys_error.h"

extern char** environ;

namespace tolvo::platform {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(20);
// The last read after the child's exit takes at most this much beyond the
// kept output: more than a pipe holds, so nothing the child wrote is lost.
constexpr size_t kPipeDrainSlack = 1 << 20;

// What one round of the wait loop reads at most.
constexpr size_t kReadPerRound = 1 << 20;

size_t finalReadBudget(const ProcessSpec& proc) {
  return proc.OutputLimit > SIZE_MAX - kPipeDrainSlack ? SIZE_MAX
                                                       : proc.OutputLimit + kPipeDrainSlack;
}

Error startError(const std::string& path, int err) { return posix::sysError("start", path, err); }

// Owns a descriptor so every way out closes it.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// The argument and environment arrays execve wants, kept alive with their texts.
struct ExecVectors {
  std::vector<std::string> argStore;
  std::vector<std::string> envStore;
  std::vector<char*> argv;
  std::vector<char*> envp;
};

bool containsNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

Result<ExecVectors> buildVectors(const ProcessSpec& proc) {
  if (proc.Path.empty()) return Fail("start: no executable given");
  if (containsNul(proc.Path)) return Fail(Str("start ", proc.Path, ": path contains a NUL byte"));
  ExecVectors v;
  v.argStore.push_back(proc.Path);
  for (const auto& a : proc.Args) {
    if (containsNul(a)) return Fail(Str("start ", proc.Path, ": argument contains a NUL byte"));
    v.argStore.push_back(a);
  }
  for (const auto& [name, value] : proc.Env) {
    if (name.empty() || name.find('=') != std::string::npos || containsNul(name) ||
        containsNul(value)) {
      return Fail(Str("start ", proc.Path, ": invalid environment variable ", Quote(name)));
    }
  }
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    std::string_view name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& extra : proc.Env) {
      if (extra.first == name) replaced = true;
    }
    if (!replaced) v.envStore.emplace_back(entry);
  }
  for (const auto& [name, value] : proc.Env) v.envStore.push_back(Str(name, "=", value));
  for (auto& s : v.argStore) v.argv.push_back(s.data());
  v.argv.push_back(nullptr);
  for (auto& s : v.envStore) v.envp.push_back(s.data());
  v.envp.push_back(nullptr);
  return v;
}

// Reads what the pipe holds now, at most `budget` bytes. Returns false once
// the write side is closed.
bool readAvailable(int fd, const ProcessSpec& proc, ProcessResult& out, size_t budget = SIZE_MAX) {
  char buf[65536];
  for (;;) {
    if (budget == 0) return true;
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, budget));
    if (n > 0) {
      budget -= static_cast<size_t>(n);
      size_t room = proc.OutputLimit - std::min(proc.OutputLimit, out.Output.size());
      size_t keep = std::min(room, static_cast<size_t>(n));
      out.Output.append(buf, keep);
      if (keep < static_cast<size_t>(n)) out.OutputTruncated = true;
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    // EAGAIN: drained for now. Any other error: nothing more can be read.
    return errno == EAGAIN || errno == EWOULDBLOCK;
  }
}

// Whether the child has ended, without reaping it: while it is an unreaped
// zombie its id cannot be reused, so killing its group stays safe.
bool hasExited(pid_t pid) {
  siginfo_t info{};
  int r;
  do {
    r = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  } while (r < 0 && errno == EINTR);
  if (r < 0) return errno == ECHILD;
  return info.si_pid == pid;
}

// Reaps the child; false when its status is gone (SIGCHLD ignored elsewhere).
bool reap(pid_t pid, int& status) {
  for (;;) {
    if (::waitpid(pid, &status, 0) == pid) return true;
    if (errno != EINTR) return false;
  }
}

// A close-on-exec pipe whose ends are above the standard streams, so placing
// the child's streams can never overwrite one of them.
int pipeAboveStreams(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
  for (int i = 0; i < 2; ++i) {
    if (fds[i] > 2) continue;
    int moved = ::fcntl(fds[i], F_DUPFD_CLOEXEC, 3);
    int err = errno;
    ::close(fds[i]);
    if (moved < 0) {
      ::close(fds[1 - i]);
      return err;
    }
    fds[i] = moved;
  }
  return 0;
}

class SpawnAttr {
 public:
  SpawnAttr() { ok_ = posix_spawnattr_init(&attr_) == 0; }
  ~SpawnAttr() {
    if (ok_) posix_spawnattr_destroy(&attr_);
  }
  bool ok() const { return ok_; }
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
  bool ok_ = false;
};

class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
  bool ok_ = false;
};

// spawnGrouped starts the child as leader of a new process group with a clean
// signal state, standard input and error on the null device, standard output
// on `outFd`, and no other descriptor of ours.
int spawnGrouped(const ProcessSpec& proc, ExecVectors& v, int outFd, pid_t& pid) {
  SpawnAttr attr;
  SpawnActions actions;
  if (!attr.ok() || !actions.ok()) return ENOMEM;
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  int rc = posix_spawnattr_setflags(
      attr.get(), POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  if (rc == 0) rc = posix_spawnattr_setpgroup(attr.get(), 0);
  if (rc == 0) rc = posix_spawnattr_setsigmask(attr.get(), &none);
  if (rc == 0) rc = posix_spawnattr_setsigdefault(attr.get(), &all);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.get(), outFd, 1);
  if (rc == 0) rc = posix_spawn_file_actions_addopen(actions.get(), 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Descriptors opened elsewhere without close-on-exec (a lock file, say)
  // must not leak into the child and outlive us there.
  if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(actions.get(), 3);
#endif
  if (rc != 0) return rc;
  return posix_spawn(&pid, proc.Path.c_str(), actions.get(), attr.get(), v.argv.data(),
                     v.envp.data());
}

}  // namespace

Result<ProcessResult> RunProcess(const Context& ctx, const ProcessSpec& proc) {
  auto vectors = buildVectors(proc);
  if (!vectors) return Fail(vectors.error());
  if (auto st = ctx.Err(); !st) return Fail(Wrap(Str("start ", proc.Path), st.error()));

  int fds[2];
  if (int err = pipeAboveStreams(fds); err != 0) return Fail(startError(proc.Path, err));
  Fd readEnd(fds[0]);
  Fd writeEnd(fds[1]);
  if (::fcntl(readEnd.get(), F_SETFL, O_NONBLOCK) != 0) return Fail(startError(proc.Path, errno));

  pid_t pid = -1;
  int rc = spawnGrouped(proc, *vectors, writeEnd.get(), pid);
  // Our copy of the write side must go, or the pipe never reports its end.
  writeEnd.reset();
  if (rc != 0) return Fail(startError(proc.Path, rc));

  ProcessResult result;
  bool open = true;
  bool expired = false;
  for (;;) {
    if (open) {
      pollfd p{readEnd.get(), POLLIN, 0};
      int n = ::poll(&p, 1, static_cast<int>(kPollInterval.count()));
      // Bounded, so a child that writes faster than we read cannot keep us
      // from looking at its exit and the deadline.
      if (n > 0) open = readAvailable(readEnd.get(), proc, result, kReadPerRound);
    } else {
      ctx.Wait(kPollInterval);
    }
    if (hasExited(pid)) {
      // Whatever the child left behind ends first, so nothing it started can
      // keep the pipe filling while what the child wrote before it ended,
      // already in the pipe, is read. A writer that escaped the group cannot
      // hold the call either: the last read is bounded.
      ::kill(-pid, SIGKILL);
      if (open) readAvailable(readEnd.get(), proc, result, finalReadBudget(proc));
      break;
    }
    if (ctx.Done()) {
      expired = true;
      break;
    }
  }

  // On the deadline this ends the whole tree (after a normal exit it is
  // already done, and repeating it is harmless while the child is unreaped).
  ::kill(-pid, SIGKILL);
  int status = 0;
  bool reaped = reap(pid, status);
  if (expired) {
    auto st = ctx.Err();
    return Fail(Wrap(Str("run ", proc.Path), st ? Error("context done") : st.error()));
  }
  if (!reaped) return Fail(Str("run ", proc.Path, ": exit status not available"));
  if (WIFEXITED(status)) {
    result.ExitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.ExitCode = -1;
    result.TermSignal = WTERMSIG(status);
  }
  return result;
}

Status StartDetached(const ProcessSpec& proc) {
  auto vectors = buildVectors(proc);
  if (!vectors) return Fail(vectors.error());
  char** argv = vectors->argv.data();
  char** envp = vectors->envp.data();
  const char* path = proc.Path.c_str();

  // The grandchild reports a failed exec through this pipe; a successful exec
  // closes it (close-on-exec) and the parent reads nothing.
  int report[2];
  if (int err = pipeAboveStreams(report); err != 0) return Fail(startError(proc.Path, err));
  Fd reportRead(report[0]);
  Fd reportWrite(report[1]);
  const int reportFd = reportWrite.get();

  // Between fork and exec only async-signal-safe calls: other threads may
  // hold locks the child would otherwise wait on forever.
  pid_t middle = ::fork();
  if (middle < 0) return Fail(startError(proc.Path, errno));
  if (middle == 0) {
    ::setsid();
    pid_t child = ::fork();
    if (child < 0) {
      int err = errno;
      (void)!::write(reportFd, &err, sizeof err);
      ::_exit(1);
    }
    if (child > 0) ::_exit(0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &dfl, nullptr);
    int null = ::open("/dev/null", O_RDWR);
    if (null >= 0) {
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
    }
    // Keep only the standard streams and the report pipe.
    if (reportFd > 3) ::syscall(SYS_close_range, 3u, static_cast<unsigned>(reportFd - 1), 0u);
    ::syscall(SYS_close_range, static_cast<unsigned>(reportFd + 1), ~0u, 0u);
    ::execve(path, argv, envp);
    int err = errno;
    (void)!::write(reportFd, &err, sizeof err);
    ::_exit(127);
  }

  reportWrite.reset();
  int middleStatus = 0;
  bool reaped = reap(middle, middleStatus);
  int err = 0;
  ssize_t n;
  do {
    n = ::read(reportRead.get(), &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  if (n == static_cast<ssize_t>(sizeof err)) return Fail(startError(proc.Path, err));
  if (reaped && (!WIFEXITED(middleStatus) || WEXITSTATUS(middleStatus) != 0)) {
    return Fail(Str("start ", proc.Path, ": detach failed"));
  }
  return OK();
}

}  // namespace tolvo::platform
