// Looking at a path without following a final symbolic link, and reading an
// opened file whose type is checked again after opening, so that a file
// swapped for a link or a device between the look and the open is noticed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "base/result.h"

namespace tolvo::platform {

struct FileLook {
  bool Regular = false;  // a plain file (not a link, folder, device, pipe, ...)
  bool Link = false;     // a symbolic link (its target is not looked at)
  int64_t Size = 0;
};

// LookNoFollow describes the path itself; a missing path is an error of kind
// kNotExist ("lstat <path>: no such file or directory").
Result<FileLook> LookNoFollow(const std::filesystem::path& path);

// InputFile is a file opened for reading; it is closed on destruction.
// Opening never blocks, even on a pipe or a device.
class InputFile {
 public:
  InputFile() = default;
  InputFile(InputFile&& other) noexcept;
  InputFile& operator=(InputFile&& other) noexcept;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  static Result<InputFile> Open(const std::filesystem::path& path);

  // Look describes the opened file.
  Result<FileLook> Look() const;
  // Read reads up to `n` bytes into `buf`; 0 means the end of the file.
  Result<size_t> Read(char* buf, size_t n);
  // Consumed counts the bytes Read has delivered so far.
  int64_t Consumed() const { return consumed_; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  static constexpr intptr_t kClosed = -1;
  InputFile(std::filesystem::path path, intptr_t handle)
      : path_(std::move(path)), handle_(handle) {}
  std::filesystem::path path_;
  intptr_t handle_ = kClosed;
  int64_t consumed_ = 0;
};

// ExecutablePath is the absolute path of the running program's image.
Result<std::filesystem::path> ExecutablePath();

}  // namespace tolvo::platform
