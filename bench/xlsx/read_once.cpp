// xlsx_read_once FILE: reads one workbook with the reader and nothing else
// (no JSON), so its time and peak memory can be told apart from tolvoctl's.
//
// xlsx_read_once json FILE [RUNS]: reads the workbook once, untimed, then
// writes tolvoctl read-workbook's JSON of those rows from memory to standard
// output RUNS times (default 7) with the same writer, and prints the median
// seconds of one write on standard error: the cost of the JSON alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "tools/sheets_json.h"
#include "xlsx/xlsx.h"

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  const bool json = argc >= 3 && std::strcmp(argv[1], "json") == 0;
  if (!(argc == 2 || (json && argc <= 4))) {
    std::fprintf(stderr, "usage: xlsx_read_once FILE | xlsx_read_once json FILE [RUNS]\n");
    return 2;
  }
  auto sheets = tolvo::xlsx::Read(slurp(argv[json ? 2 : 1]));
  if (!sheets.has_value()) {
    std::fprintf(stderr, "%s\n", sheets.error().message().c_str());
    return 1;
  }
  if (!json) {
    size_t rows = 0;
    for (const auto& sheet : sheets.value()) rows += sheet.Rows.size();
    std::printf("%zu rows\n", rows);
    return 0;
  }
  const int runs = argc == 4 ? std::max(1, std::atoi(argv[3])) : 7;
  std::vector<double> seconds;
  size_t bytes = 0;
  for (int i = 0; i < runs; ++i) {
    bytes = 0;
    const auto t0 = std::chrono::steady_clock::now();
    // The same sink as tolvoctl's: each piece written and flushed.
    const bool ok = tolvo::tools::WriteSheetsJSON(sheets.value(), [&bytes](std::string_view s) {
      bytes += s.size();
      return std::fwrite(s.data(), 1, s.size(), stdout) == s.size() && std::fflush(stdout) == 0;
    });
    const auto t1 = std::chrono::steady_clock::now();
    if (!ok) return 1;
    seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(seconds.begin(), seconds.end());
  std::fprintf(stderr, "json %.6f s median of %d, %zu bytes\n", seconds[seconds.size() / 2], runs,
               bytes);
  return 0;
}
