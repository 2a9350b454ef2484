#include "platform/plain_file.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/text_path.h"
#include "platform/windows/win_error.h"

namespace tolvo::platform {

using windows::hasNul;
using windows::invalidPath;
using windows::winError;

namespace {

HANDLE toHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

int64_t sizeOf(DWORD high, DWORD low) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// A plain file is a disk file that is neither a folder nor a reparse point
// (a symbolic link, a junction, a cloud placeholder, ...).
constexpr DWORD kNotPlain =
    FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;

}  // namespace

Result<FileLook> LookNoFollow(const std::filesystem::path& path) {
  if (hasNul(path)) return Fail(invalidPath("lstat", path));
  // Wildcards would make the directory search below a pattern; they are not
  // valid in Windows file names anyway.
  if (path.native().find_first_of(L"*?") != std::wstring::npos) {
    return Fail(invalidPath("lstat", path));
  }
  // GetFileAttributesExW describes a final link itself, not its target.
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Win32Path(path).c_str(), GetFileExInfoStandard, &data)) {
    return Fail(winError("lstat", path, ::GetLastError()));
  }
  FileLook look;
  look.Regular = (data.dwFileAttributes & kNotPlain) == 0;
  look.Size = sizeOf(data.nFileSizeHigh, data.nFileSizeLow);
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    // Which kind of reparse point: only the search record carries the tag.
    WIN32_FIND_DATAW find{};
    HANDLE h = ::FindFirstFileW(Win32Path(path).c_str(), &find);
    if (h != INVALID_HANDLE_VALUE) {
      ::FindClose(h);
      look.Link = find.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
                  find.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT;
    } else {
      look.Link = true;  // cannot tell: treat it as the link it most likely is
    }
    look.Size = 0;
  }
  return look;
}

InputFile::InputFile(InputFile&& other) noexcept
    : path_(std::move(other.path_)), handle_(other.handle_), consumed_(other.consumed_) {
  other.handle_ = kClosed;
}

InputFile& InputFile::operator=(InputFile&& other) noexcept {
  if (this != &other) {
    if (handle_ != kClosed) ::CloseHandle(toHandle(handle_));
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    consumed_ = other.consumed_;
    other.handle_ = kClosed;
  }
  return *this;
}

InputFile::~InputFile() {
  if (handle_ != kClosed) ::CloseHandle(toHandle(handle_));
}

Result<InputFile> InputFile::Open(const std::filesystem::path& path) {
  if (hasNul(path)) return Fail(invalidPath("open", path));
  // Opening a pipe or device name does not wait on Windows; Look then tells
  // the caller it is no plain file.
  HANDLE h = ::CreateFileW(Win32Path(path).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Fail(winError("open", path, ::GetLastError()));
  return InputFile(path, reinterpret_cast<intptr_t>(h));
}

Result<FileLook> InputFile::Look() const {
  HANDLE h = toHandle(handle_);
  FileLook look;
  if (::GetFileType(h) != FILE_TYPE_DISK) return look;  // a pipe, a console, a device
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) {
    return Fail(winError("stat", path_, ::GetLastError()));
  }
  look.Regular = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  look.Size = sizeOf(info.nFileSizeHigh, info.nFileSizeLow);
  return look;
}

Result<size_t> InputFile::Read(char* buf, size_t n) {
  DWORD want = static_cast<DWORD>(std::min<size_t>(n, DWORD{1} << 30));
  DWORD got = 0;
  if (!::ReadFile(toHandle(handle_), buf, want, &got, nullptr)) {
    DWORD err = ::GetLastError();
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return size_t{0};
    return Fail(winError("read", path_, err));
  }
  consumed_ += got;
  return static_cast<size_t>(got);
}

Result<std::filesystem::path> ExecutablePath() {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Fail("executable path: " + windows::errorText(::GetLastError()));
    if (n < buf.size()) return std::filesystem::path(std::wstring(buf.data(), n));
    if (buf.size() >= 32768) {
      return Fail("executable path: " + windows::errorText(ERROR_INSUFFICIENT_BUFFER));
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace tolvo::platform
