#include "platform/secret_input.h"

#include <windows.h>

#include "platform/windows/win_error.h"

namespace tolvo::platform {
namespace {

// Echo comes back on every way out, a failed read included.
class EchoOff {
 public:
  explicit EchoOff(HANDLE in) : in_(in) {
    if (::GetConsoleMode(in_, &saved_)) {
      active_ =
          ::SetConsoleMode(in_, (saved_ & ~DWORD{ENABLE_ECHO_INPUT}) | ENABLE_LINE_INPUT) != 0;
    }
  }
  ~EchoOff() {
    if (active_) {
      ::SetConsoleMode(in_, saved_);
      // The typed line ending was not echoed either.
      DWORD n = 0;
      ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "\r\n", 2, &n, nullptr);
    }
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool console() const { return active_; }

 private:
  HANDLE in_;
  DWORD saved_ = 0;
  bool active_ = false;
};

}  // namespace

Result<std::string> ReadSecretLine() {
  HANDLE in = ::GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return Fail("no password on standard input");
  EchoOff quiet(in);
  std::string line;
  bool any = false;
  if (quiet.console()) {
    // A console hands out UTF-16; read it as such so any character survives.
    std::wstring wide;
    for (;;) {
      wchar_t c;
      DWORD n = 0;
      if (!::ReadConsoleW(in, &c, 1, &n, nullptr)) {
        return Fail("could not read password from standard input");
      }
      if (n == 0) break;
      any = true;
      if (c == L'\n') break;
      wide += c;
    }
    line = windows::narrow(wide);
    ::SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
  } else {
    // Byte by byte: nothing after the line is consumed.
    for (;;) {
      char c;
      DWORD n = 0;
      if (!::ReadFile(in, &c, 1, &n, nullptr)) {
        if (::GetLastError() == ERROR_BROKEN_PIPE) break;
        return Fail("could not read password from standard input");
      }
      if (n == 0) break;
      any = true;
      if (c == '\n') break;
      line += c;
    }
  }
  if (!any) return Fail("no password on standard input");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

// Windows has no SIGPIPE: a write to a closed connection already fails.
void IgnoreBrokenPipe() {}

}  // namespace tolvo::platform
