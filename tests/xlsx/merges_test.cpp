// Merged ranges: the warnings they write, their cost, and a differential
// check against the straightforward rescanning form they replaced.
#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "book.h"
#include "xlsx/cells.h"
#include "xlsx/package.h"
#include "xlsx/worksheet.h"

namespace tolvo::xlsx {
namespace {

// rescanMerges is the merge step as it was first written, kept here as the
// reference: for every range, scan its rows (and each row's warnings, the ones
// earlier ranges appended included) until one holds data. Quadratic, and
// without any limit; the differential test keeps its inputs small.
void rescanMerges(std::vector<Row>& rows, const std::vector<MergeRange>& merges) {
  auto firstRow = [&](int64_t r) {
    return std::lower_bound(rows.begin(), rows.end(), r,
                            [](const Row& row, int64_t v) { return row.Index < v; });
  };
  for (const MergeRange& m : merges) {
    if (m.c1 == m.c2 && m.r1 == m.r2) continue;
    const int64_t last = std::min(m.r2, kMaxRows);
    auto begin = firstRow(m.r1);
    auto end = firstRow(last + 1);
    if (begin >= end) continue;
    const std::string firstLetters = colName(m.c1);
    bool affected = false;
    for (auto it = begin; it != end && !affected; ++it) {
      for (int64_t c = m.c1; c <= m.c2 && c < static_cast<int64_t>(it->Cells.size()); ++c) {
        if (!it->Cells[static_cast<size_t>(c)].empty()) affected = true;
      }
      for (const std::string& w : it->Warnings) {
        if (w.starts_with(firstLetters) && w.find("formula") != std::string::npos) affected = true;
      }
    }
    if (!affected) continue;
    const std::string warning = "merged cells " + firstLetters + std::to_string(m.r1) + ":" +
                                colName(m.c2) + std::to_string(m.r2) + " affect data";
    for (auto it = begin; it != end; ++it) it->Warnings.push_back(warning);
  }
}

bool sameRows(const std::vector<Row>& a, const std::vector<Row>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].Index != b[i].Index || a[i].Cells != b[i].Cells || a[i].Warnings != b[i].Warnings) {
      return false;
    }
  }
  return true;
}

// expectSame runs both forms over one worksheet's content.
void expectSame(const WorksheetContent& content, const std::string& what) {
  std::vector<Row> want = content.Rows, got = content.Rows;
  rescanMerges(want, content.Merges);
  Budget budget;
  ASSERT_TRUE(applyMerges(got, content.Merges, budget).has_value()) << what;
  EXPECT_TRUE(sameRows(want, got)) << what;
}

TEST(Merges, SameRowsAsTheRescanOnGeneratedWorksheets) {
  // Warnings that do and do not make a range's first column count as data:
  // the test is a prefix on the letters, so "AB3: ..." counts for A and AB.
  const std::vector<std::string> warnings = {
      "hidden row",
      "A%: formula not evaluated; cached value not trusted",
      "AB%: shared formula not evaluated; cached value not trusted",
      "B%: string formula result without formula; value not trusted",
      "C%: error cell \"formula\"",
      "D%: ISO date cell",
      "ZZ%: array formula not evaluated; cached value not trusted",
      "formula in lower case first",
  };
  std::mt19937 rnd(13);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
  for (int round = 0; round < 400; ++round) {
    WorksheetContent content;
    int64_t index = 0;
    const int rowCount = pick(0, 30);
    for (int r = 0; r < rowCount; ++r) {
      Row row;
      index += pick(1, 3);
      row.Index = index;
      row.Cells.resize(static_cast<size_t>(pick(0, 8)));
      for (std::string& c : row.Cells) c = pick(0, 3) == 0 ? "v" : "";
      for (int w = pick(0, 2); w > 0; --w) {
        std::string text = warnings[static_cast<size_t>(pick(0, warnings.size() - 1))];
        if (size_t at = text.find('%'); at != std::string::npos) {
          text.replace(at, 1, std::to_string(index));
        }
        row.Warnings.push_back(text);
      }
      content.Rows.push_back(std::move(row));
    }
    for (int m = pick(0, 12); m > 0; --m) {
      MergeRange range;
      range.c1 = pick(0, 30) == 0 ? pick(500, 800) : pick(0, 9);
      range.c2 = range.c1 + pick(0, 4);
      range.r1 = pick(1, static_cast<int>(index) + 3);
      range.r2 = pick(0, 6) == 0 ? range.r1 + pick(0, 40000) : range.r1 + pick(0, 8);
      content.Merges.push_back(range);
    }
    expectSame(content, "round " + std::to_string(round));
  }
}

