#include "platform/bounded_read.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <new>

#include "base/strings.h"

namespace tolvo::platform {
namespace {

constexpr size_t kStep = 64 * 1024;

Error outOfMemory(const std::filesystem::path& path) {
  std::u8string name = path.u8string();
  return Error(Str("read ",
                   std::string_view(reinterpret_cast<const char*>(name.data()), name.size()),
                   ": cannot allocate memory"));
}

Result<BoundedRead> readRest(InputFile& file, size_t limit) {
  auto look = file.Look();
  if (!look) return Fail(look.error());
  BoundedRead out;
  // A size the handle reports is believed only as far as the limit: past it
  // nothing is allocated. Pipes and devices report none and are read in steps.
  const int64_t left = look->Regular ? look->Size - file.Consumed() : 0;
  if (left > 0 && static_cast<uint64_t>(left) > limit) {
    out.OverLimit = true;
    return out;
  }
  // One byte past the limit is the most ever read: enough to see a file that
  // grew after the look.
  const size_t bound = limit < std::numeric_limits<size_t>::max() ? limit + 1 : limit;
  std::string& bytes = out.Bytes;
  // Not cleared first: the reads write every byte that is kept.
  ResizeForOverwrite(bytes, std::min(bound, static_cast<size_t>(std::max<int64_t>(left, 0)) + 1));
  size_t have = 0;
  for (;;) {
    if (have == bytes.size()) {
      if (have >= bound) break;
      ResizeForOverwrite(bytes, std::min(bound, std::max(have * 2, have + kStep)));
    }
    auto n = file.Read(bytes.data() + have, bytes.size() - have);
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    have += *n;
  }
  if (have > limit) {
    out.OverLimit = true;
    std::string().swap(bytes);
    return out;
  }
  bytes.resize(have);
  return out;
}

}  // namespace

Result<BoundedRead> ReadBounded(InputFile& file, size_t limit) {
  try {
    return readRest(file, limit);
  } catch (const std::bad_alloc&) {
    return Fail(outOfMemory(file.Path()));
  } catch (const std::exception& e) {
    return Fail(Error(e.what()));
  }
}

Result<BoundedRead> ReadBounded(const std::filesystem::path& path, size_t limit) {
  auto file = InputFile::Open(path);
  if (!file) return Fail(file.error());
  return ReadBounded(*file, limit);
}

}  // namespace tolvo::platform
