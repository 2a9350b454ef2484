#include "platform/standard_streams.h"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <string>

#include "platform/text_path.h"
#include "platform/windows/win_error.h"

namespace tolvo::platform {
namespace {

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return h != nullptr && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode) != 0;
}

// completeUTF8 is how much of the text ends on a whole UTF-8 sequence, so a
// character split across two flushes reaches the console whole.
size_t completeUTF8(std::string_view text) {
  size_t end = text.size();
  size_t back = 0;
  while (back < 3 && back < end &&
         (static_cast<unsigned char>(text[end - 1 - back]) & 0xC0) == 0x80) {
    ++back;
  }
  if (back == end) return end;
  unsigned char lead = static_cast<unsigned char>(text[end - 1 - back]);
  size_t want = lead < 0x80           ? 1
                : (lead >> 5) == 0x6  ? 2
                : (lead >> 4) == 0xE  ? 3
                : (lead >> 3) == 0x1E ? 4
                                      : 1;
  return back + 1 < want ? end - 1 - back : end;
}

// writeAll writes bytes to a file or pipe, or text to a console.
bool writeAll(HANDLE h, std::string_view text) {
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return false;
  if (isConsole(h)) {
    // Text that is not UTF-8 still reaches the console, with U+FFFD.
    std::wstring wide = PathFromUTF8(text).native();
    std::wstring_view rest = wide;
    while (!rest.empty()) {
      DWORD chunk = static_cast<DWORD>(std::min<size_t>(rest.size(), 8192));
      DWORD n = 0;
      if (!::WriteConsoleW(h, rest.data(), chunk, &n, nullptr) || n == 0) return false;
      rest.remove_prefix(n);
    }
    return true;
  }
  while (!text.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(text.size(), 1 << 20));
    DWORD n = 0;
    if (!::WriteFile(h, text.data(), chunk, &n, nullptr) || n == 0) return false;
    text.remove_prefix(n);
  }
  return true;
}

// streamBuf is the buffer behind std::cout or std::cerr: it collects bytes
// and writes them through writeAll when flushed or full.
class streamBuf : public std::streambuf {
 public:
  explicit streamBuf(DWORD which) : which_(which) { setp(buf_, buf_ + sizeof buf_); }

 protected:
  int_type overflow(int_type c) override {
    if (!drain(false)) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
  }
  int sync() override { return drain(true) ? 0 : -1; }

 private:
  // drain writes what is buffered; a partial UTF-8 sequence at the end stays
  // for the next write unless everything must go.
  bool drain(bool all) {
    std::string_view pending(pbase(), static_cast<size_t>(pptr() - pbase()));
    HANDLE h = ::GetStdHandle(which_);
    size_t n = all || !isConsole(h) ? pending.size() : completeUTF8(pending);
    bool ok = n == 0 || writeAll(h, pending.substr(0, n));
    size_t rest = pending.size() - n;  // at most 3 bytes
    std::memmove(buf_, pbase() + n, rest);
    setp(buf_, buf_ + sizeof buf_);
    pbump(static_cast<int>(rest));
    return ok;
  }

  DWORD which_;
  char buf_[4096];
};

}  // namespace

void UseBinaryStandardStreams() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Made once for the life of the process: the standard streams outlive
  // every other object.
  static streamBuf out(STD_OUTPUT_HANDLE);
  static streamBuf err(STD_ERROR_HANDLE);
  std::cout.flush();
  std::cerr.flush();
  std::cout.rdbuf(&out);
  std::cerr.rdbuf(&err);
}

Result<bool> WriteIfConsole(StandardStream stream, std::string_view text) {
  const bool out = stream == StandardStream::Output;
  HANDLE h = ::GetStdHandle(out ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  if (!isConsole(h)) return false;
  // A caller may split a character across two writes (a streamed document):
  // the incomplete end waits for the next write, like a stream's own buffer.
  static std::mutex mu;
  static std::string pending[2];
  std::lock_guard<std::mutex> lock(mu);
  std::string& rest = pending[out ? 0 : 1];
  rest.append(text);
  size_t n = completeUTF8(rest);
  bool ok = n == 0 || writeAll(h, std::string_view(rest).substr(0, n));
  rest.erase(0, n);
  if (!ok) return Fail("write console: " + windows::errorText(::GetLastError()));
  return true;
}

Status WriteStandardError(std::string_view text) {
  if (!writeAll(::GetStdHandle(STD_ERROR_HANDLE), text)) {
    return Fail("write standard error: " + windows::errorText(::GetLastError()));
  }
  return OK();
}

}  // namespace tolvo::platform
