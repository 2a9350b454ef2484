// Hand-built zip archives for tests: entries with chosen names, flags,
// methods, declared sizes and checksums, including flaws a normal writer
// would never produce.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvo::xlsx::testing {

struct ZipEntry {
  std::string name;
  std::string data;  // the uncompressed content
  bool deflate = true;
  uint16_t flags = 0;                     // general-purpose flags; bit 0 marks encryption
  std::optional<uint16_t> method;         // compression method written (default 8 or 0)
  std::optional<uint64_t> declaredSize;   // uncompressed size written in the headers
  std::optional<std::string> compressed;  // the bytes written as the entry's data
  std::optional<uint32_t> crc;            // CRC-32 written in the headers
};

// BuildZip writes local headers, data, the central directory and its end
// record. With zip64, every size and offset goes through ZIP64 extra fields
// and the ZIP64 end records.
std::string BuildZip(const std::vector<ZipEntry>& entries, bool zip64 = false);

// Deflate returns the raw deflate stream of data.
std::string Deflate(const std::string& data);

}  // namespace tolvo::xlsx::testing
