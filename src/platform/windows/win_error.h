// Errors of Win32 calls, worded like "open <path>: no such file or directory",
// and the UTF-8 / UTF-16 conversions every Win32 call needs. Private to the
// Windows implementation.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tolvo::platform::windows {

// errorText is the lower-case English description of a Win32 error code,
// without a final full stop. The errors a caller tells apart keep the same
// words as the POSIX build ("no such file or directory", "file exists"), so
// messages read alike on both and never depend on the language of Windows.
std::string errorText(DWORD err);
// winError builds "<op> <path>: <description>", of kind kNotExist for a
// missing file or folder.
Error winError(std::string_view op, const std::filesystem::path& path, DWORD err);
// isNotFound reports the codes that mean the file or a folder above it is missing.
bool isNotFound(DWORD err);

// narrow converts UTF-16 to UTF-8 (unpaired surrogates become U+FFFD).
std::string narrow(std::wstring_view text);
// widen converts UTF-8 to UTF-16; text that is not UTF-8 fails.
Result<std::wstring> widen(std::string_view text);
// pathText is the path as UTF-8, for messages.
std::string pathText(const std::filesystem::path& path);

// hasNul reports a path the system would silently cut short at a NUL.
bool hasNul(const std::filesystem::path& path);
// invalidPath is the error for such a path.
Error invalidPath(std::string_view op, const std::filesystem::path& path);

// Handle owns a Win32 handle so every way out closes it.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& other) noexcept : h_(other.release()) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  ~Handle() { reset(); }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (valid()) ::CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace tolvo::platform::windows
