// The floor for reading a workbook: inflate every XML part (zlib, through
// libzip) and parse it with expat with no handlers at all.
#include <expat.h>
#include <zip.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (z == nullptr) return 1;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    zip_stat_index(z, i, 0, &st);
    std::string name = st.name;
    if (name.back() == '/') continue;
    std::string data(st.size, '\0');
    zip_file_t* f = zip_fopen_index(z, i, 0);
    zip_fread(f, data.data(), data.size());
    zip_fclose(f);
    XML_Parser p = XML_ParserCreateNS("UTF-8", '\x01');
    if (XML_Parse(p, data.data(), static_cast<int>(data.size()), XML_TRUE) != XML_STATUS_OK) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), XML_ErrorString(XML_GetErrorCode(p)));
    }
    XML_ParserFree(p);
  }
  zip_discard(z);
  return 0;
}