// The fuzz corpus and the regression fixtures: every worksheet in them (or
// the input itself, read as one worksheet, as the fuzz target does).
TEST(Merges, SameRowsAsTheRescanOverTheFuzzCorpus) {
  const SharedStrings shared = {"a", "b"};
  const StyleTable styles = {"", "numeric format date (numFmtId 14)"};
  int worksheets = 0;
  for (const char* dir : {TOLVO_XLSX_CORPUS, TOLVO_XLSX_FIXTURES "/fuzz"}) {
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      const std::string bytes = ss.str();
      std::vector<std::pair<std::string, std::string>> parts = {{"input", bytes}};
      zip_error_t err;
      zip_error_init(&err);
      if (zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err)) {
        if (zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err)) {
          auto pkg = loadPackage(z, bytes);
          zip_discard(z);
          if (pkg.has_value()) {
            for (const auto& [name, data] : pkg->parts) {
              if (name.find("worksheets/") != std::string::npos) parts.emplace_back(name, data);
            }
          }
        } else {
          zip_source_free(src);
        }
      }
      zip_error_fini(&err);
      for (const auto& [name, data] : parts) {
        Budget budget;
        auto content = readWorksheet(name, data, shared, styles, budget);
        if (!content.has_value()) continue;
        ++worksheets;
        expectSame(*content, entry.path().filename().string() + " " + name);
      }
    }
  }
  // Not a figure to meet: only that the corpus was found and read at all.
  EXPECT_GT(worksheets, 0) << "no fuzz corpus at " << TOLVO_XLSX_CORPUS;
}

std::string fullRows(int rows) {
  std::string out;
  for (int i = 1; i <= rows; ++i) out += "<row><c><v>1</v></c></row>";
  return out;
}

TEST(Merges, OverlappingRangesOverEveryRowAreWritten) {
  // 101 full-height ranges over 20,000 rows with data: 2,020,000 warnings,
  // within the warning budget, so the worksheet reads.
  std::string merges;
  for (int i = 0; i < 100; ++i) merges += "<mergeCell ref=\"A1:" + colName(i + 1) + "20000\"/>";
  merges += "<mergeCell ref=\"A1:A99999\"/>";
  Budget budget;
  auto rows = parseWorksheet(
      "s.xml", testing::WorksheetXML(fullRows(20000), "<mergeCells>" + merges + "</mergeCells>"),
      {}, {}, budget);
  ASSERT_TRUE(rows.has_value()) << rows.error().message();
  ASSERT_EQ(rows->size(), 20000u);
  for (const Row& r : {rows->front(), rows->back()}) {
    ASSERT_EQ(r.Warnings.size(), 101u);
    EXPECT_EQ(r.Warnings.front(), "merged cells A1:B20000 affect data");
    EXPECT_EQ(r.Warnings.back(), "merged cells A1:A99999 affect data");
  }
}

TEST(Merges, WarningsCountAgainstTheWorkbookBudget) {
  const std::string warning = "merged cells A1:B3 affect data";  // 30 bytes, on 3 rows
  const std::string xml =
      testing::WorksheetXML(fullRows(3), "<mergeCells><mergeCell ref=\"A1:B3\"/></mergeCells>");
  Budget fits{.WarningBytes = 90};
  ASSERT_TRUE(parseWorksheet("s.xml", xml, {}, {}, fits).has_value());
  EXPECT_EQ(fits.WarningBytes, 0);
  Budget over{.WarningBytes = 89};
  auto rows = parseWorksheet("s.xml", xml, {}, {}, over);
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().message(), "xlsx: warning text exceeds limit of 268435456 bytes");
}

}  // namespace
}  // namespace tolvo::xlsx
