// Read over the generated meter-reading workbooks (paths from the
// TOLVO_XLSX_BENCH_FILES environment variable, separated by colons).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "xlsx/xlsx.h"

namespace {

// Binary mode keeps the package bytes unchanged; an unopenable file gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void BM_Read(benchmark::State& state, std::string path) {
  // Loaded once outside the loop, so only Read is timed.
  const std::string bytes = slurp(path);
  for (auto _ : state) {
    auto sheets = tolvo::xlsx::Read(bytes);
    if (!sheets.has_value()) {
      state.SkipWithError(sheets.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(sheets);
  }
  // Counts the size of the packed workbook, not of the XML inside it, so the throughput is per
  // byte of file. It is set after the loop, when the iteration count is final.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  const char* files = std::getenv("TOLVO_XLSX_BENCH_FILES");
  std::string list = files ? files : "";
  size_t pos = 0;
  while (pos < list.size()) {
    size_t colon = list.find(':', pos);
    if (colon == std::string::npos) colon = list.size();
    std::string path = list.substr(pos, colon - pos);
    // Skips empty pieces, such as those from a doubled or leading colon.
    if (!path.empty()) benchmark::RegisterBenchmark(("Read/" + path).c_str(), BM_Read, path);
    pos = colon + 1;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
