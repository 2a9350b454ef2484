#include "platform/file.h"

#include <windows.h>

#include <algorithm>

#include "base/strings.h"
#include "platform/text_path.h"
#include "platform/windows/win_error.h"

namespace tolvo::platform {

using windows::hasNul;
using windows::invalidPath;
using windows::winError;

namespace {

HANDLE toHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Readers let others delete and rename: a replace of the file by
// ReplaceDurably must never fail because someone is reading the old one.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// One ReadFile or WriteFile moves at most this much.
constexpr DWORD kMaxIO = DWORD{1} << 30;

bool isDirectory(const std::filesystem::path& p, bool& exists) {
  DWORD attrs = ::GetFileAttributesW(Win32Path(p).c_str());
  exists = attrs != INVALID_FILE_ATTRIBUTES;
  return exists && (attrs & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

Status MakeOwnerDirs(const std::filesystem::path& folder) {
  // New folders inherit the parent's access list; below the user's profile
  // (LOCALAPPDATA) that already admits the user and the system only.
  if (hasNul(folder)) return Fail(invalidPath("mkdir", folder));
  if (folder.empty()) return OK();
  std::filesystem::path prefix;
  for (const auto& part : folder) {
    prefix /= part;
    if (prefix == prefix.root_path() || prefix == prefix.root_name()) continue;
    bool exists = false;
    if (isDirectory(prefix, exists)) continue;
    if (exists) return Fail(winError("mkdir", prefix, ERROR_DIRECTORY));
    if (::CreateDirectoryW(Win32Path(prefix).c_str(), nullptr)) continue;
    DWORD err = ::GetLastError();
    // Another process may have made it between the two calls.
    if (err == ERROR_ALREADY_EXISTS && isDirectory(prefix, exists)) continue;
    return Fail(winError("mkdir", prefix, err));
  }
  return OK();
}

NewFile::NewFile(NewFile&& other) noexcept : path_(std::move(other.path_)), handle_(other.handle_) {
  other.handle_ = kClosed;
}

NewFile& NewFile::operator=(NewFile&& other) noexcept {
  if (this != &other) {
    if (isOpen()) ::CloseHandle(toHandle(handle_));
    path_ = std::move(other.path_);
    handle_ = other.handle_;
    other.handle_ = kClosed;
  }
  return *this;
}

NewFile::~NewFile() {
  if (isOpen()) ::CloseHandle(toHandle(handle_));
}

Result<NewFile> NewFile::CreateExclusive(const std::filesystem::path& path) {
  if (hasNul(path)) return Fail(invalidPath("open", path));
  // CREATE_NEW fails on anything already there, a link included. The handle
  // is not inheritable, so no child process keeps the file open.
  HANDLE h =
      ::CreateFileW(Win32Path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD err = ::GetLastError();
    if (err == ERROR_FILE_EXISTS || err == ERROR_ALREADY_EXISTS) {
      return Fail(Error(winError("open", path, err).message(), &kExist));
    }
    return Fail(winError("open", path, err));
  }
  return NewFile(path, reinterpret_cast<intptr_t>(h));
}

Status NewFile::WriteAll(std::string_view bytes) {
  if (!isOpen()) return Fail(winError("write", path_, ERROR_INVALID_HANDLE));
  while (!bytes.empty()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), kMaxIO));
    DWORD n = 0;
    if (!::WriteFile(toHandle(handle_), bytes.data(), chunk, &n, nullptr)) {
      return Fail(winError("write", path_, ::GetLastError()));
    }
    if (n == 0) return Fail(winError("write", path_, ERROR_HANDLE_DISK_FULL));
    bytes.remove_prefix(n);
  }
  return OK();
}

Status NewFile::Sync() {
  if (!isOpen()) return Fail(winError("sync", path_, ERROR_INVALID_HANDLE));
  if (!::FlushFileBuffers(toHandle(handle_))) {
    return Fail(winError("sync", path_, ::GetLastError()));
  }
  return OK();
}

Status NewFile::Close() {
  if (!isOpen()) return Fail(winError("close", path_, ERROR_INVALID_HANDLE));
  BOOL ok = ::CloseHandle(toHandle(handle_));
  DWORD err = ok ? 0 : ::GetLastError();
  handle_ = kClosed;
  if (!ok) return Fail(winError("close", path_, err));
  return OK();
}

Status RemoveFile(const std::filesystem::path& path) {
  if (hasNul(path)) return Fail(invalidPath("remove", path));
  if (!::DeleteFileW(Win32Path(path).c_str()))
    return Fail(winError("remove", path, ::GetLastError()));
  return OK();
}

Status ReplaceDurably(const std::filesystem::path& from, const std::filesystem::path& to) {
  auto failed = [&](DWORD err) {
    return Error(Str("rename ", windows::pathText(from), " ", windows::pathText(to), ": ",
                     windows::errorText(err)),
                 windows::isNotFound(err) ? &kNotExist : nullptr);
  };
  if (hasNul(from) || hasNul(to)) return Fail(failed(ERROR_INVALID_PARAMETER));
  // Flags 9: replace an existing target in one step, and do not return
  // before the move is on disk.
  if (!::MoveFileExW(Win32Path(from).c_str(), Win32Path(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return Fail(failed(::GetLastError()));
  }
  return OK();
}

// A write-through move and folder creation are durable by themselves here.
Status SyncFolder(const std::filesystem::path&) { return OK(); }

}  // namespace tolvo::platform
