// Files and folders: what differs between operating systems.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/result.h"

namespace tolvo::platform {

// The path already exists (CreateExclusive).
inline constexpr ErrorKind kExist{"exists"};
// ReplaceDurably moved the file into place but could not make the move
// durable: the new file is what every reader sees now, yet a power cut may
// still bring the old one back. The error's message and cause are the
// flush's own.
inline constexpr ErrorKind kReplacedNotFlushed{"replaced, not flushed"};
inline bool IsReplacedNotFlushed(const Error& err) { return Is(err, kReplacedNotFlushed); }

// MakeOwnerDirs creates the folder and any missing parents, each new one
// readable, writable and searchable by the owner only (0700). An existing
// folder is left as it is. The parent of every folder it creates is flushed,
// so that a new folder survives a power cut with the files later put in it.
Status MakeOwnerDirs(const std::filesystem::path& folder);

// SyncFolder flushes a folder's own entry list (the names in it) to stable
// storage. Nothing to do on systems whose moves and creations are durable
// by themselves.
Status SyncFolder(const std::filesystem::path& folder);

// NewFile is a file being written: created exclusively, owner-only (0600).
class NewFile {
 public:
  NewFile() = default;
  NewFile(NewFile&& other) noexcept;
  NewFile& operator=(NewFile&& other) noexcept;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  ~NewFile();  // closes, ignoring errors; never deletes

  // CreateExclusive fails if the path exists (an existing file is never reused).
  static Result<NewFile> CreateExclusive(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  bool isOpen() const { return handle_ != kClosed; }
  // WriteAll writes every byte, retrying short writes and interruptions.
  Status WriteAll(std::string_view bytes);
  // Sync flushes the file's content to stable storage.
  Status Sync();
  // Close closes the file; afterwards it is no longer open, whatever the result.
  Status Close();

 private:
  static constexpr intptr_t kClosed = -1;
  NewFile(std::filesystem::path path, intptr_t handle) : path_(std::move(path)), handle_(handle) {}
  std::filesystem::path path_;
  intptr_t handle_ = kClosed;
};

// RemoveFile deletes a file; a missing file is an error of kind kNotExist.
Status RemoveFile(const std::filesystem::path& path);

// ReplaceDurably moves `from` over `to` in one step and does not return before
// the move is on disk (POSIX: rename, then fsync of the folder; the caller has
// already flushed the file). A path holding a NUL character fails with
// "invalid argument". A move that happened but could not be flushed is an
// error of kind kReplacedNotFlushed: callers must treat `to` as replaced.
// (Windows' write-through move reports only success or failure.)
Status ReplaceDurably(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tolvo::platform
