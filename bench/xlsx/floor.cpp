// The floors for reading a workbook, as whole processes like tolvoctl:
//
//   xlsx_floor scan FILE   inflate every stored part (zlib, one inflate call
//                          into a buffer of the declared size), CRC-32 it and
//                          count its '<' bytes: the physical cost any reader
//                          of the same package pays before it looks at XML.
//   xlsx_floor expat FILE  inflate every part through libzip and parse it
//                          with expat with no handlers at all.
//
// Both print what they found (parts, bytes, the tag count or the CRCs), so
// the work cannot be optimised away and a wrong package is seen at once.
#include <expat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// inflateWhole inflates one raw deflate stream in a single call into `out`,
// which already has the declared size.
bool inflateWhole(std::string_view packed, std::string& out) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  return rc == Z_STREAM_END && z.avail_out == 0;
}

int scan(zip_t* z) {
  uint64_t parts = 0, bytes = 0, tags = 0;
  std::string packed, data;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, i, 0, &st) != 0) return 1;
    if (std::string_view(st.name).ends_with("/")) continue;
    packed.resize(st.comp_size);
    zip_file_t* f = zip_fopen_index(z, i, ZIP_FL_COMPRESSED);
    if (f == nullptr) return 1;
    const zip_int64_t got = zip_fread(f, packed.data(), packed.size());
    zip_fclose(f);
    if (got != static_cast<zip_int64_t>(packed.size())) return 1;
    data.resize(st.size);  // reused: only growth is zero-filled
    if (st.comp_method == ZIP_CM_STORE) {
      data = packed;
    } else if (!inflateWhole(packed, data)) {
      std::fprintf(stderr, "%s: inflate failed\n", st.name);
      return 1;
    }
    const uLong crc = crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size());
    if (crc != st.crc) {
      std::fprintf(stderr, "%s: CRC mismatch\n", st.name);
      return 1;
    }
    for (const char *p = data.data(), *end = p + data.size();
         (p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)))); ++p) {
      ++tags;
    }
    ++parts;
    bytes += data.size();
  }
  std::printf("%llu parts, %llu bytes, %llu tags\n", static_cast<unsigned long long>(parts),
              static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(tags));
  return 0;
}

int expat(zip_t* z) {
  uint64_t parts = 0, bytes = 0;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    if (zip_stat_index(z, i, 0, &st) != 0) return 1;
    if (std::string_view(st.name).ends_with("/")) continue;
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    if (f == nullptr) return 1;
    const zip_int64_t got = zip_fread(f, data.data(), data.size());
    zip_fclose(f);
    if (got != static_cast<zip_int64_t>(data.size())) return 1;
    XML_Parser p = XML_ParserCreateNS("UTF-8", '\x01');
    if (XML_Parse(p, data.data(), static_cast<int>(data.size()), XML_TRUE) != XML_STATUS_OK) {
      std::fprintf(stderr, "%s: %s\n", st.name, XML_ErrorString(XML_GetErrorCode(p)));
      XML_ParserFree(p);
      return 1;
    }
    XML_ParserFree(p);
    ++parts;
    bytes += data.size();
  }
  std::printf("%llu parts, %llu bytes\n", static_cast<unsigned long long>(parts),
              static_cast<unsigned long long>(bytes));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[1], "scan") != 0 && std::strcmp(argv[1], "expat") != 0)) {
    std::fprintf(stderr, "usage: xlsx_floor scan|expat FILE\n");
    return 2;
  }
  const std::string bytes = slurp(argv[2]);
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* z = src ? zip_open_from_source(src, ZIP_RDONLY, &err) : nullptr;
  if (z == nullptr) {
    std::fprintf(stderr, "not a zip archive\n");
    return 1;
  }
  const int rc = std::strcmp(argv[1], "scan") == 0 ? scan(z) : expat(z);
  zip_discard(z);
  return rc;
}
