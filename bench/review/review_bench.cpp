// Review build cost against the reader alone, on the same 20,000-row
// workbook, and Load + Build of a saved book with 200 changes.
//
//   review_bench --benchmark_filter=.
// The review target: BM_Build20k at most 1.3 times BM_Read20k.
//
// With TOLVO_XLSX_BENCH_FILES (paths separated by colons, as for the reader's
// own benchmark) it also times Read/<file> and Build/<file> side by side on
// those workbooks; run-review does that on the reader's generated ones.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "review/book.h"
#include "review/saved_book.h"
#include "xlsx/xlsx.h"

namespace {

namespace fs = std::filesystem;
using namespace tolvo;

// Left-pads with zeros and never cuts: pad(2, 8) gives "00000002" and pad(20000, 6) gives
// "020000". The sizes are compared before subtracting because the subtraction is unsigned and
// would wrap for a number longer than the width.
std::string pad(int v, int width) {
  std::string s = std::to_string(v);
  return std::string(s.size() < size_t(width) ? width - s.size() : 0, '0') + s;
}

// workbook20k: one sheet of 20,000 rows (a header and 19,999 readings), text
// in shared strings and readings as numbers, deflated like an office suite
// writes it.
std::string workbook20k() {
  // The order matters, since cells refer to these strings by index: 0 to 6 are the header texts,
  // and the rows below write 7 ("2026-11"), 8 ("REGULAR") and 9 ("21") as literals. Inserting a
  // string here means renumbering those.
  std::vector<std::string> strings = {"Account",     "Service", "Meter",   "Period",  "Event",
                                      "New Reading", "Reason",  "2026-11", "REGULAR", "21"};
  std::string sheet =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
      "<row r=\"1\">";
  const char* cols = "ABCDEFG";
  // One counter picks both the column letter and the shared string, so c = 5 writes F1 as "New
  // Reading".
  for (int c = 0; c < 7; ++c) {
    sheet += std::string("<c r=\"") + cols[c] + "1\" t=\"s\"><v>" + std::to_string(c) + "</v></c>";
  }
  sheet += "</row>";
  for (int r = 2; r <= 20000; ++r) {
    std::string n = std::to_string(r);
    // Taken before the two pushes, so base is the index of this row's account and base + 1 that of
    // its meter: 10 and 11 for row 2, 12 and 13 for row 3. Both texts are new in each row, so the
    // string table grows to 40,008 entries.
    int base = static_cast<int>(strings.size());
    strings.push_back(pad(r, 8));
    strings.push_back("MTR" + pad(r, 6));
    sheet += "<row r=\"" + n + "\">";
    sheet += "<c r=\"A" + n + "\" t=\"s\"><v>" + std::to_string(base) + "</v></c>";
    // Without t="s" the value is the number itself and not an index. It cycles through 300 to 396;
    // row 2 gets 302.
    sheet += "<c r=\"B" + n + "\"><v>" + std::to_string(300 + r % 97) + "</v></c>";
    sheet += "<c r=\"C" + n + "\" t=\"s\"><v>" + std::to_string(base + 1) + "</v></c>";
    sheet += "<c r=\"D" + n + "\" t=\"s\"><v>7</v></c>";
    sheet += "<c r=\"E" + n + "\" t=\"s\"><v>8</v></c>";
    sheet += "<c r=\"F" + n + "\"><v>" + std::to_string(5000 + r) + "</v></c>";
    sheet += "<c r=\"G" + n + "\" t=\"s\"><v>9</v></c>";
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  std::string sst =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  // Written in vector order, because a string's position in the table is its index. The texts go
  // in unescaped, which holds only while none contains '<' or '&'.
  for (const std::string& s : strings) sst += "<si><t>" + s + "</t></si>";
  sst += "</sst>";

  // Ends in a slash so that a relationship type can be appended directly; the workbook's xmlns:r
  // needs the same address without it, hence the substr there.
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default "
       "Extension=\"xml\" ContentType=\"application/xml\"/></Types>"},
      {"_rels/.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
       "Id=\"rId1\" Type=\"" +
           rel + "officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
       "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" xmlns:r=\"" +
           rel.substr(0, rel.size() - 1) +
           "\"><sheets><sheet name=\"Readings\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
       "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
       "Id=\"rId1\" Type=\"" +
           rel +
           "worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship "
           "Id=\"rId2\" Type=\"" +
           rel + "sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
      {"xl/sharedStrings.xml", sst},
      {"xl/worksheets/sheet1.xml", sheet},
  };
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, &err);
  // zip_close drops the archive's own reference to the source. This extra one keeps the finished
  // bytes readable afterwards, and zip_source_free below releases it.
  zip_source_keep(mem);
  for (const auto& [name, data] : parts) {
    // The source borrows the data instead of copying it, and libzip reads it only in zip_close, so
    // parts must outlive that call.
    zip_file_add(za, name.c_str(), zip_source_buffer(za, data.data(), data.size(), 0), 0);
  }
  zip_close(za);
  zip_stat_t st;
  // The size of the finished archive is known only once zip_close has written it.
  zip_source_stat(mem, &st);
  std::string bytes(st.size, '\0');
  zip_source_open(mem);
  zip_source_read(mem, bytes.data(), st.size);
  zip_source_close(mem);
  zip_source_free(mem);
  return bytes;
}

