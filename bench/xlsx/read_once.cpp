// xlsx_read_once FILE: reads one workbook with the reader and nothing else
// (no JSON), so its time and peak memory can be told apart from tolvoctl's.
//
// xlsx_read_once json FILE [RUNS]: reads the workbook once, untimed, then
// writes tolvoctl read-workbook's JSON of those rows from memory to standard
// output RUNS times (default 7) with the same writer, and prints the median
// seconds of one write on standard error: the cost of the JSON alone.
//
// xlsx_read_once rows FILE [RUNS]: reads the workbook once, untimed, then
// builds a deep copy of the very result (the std::vector<Sheet> Read
// returned) RUNS times (default 7), each into memory the process gives back
// to the system first, and prints the median seconds and page faults of one
// build on standard error: the cost of the output type alone.
//
// Why a copy is a fair lower bound of what any reader returning this type
// pays: the copy allocates exactly what the type needs and nothing more (one
// block per sheet list, per row list, per non-empty cell or warning list and
// per text too long to sit inside its std::string; none for an empty list),
// writes every byte of it, and reads its texts from memory instead of
// decoding them. The original stays alive meanwhile, as the reader's
// parts and tables are while it builds its rows; malloc_trim gives the
// freed pages back before each copy so the copy pays the page faults of
// fresh memory, as the reader's rows do. Freeing the copy is not timed.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "tools/sheets_json.h"
#include "xlsx/xlsx.h"

namespace {

std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

long pageFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

template <class T>
T median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// rowsAlone times deep copies of the result; see the head of this file.
int rowsAlone(const std::vector<tolvo::xlsx::Sheet>& sheets, int runs) {
  std::vector<double> seconds;
  std::vector<long> faults;
  size_t rows = 0, cells = 0;
  for (int i = 0; i < runs; ++i) {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    const long f0 = pageFaults();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<tolvo::xlsx::Sheet> copy = sheets;
    const auto t1 = std::chrono::steady_clock::now();
    faults.push_back(pageFaults() - f0);
    seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    rows = cells = 0;
    for (const auto& sheet : copy) {
      rows += sheet.Rows.size();
      for (const auto& row : sheet.Rows) cells += row.Cells.size();
    }
  }
  std::printf("%zu rows, %zu cells\n", rows, cells);
  std::fprintf(stderr, "rows %.6f s %ld faults median of %d\n", median(seconds), median(faults),
               runs);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool json = argc >= 3 && std::strcmp(argv[1], "json") == 0;
  const bool rows = argc >= 3 && std::strcmp(argv[1], "rows") == 0;
  if (!(argc == 2 || ((json || rows) && argc <= 4))) {
    std::fprintf(stderr, "usage: xlsx_read_once FILE | xlsx_read_once json|rows FILE [RUNS]\n");
    return 2;
  }
  auto sheets = tolvo::xlsx::Read(slurp(argv[json || rows ? 2 : 1]));
  if (!sheets.has_value()) {
    std::fprintf(stderr, "%s\n", sheets.error().message().c_str());
    return 1;
  }
  if (!json && !rows) {
    size_t count = 0;
    for (const auto& sheet : sheets.value()) count += sheet.Rows.size();
    std::printf("%zu rows\n", count);
    return 0;
  }
  const int runs = argc == 4 ? std::max(1, std::atoi(argv[3])) : 7;
  if (rows) return rowsAlone(sheets.value(), runs);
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
  std::fprintf(stderr, "json %.6f s median of %d, %zu bytes\n", median(seconds), runs, bytes);
  return 0;
}
