// The opened container: every stored entry's bytes, read under the package
// limits.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "base/result.h"

typedef struct zip zip_t;

namespace tolvo::xlsx {

inline constexpr int64_t kMaxEntries = 4096;
inline constexpr int64_t kMaxEntryBytes = 33554432;   // 32 MiB declared per entry
inline constexpr int64_t kMaxTotalBytes = 67108864;   // 64 MiB declared, and read
inline constexpr int64_t kRatioFloorBytes = 1048576;  // the ratio rule starts above this
inline constexpr int64_t kMaxRatio = 200;

struct Package {
  // Entry name exactly as stored (case kept) -> its uncompressed bytes.
  // Directory entries are not stored. Lookups are exact.
  std::map<std::string, std::string> parts;

  const std::string* find(const std::string& name) const {
    auto it = parts.find(name);
    return it == parts.end() ? nullptr : &it->second;
  }
  // release frees a part's bytes once nothing reads them again; the entry
  // stays, with no bytes.
  void release(const std::string& name) {
    if (auto it = parts.find(name); it != parts.end()) std::string().swap(it->second);
  }
};

// loadPackage checks every entry (path, encryption, duplicates, macros,
// external links, declared sizes and ratio) before it inflates anything, then
// reads each entry through a bound of its declared size plus one byte.
// `bytes` is the archive itself, for the entry names exactly as stored.
Result<Package> loadPackage(zip_t* archive, std::string_view bytes);

}  // namespace tolvo::xlsx
