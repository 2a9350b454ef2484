/*
 * Builds zip archives in memory, byte by byte, so that a test can make header fields disagree with
 * the data. BuildZip appends each entry's local header and body to the output while collecting the
 * matching central directory record in a second string. That string goes in after the last entry,
 * followed by the end records, which need its final size and offset. Deflate supplies the
 * compressed bodies.
 */
#include "zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace tolvo::xlsx::testing {
namespace {

void put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xff);
  out += static_cast<char>((v >> 8) & 0xff);
}
// Low half first, which gives little-endian order: 0x04034b50 comes out as the bytes 50 4b 03 04.
void put32(std::string& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}
void put64(std::string& out, uint64_t v) {
  put32(out, static_cast<uint32_t>(v));
  put32(out, static_cast<uint32_t>(v >> 32));
}

}  // namespace

std::string Deflate(const std::string& data) {
  z_stream zs{};
  // Negative window bits ask zlib for a raw stream without its header and checksum, the form zip
  // entries hold.
  if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2");
  }
  // Room for the worst case lets a single deflate call with Z_FINISH complete; the resize below
  // trims the unused tail.
  std::string out(deflateBound(&zs, data.size()), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string BuildZip(const std::vector<ZipEntry>& entries, bool zip64) {
  std::string out, central;
  const uint32_t ff = 0xffffffffu;
  for (const ZipEntry& e : entries) {
    const bool dir = !e.name.empty() && e.name.back() == '/';
    const bool deflated = e.deflate && !dir;
    // An explicit body replaces the data as is, but the size and CRC below still come from e.data
    // unless they are overridden too.
    const std::string body = e.compressed ? *e.compressed : (deflated ? Deflate(e.data) : e.data);
    const uint64_t usize = e.declaredSize ? *e.declaredSize : e.data.size();
    const uint32_t crc =
        e.crc ? *e.crc
              : static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.data.data()),
                                            static_cast<uInt>(e.data.size())));
    const uint16_t method = e.method ? *e.method : (deflated ? 8 : 0);
    // Taken before the local header is written, because the central record must point at that
    // header's first byte.
    const uint64_t offset = out.size();

    std::string localExtra;
    if (zip64) {
      put16(localExtra, 0x0001);
      // Two 8-byte sizes, uncompressed first, although the header fields below put the compressed
      // size first.
      put16(localExtra, 16);
      put64(localExtra, usize);
      put64(localExtra, body.size());
    }
    put32(out, 0x04034b50);
    put16(out, zip64 ? 45 : 20);
    put16(out, e.flags);
    put16(out, method);
    put16(out, 0);     // time
    // Month 1 shifted left by 5 plus day 1 makes 0x21; the year field counts from 1980 and is 0.
    put16(out, 0x21);  // date: 1980-01-01
    put32(out, crc);
    put32(out, zip64 ? ff : static_cast<uint32_t>(body.size()));
    put32(out, zip64 ? ff : static_cast<uint32_t>(usize));
    put16(out, static_cast<uint32_t>(e.name.size()));
    put16(out, static_cast<uint32_t>(localExtra.size()));
    out += e.name;
    out += localExtra;
    out += body;

    std::string centralExtra;
    if (zip64) {
      put16(centralExtra, 0x0001);
      // Three 8-byte values: the two sizes plus the offset, which the local header doesn't carry.
      put16(centralExtra, 24);
      put64(centralExtra, usize);
      put64(centralExtra, body.size());
      put64(centralExtra, offset);
    }
    put32(central, 0x02014b50);
    put16(central, 0x0314);  // made by: unix, 2.0
    put16(central, zip64 ? 45 : 20);
    put16(central, e.flags);
    put16(central, method);
    put16(central, 0);
    put16(central, 0x21);
    put32(central, crc);
    put32(central, zip64 ? ff : static_cast<uint32_t>(body.size()));
    put32(central, zip64 ? ff : static_cast<uint32_t>(usize));
    put16(central, static_cast<uint32_t>(e.name.size()));
    put16(central, static_cast<uint32_t>(centralExtra.size()));
    put16(central, 0);  // comment
    put16(central, 0);  // disk
    put16(central, 0);  // internal attributes
    // The upper half is a Unix mode, 040755 for a directory or 0100644 for a file; the low 0x10 is
    // the DOS directory bit.
    put32(central, dir ? 0x41ed0010u : 0x81a40000u);
    put32(central, zip64 ? ff : static_cast<uint32_t>(offset));
    central += e.name;
    central += centralExtra;
  }
  const uint64_t cdOffset = out.size();
  out += central;
  const uint64_t n = entries.size();
  if (zip64) {
    const uint64_t eocd64 = out.size();
    put32(out, 0x06064b50);
    // Bytes that follow this size field: 2 + 2 + 4 + 4 + 4 * 8 = 44.
    put64(out, 44);
    put16(out, 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    put64(out, n);
    put64(out, n);
    put64(out, central.size());
    put64(out, cdOffset);
    put32(out, 0x07064b50);  // locator
    put32(out, 0);
    put64(out, eocd64);
    put32(out, 1);
  }
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  // With zip64, 0xffff sends the reader to the 64-bit count in the record above.
  put16(out, zip64 || n > 0xfffe ? 0xffff : static_cast<uint32_t>(n));
  put16(out, zip64 || n > 0xfffe ? 0xffff : static_cast<uint32_t>(n));
  put32(out, zip64 ? ff : static_cast<uint32_t>(central.size()));
  put32(out, zip64 ? ff : static_cast<uint32_t>(cdOffset));
  put16(out, 0);
  return out;
}

}  // namespace tolvo::xlsx::testing
