// Making the flush of one folder fail, for the tests of what callers do when
// a move is in place but its folder flush failed. This header defines the
// test program's own fsync (found before the C library's by the dynamic
// linker): include it in exactly one source file of a test program, on Linux
// only.
#pragma once

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

namespace tolvo::testing {

// FolderFlushFault says which flush of which folder fails. A test program may
// keep this one piece of process-wide state: the call it stands in for has no
// other way in.
struct FolderFlushFault {
  std::filesystem::path folder;  // only flushes of this folder count
  int failAt = 0;                // the flush to fail, counted from 1
  int seen = 0;                  // flushes of the folder so far

  static FolderFlushFault& get() {
    static FolderFlushFault f;
    return f;
  }
  // Arm fails the nth flush of the folder from now on.
  static void Arm(const std::filesystem::path& folder, int nth) {
    get() = FolderFlushFault{std::filesystem::weakly_canonical(folder), nth, 0};
  }
  static void Disarm() { get() = FolderFlushFault{}; }
};

inline std::filesystem::path DescriptorPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  ssize_t n = ::readlink(link, target, sizeof target - 1);
  return n > 0 ? std::filesystem::path(std::string(target, static_cast<size_t>(n)))
               : std::filesystem::path();
}

}  // namespace tolvo::testing

extern "C" int fsync(int fd) {
  static auto next = reinterpret_cast<int (*)(int)>(::dlsym(RTLD_NEXT, "fsync"));
  auto& f = tolvo::testing::FolderFlushFault::get();
  if (!f.folder.empty() && tolvo::testing::DescriptorPath(fd) == f.folder && ++f.seen == f.failAt) {
    errno = EIO;
    return -1;
  }
  return next(fd);
}
