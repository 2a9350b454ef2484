// Test helpers for the Windows implementation, beside the shared ones of
// testing/scratch_dir.h: wide environment variables set for one test, the
// helper program, and a look at whether a process has ended.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "platform/plain_file.h"
#include "platform/text_path.h"
#include "testing/scratch_dir.h"

namespace tolvo::testing {

// WideEnvVar sets (or, with nullopt, removes) a variable until it goes out
// of scope, in the C runtime's copy and the process environment alike; unlike
// EnvVar it can also set a variable to the empty text.
class WideEnvVar {
 public:
  WideEnvVar(std::wstring name, std::optional<std::wstring> value) : name_(std::move(name)) {
    if (const wchar_t* old = ::_wgetenv(name_.c_str())) old_ = old;
    apply(value);
  }
  ~WideEnvVar() { apply(old_); }
  WideEnvVar(const WideEnvVar&) = delete;
  WideEnvVar& operator=(const WideEnvVar&) = delete;

 private:
  void apply(const std::optional<std::wstring>& v) {
    // "NAME=" removes the variable from both copies.
    std::wstring entry = name_ + L"=" + v.value_or(L"");
    ::_wputenv(entry.c_str());
    if (v && v->empty()) ::SetEnvironmentVariableW(name_.c_str(), L"");
  }
  std::wstring name_;
  std::optional<std::wstring> old_;
};

// The helper program built beside the test executable.
inline std::string ChildPath() {
  auto self = platform::ExecutablePath();
  if (!self) return "";
  return (self->parent_path() / "platform_test_child.exe").string();
}

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for a file another process writes, complete once it ends in "\n".
inline std::string WaitForLine(const std::filesystem::path& p, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string s = ReadAll(p);
    if (!s.empty() && s.back() == '\n') return s;
    if (std::chrono::steady_clock::now() > until) return s;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// RemoveTree removes a folder that may lie deeper than MAX_PATH, where
// std::filesystem::remove_all cannot reach.
inline void RemoveTree(const std::filesystem::path& p) {
  WIN32_FIND_DATAW d;
  HANDLE h = ::FindFirstFileW(platform::Win32Path(p / L"*").c_str(), &d);
  if (h != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = d.cFileName;
      if (name == L"." || name == L"..") continue;
      if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(p / name);
      } else {
        ::DeleteFileW(platform::Win32Path(p / name).c_str());
      }
    } while (::FindNextFileW(h, &d));
    ::FindClose(h);
  }
  ::RemoveDirectoryW(platform::Win32Path(p).c_str());
}

// UnderWine: the tests run under Wine in CI, where a few Windows services
// (DPAPI's blob format, symbolic links) are Wine's own.
inline bool UnderWine() {
  HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// GoneWithin reports whether the process has ended within the limit.
inline bool GoneWithin(DWORD pid, std::chrono::milliseconds limit) {
  HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (h == nullptr) return true;  // no such process any more
  DWORD r = ::WaitForSingleObject(h, static_cast<DWORD>(limit.count()));
  ::CloseHandle(h);
  return r == WAIT_OBJECT_0;
}

}  // namespace tolvo::testing
