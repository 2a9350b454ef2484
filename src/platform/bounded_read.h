// The one way the program reads a whole file: bounded before anything is
// allocated. The size is taken from the open handle and checked against the
// caller's limit first; then at most limit + 1 bytes are read, so a file that
// grows meanwhile, or a device that never ends, is still caught. Being over
// the limit is an outcome of its own, not an error: each caller says in its
// own words what a file that is too large means.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "platform/plain_file.h"

namespace tolvo::platform {

struct BoundedRead {
  bool OverLimit = false;  // more than the limit is there; Bytes is then empty
  std::string Bytes;       // everything that was there, when within the limit
};

// ReadBounded opens the file and reads all of it. Open and read failures are
// returned as they are (a missing file is of kind kNotExist); running out of
// memory is an error too, never an exception.
Result<BoundedRead> ReadBounded(const std::filesystem::path& path, size_t limit);

// ReadBounded reads what is left of an open file (after what was already read
// from it) within the limit.
Result<BoundedRead> ReadBounded(InputFile& file, size_t limit);

}  // namespace tolvo::platform
