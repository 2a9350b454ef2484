// Workbooks written by real programs (fixtures/make-real-workbooks).
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include "xlsx/cells.h"
#include "xlsx/worksheet.h"
#include "xlsx/xlsx.h"

namespace tolvo::xlsx {
namespace {

// A file that cannot be opened gives an empty string, not an error, so the tests that pass the
// result to Read assert that it is not empty first.
std::string fixture(const std::string& name) {
  std::ifstream in(std::string(TOLVO_XLSX_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// part pulls one entry out of a zip, for looking at a part on its own.
std::string part(const std::string& zipBytes, const char* name) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &err);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  // An archive that does not open and an entry that is not found both give an empty string, so a
  // caller cannot tell them apart.
  if (z == nullptr) return "";
  std::string out;
  zip_stat_t st;
  if (zip_stat(z, name, 0, &st) == 0) {
    zip_file_t* f = zip_fopen(z, name, 0);
    out.resize(st.size);
    zip_fread(f, out.data(), st.size);
    zip_fclose(f);
  }
  // Closes the archive without writing anything. It was reading straight from zipBytes, which had
  // to stay alive until here.
  zip_discard(z);
  return out;
}

using Strings = std::vector<std::string>;

TEST(RealWorkbook, Openpyxl) {
  const std::string bytes = fixture("real/openpyxl-readings.xlsx");
  ASSERT_FALSE(bytes.empty());
  auto sheets = Read(bytes);
  ASSERT_TRUE(sheets.has_value()) << sheets.error().message();
  ASSERT_EQ(sheets->size(), 2u);
  const Sheet& s = sheets->at(0);
  EXPECT_EQ(s.Name, "Readings");
  ASSERT_EQ(s.Rows.size(), 6u);
  EXPECT_EQ(s.Rows[0].Cells, Strings{"Meter readings March"});
  EXPECT_EQ(s.Rows[0].Warnings, Strings{"merged cells A1:G1 affect data"});
  EXPECT_EQ(s.Rows[1].Cells,
            (Strings{"Account", "Service", "Meter", "Period", "Event", "New reading", "Reason"}));
  EXPECT_EQ(s.Rows[2].Cells,
            (Strings{"100-200", "WATER", "M-1", "2024-03", "READ", "1234.5", "routine"}));
  EXPECT_TRUE(s.Rows[2].Warnings.empty());
  // Six cells under seven headings: a row is not padded to the width of the heading row.
  EXPECT_EQ(s.Rows[3].Cells, (Strings{"100-201", "GAS", "M-2", "2024-03", "READ", "77"}));
  // Numbers as stored, formats flagged, the formula's cached value dropped.
  EXPECT_EQ(s.Rows[4].Cells, (Strings{"", "45382", "0.25", "12", "", "TRUE"}));
  EXPECT_EQ(s.Rows[4].Warnings,
            (Strings{"B5: unsupported numeric format \"yyyy-mm-dd\" (numFmtId 164); raw value kept",
                     "C5: unsupported numeric format \"0.0%\" (numFmtId 165); raw value kept",
                     "D5: unsupported numeric format \"#,##0.000\" (numFmtId 166); raw value kept",
                     "E5: formula not evaluated; cached value not trusted"}));
  // Index is the row number in the worksheet, counted from 1, while the vector counts from 0.
  EXPECT_EQ(s.Rows[5].Index, 6);
  EXPECT_EQ(s.Rows[5].Warnings, Strings{"hidden row"});
  EXPECT_EQ(sheets->at(1).Name, "Notes");
  // The state of the sheet is reported on its rows, as there is no separate field checked for it
  // here.
  EXPECT_EQ(sheets->at(1).Rows.at(0).Warnings, Strings{"hidden sheet"});
}

TEST(RealWorkbook, SheetJSDeclaresAMacroContentType) {
  // SheetJS lists a default content type for ".bin" that names the
  // macro-enabled binary workbook, so its packages are refused as a whole.
  for (const char* name : {"real/sheetjs-shared.xlsx", "real/sheetjs-inline.xlsx"}) {
    const std::string bytes = fixture(name);
    ASSERT_FALSE(bytes.empty()) << name;
    auto sheets = Read(bytes);
    // The refusal covers the package as a whole, which is why the next test takes the worksheet
    // parts out and parses them one by one.
    ASSERT_FALSE(sheets.has_value()) << name;
    EXPECT_EQ(sheets.error().message(),
              "xlsx: macros are not allowed (content type "
              "\"application/vnd.ms-excel.sheet.binary.macroEnabled.main\")");
  }
}

// Goes round Read and calls the parsers in the order the data needs: shared strings and styles
// first, then the worksheet that refers to them by index.
TEST(RealWorkbook, SheetJSWorksheetParts) {
  struct Case {
    const char* file;
    Strings titleWarnings;
  } cases[] = {
      {"real/sheetjs-shared.xlsx", {"merged cells A1:G1 affect data"}},
      // Without shared strings SheetJS writes strings as formula results.
      {"real/sheetjs-inline.xlsx",
       {"A1: string formula result without formula; value not trusted",
        "merged cells A1:G1 affect data"}},
  };
  for (const Case& c : cases) {
    const std::string bytes = fixture(c.file);
    auto shared = parseSharedStrings("xl/sharedStrings.xml", part(bytes, "xl/sharedStrings.xml"));
    // When the shared strings do not parse, as with the empty text that part returns for a missing
    // entry, an empty table stands in. A worksheet cell that then asked for a shared string would
    // fail the ASSERT on rows below.
    SharedStrings strings = shared.has_value() ? shared.value() : SharedStrings{};
    auto styles = parseStyles("xl/styles.xml", part(bytes, "xl/styles.xml"));
    ASSERT_TRUE(styles.has_value()) << styles.error().message();
    // A new budget for each file, so that what one worksheet uses does not count against the next.
    Budget budget;
    auto rows = parseWorksheet("xl/worksheets/sheet1.xml", part(bytes, "xl/worksheets/sheet1.xml"),
                               strings, styles.value(), budget);
    ASSERT_TRUE(rows.has_value()) << c.file << ": " << rows.error().message();
    ASSERT_EQ(rows->size(), 6u) << c.file;
    EXPECT_EQ(rows->at(0).Cells, Strings{"Meter readings March"}) << c.file;
    // Order matters: warnings from the cells come first, and the merge warning is appended once
    // the rows are complete.
    EXPECT_EQ(rows->at(0).Warnings, c.titleWarnings) << c.file;
    EXPECT_EQ(rows->at(2).Cells.at(5), "1234.5") << c.file;
    // In these files the hidden row is the fifth and the row of formatted numbers is the last, the
    // reverse of the openpyxl workbook.
    EXPECT_EQ(rows->at(4).Warnings.at(0), "hidden row") << c.file;
    const Row& last = rows->at(5);
    // C6 holds a formula, so its value is dropped and the empty string keeps FALSE in column D.
    EXPECT_EQ(last.Cells, (Strings{"", "45382", "", "FALSE"})) << c.file;
    EXPECT_EQ(
        last.Warnings,
        (Strings{"B6: unsupported numeric format \"yyyy-mm-dd\" (numFmtId 60); raw value kept",
                 "C6: formula not evaluated; cached value not trusted"}))
        << c.file;
  }
}

}  // namespace
}  // namespace tolvo::xlsx