// Built on the first call and then shared, so every benchmark of the generated workbook sees
// identical bytes. Callers ask for it before their timed loop, which keeps the generation out of
// the figures.
const std::string& bytes20k() {
  static const std::string bytes = workbook20k();
  return bytes;
}

void BM_Read20k(benchmark::State& state) {
  const std::string& bytes = bytes20k();
  for (auto _ : state) {
    auto sheets = xlsx::Read(bytes);
    if (!sheets) state.SkipWithError(sheets.error().message().c_str());
    benchmark::DoNotOptimize(sheets);
  }
}
BENCHMARK(BM_Read20k)->Unit(benchmark::kMillisecond);

// Open runs once, ahead of the loop, so the time reported is that of Build alone on an already
// opened book.
void BM_Build20k(benchmark::State& state) {
  auto book = review::Open(bytes20k(), "readings.xlsx", "TEST", review::Link{});
  if (!book) {
    state.SkipWithError(book.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto view = book->Build();
    if (!view) state.SkipWithError(view.error().message().c_str());
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_Build20k)->Unit(benchmark::kMillisecond);

// A saved book with 200 edits, in a private folder of its own.
void BM_LoadBuild200Changes(benchmark::State& state) {
  // mkdtemp replaces the X's in place, so it needs a writable string, and root holds the real
  // folder name afterwards.
  std::string root = (fs::temp_directory_path() / "review-bench-XXXXXX").string();
  if (mkdtemp(root.data()) == nullptr) {
    state.SkipWithError("mkdtemp");
    return;
  }
  // Set before the book is opened or saved, so that whatever looks up these variables finds the
  // temporary folder and not the user's own.
  setenv("HOME", root.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (fs::path(root) / "config").c_str(), 1);
  auto book = review::Open(bytes20k(), "readings.xlsx", "TEST", review::Link{});
  if (!book) {
    state.SkipWithError(book.error().message().c_str());
    return;
  }
  review::Book b = *book;
  for (int i = 0; i < 200; ++i) {
    // The step of 90 spreads the targets from "0:1/2" to "0:1/17912", all different and within the
    // 20,000 rows; the values run from 7000 to 7199.
    b.Changes.push_back(review::Change{"2026-11-03T08:15:00.123456789Z", "clerk", "edit",
                                       "0:1/" + std::to_string(2 + i * 90),
                                       std::to_string(7000 + i), "21", "checked on site"});
  }
  // One more than the number of changes.
  b.Version = 201;
  fs::path folder = fs::path(root) / "workbooks";
  if (!b.Save(folder)) {
    state.SkipWithError("save");
    return;
  }
  fs::path path = b.Path(folder);
  for (auto _ : state) {
    // Load is inside the loop, so each iteration pays for reading the saved file as well as for
    // Build. A failed load has no book to build, hence the break.
    auto loaded = review::Load(path);
    if (!loaded) {
      state.SkipWithError(loaded.error().message().c_str());
      break;
    }
    auto view = loaded->Build();
    if (!view) state.SkipWithError(view.error().message().c_str());
    benchmark::DoNotOptimize(view);
  }
  fs::remove_all(root);
}
BENCHMARK(BM_LoadBuild200Changes)->Unit(benchmark::kMillisecond);

// A file that cannot be opened yields an empty string and no error here.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The file is read before the loop, so disk time is not counted.
void BM_ReadFile(benchmark::State& state, const std::string& path) {
  const std::string bytes = slurp(path);
  for (auto _ : state) {
    auto sheets = xlsx::Read(bytes);
    if (!sheets) {
      state.SkipWithError(sheets.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(sheets);
  }
}

void BM_BuildFile(benchmark::State& state, const std::string& path) {
  auto book = review::Open(slurp(path), fs::path(path).filename().string(), "TEST", review::Link{});
  if (!book) {
    state.SkipWithError(book.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    auto view = book->Build();
    if (!view) {
      state.SkipWithError(view.error().message().c_str());
      break;
    }
    benchmark::DoNotOptimize(view);
  }
}

// With the variable unset the list is empty and only the fixed benchmarks run. Empty pieces are
// skipped: "a.xlsx::b.xlsx" registers two files.
void registerFiles() {
  const char* files = std::getenv("TOLVO_XLSX_BENCH_FILES");
  std::string list = files != nullptr ? files : "";
  size_t pos = 0;
  while (pos < list.size()) {
    size_t colon = list.find(':', pos);
    // The last path has no colon after it, so the end of the list stands in for one; pos then
    // moves past the end and the loop stops.
    if (colon == std::string::npos) colon = list.size();
    std::string path = list.substr(pos, colon - pos);
    if (!path.empty()) {
      benchmark::RegisterBenchmark(("Read/" + path).c_str(), BM_ReadFile, path)
          ->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark(("Build/" + path).c_str(), BM_BuildFile, path)
          ->Unit(benchmark::kMillisecond);
    }
    pos = colon + 1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before the run, which picks from the benchmarks registered by then.
  registerFiles();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
