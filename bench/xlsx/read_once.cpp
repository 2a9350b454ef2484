// Reads one workbook with the reader and nothing else (no JSON), so its time
// and peak memory can be told apart from tolvoctl's output.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "xlsx/xlsx.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  auto sheets = tolvo::xlsx::Read(s.str());
  if (!sheets.has_value()) {
    std::fprintf(stderr, "%s\n", sheets.error().message().c_str());
    return 1;
  }
  size_t rows = 0;
  for (const auto& sheet : sheets.value()) rows += sheet.Rows.size();
  std::printf("%zu rows\n", rows);
  return 0;
}
