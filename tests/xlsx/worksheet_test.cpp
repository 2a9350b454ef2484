/*
 * Tests parseWorksheet by feeding it XML and comparing everything it returns as one string. The
 * tables of cases go through parse, which turns rows into text with render and turns a failure
 * into its message, so good and bad input share one form of expectation. The shared strings,
 * styles and part name are constants used throughout. The limit tests mostly call parseWorksheet
 * directly instead, because it draws down the Budget it is given and they check what is left. A
 * budget that has been drawn down must be refilled before the next call.
 */
#include "xlsx/worksheet.h"

#include <gtest/gtest.h>

#include "book.h"

namespace tolvo::xlsx {
namespace {

using testing::WorksheetXML;

// Cells with t="s" select from this table by zero-based position, so the order matters: 0 reads
// Title and 1 reads Account. The case for an invalid shared string uses 9, which must stay past
// the end.
const SharedStrings kShared = {"Title", "Account", "Meter"};
// A cell's s attribute selects an entry here. Entry 1 supplies the middle of the "unsupported ..."
// warning, so its text also decides the byte count in the Limits test. Cells without s expect no
// warning.
const StyleTable kStyles = {"", "numeric format date (numFmtId 14)"};
const char* kPart = "xl/worksheets/sheet1.xml";

// render writes rows as "index:[cells]{warnings}" joined by " / ".
std::string render(const std::vector<Row>& rows) {
  std::string out;
  for (const Row& r : rows) {
    // Every row writes at least its index and brackets, so out is empty only before the first row.
    // No rows at all therefore give the empty string.
    if (!out.empty()) out += " / ";
    out += std::to_string(r.Index) + ":[";
    // Commas stand between cells, so n cells show n-1 of them: "[1,,3]" is three cells with an
    // empty one in the middle, and "[,]" is two empty cells.
    for (size_t i = 0; i < r.Cells.size(); ++i) out += (i ? "," : "") + r.Cells[i];
    out += "]{";
    for (size_t i = 0; i < r.Warnings.size(); ++i) out += (i ? ";" : "") + r.Warnings[i];
    out += "}";
  }
  return out;
}

// The budget is taken by value, so whatever the parser uses up is lost to the caller. Tests that
// check the remainder have to call parseWorksheet themselves.
std::string parse(const std::string& xml, Budget budget = {}) {
  auto rows = parseWorksheet(kPart, xml, kShared, kStyles, budget);
  // Success and failure share one return type. Expected errors start with "xlsx: " and rendered
  // rows start with a number, so the two can't be mistaken for each other.
  return rows.has_value() ? render(rows.value()) : rows.error().message();
}

// One table entry: want holds either rendered rows or an error message, and name is printed only
// when the comparison fails.
struct Case {
  const char* name;
  std::string xml;
  std::string want;
};

// Covers input that must be accepted. The widest cases end at column SR, which is 19 * 26 + 18 =
// 512, so a row reaching it has 512 cells and 511 commas.
TEST(Worksheet, RowsAndCells) {
  // The merged cases fix when a range is reported: A1:C1 covers a filled cell and warns, A2:C2
  // lies on an empty row and doesn't, nor does the single-cell D1:D1. B1:C2 covers a formula in
  // row 1 only, yet both of its rows carry the warning.
  const Case cases[] = {
      {"shared and inline strings, numbers",
       WorksheetXML("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"
                    "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t>x</t></is></c>"
                    "<c r=\"B2\"><v>12.50</v></c></row>"),
       "1:[Title]{} / 2:[x,12.50]{}"},
      {"gaps hold the empty text",
       WorksheetXML("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><v>3</v></c></row>"),
       "1:[1,,3]{}"},
      {"trailing cells without content add nothing",
       WorksheetXML("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"B1\" t=\"inlineStr\"/>"
                    "<c r=\"C1\"/></row>"),
       "1:[1]{}"},
      {"rows and cells without references count on",
       WorksheetXML("<row><c><v>1</v></c><c><v>2</v></c></row><row><c><v>3</v></c></row>"),
       "1:[1,2]{} / 2:[3]{}"},
      {"a row without r after r=7 is 8", WorksheetXML("<row r=\"7\"/><row><c><v>1</v></c></row>"),
       "7:[]{} / 8:[1]{}"},
      {"the row index comes from the first reference",
       WorksheetXML("<row><c r=\"B4\"><v>1</v></c></row>"), "4:[,1]{}"},
      {"a cell without reference follows the last one",
       WorksheetXML("<row r=\"1\"><c r=\"C1\"><v>1</v></c><c><v>2</v></c></row>"), "1:[,,1,2]{}"},
      {"hidden row",
       WorksheetXML("<row r=\"1\" hidden=\"1\"><c r=\"A1\"><v>1</v></c></row>"
                    "<row r=\"2\" hidden=\"true\"/><row r=\"3\" hidden=\"0\"/>"),
       "1:[1]{hidden row} / 2:[]{hidden row} / 3:[]{}"},
      {"a warning points inside the cells",
       WorksheetXML("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"C1\"><f>A1</f><v>2</v></c></row>"),
       "1:[1,,]{C1: formula not evaluated; cached value not trusted}"},
      {"date format flagged",
       WorksheetXML("<row r=\"2\"><c r=\"A2\" s=\"1\"><v>45000</v></c></row>"),
       "2:[45000]{A2: unsupported numeric format date (numFmtId 14); raw value kept}"},
      {"label without any reference uses row 0",
       WorksheetXML("<row><c t=\"e\"><v>#N/A</v></c></row>"), "1:[#N/A]{A0: error cell \"#N/A\"}"},
      {"labels across the letter boundaries",
       WorksheetXML("<row r=\"20000\"><c r=\"Z20000\" t=\"e\"/><c r=\"AA20000\" t=\"e\"/>"
                    "<c r=\"AZ20000\" t=\"e\"/><c r=\"BA20000\" t=\"e\"/>"
                    "<c r=\"SR20000\" t=\"e\"/></row>"),
       "20000:[" + std::string(511, ',') +
           "]{Z20000: error cell \"\";AA20000: error cell \"\";AZ20000: error cell \"\";"
           "BA20000: error cell \"\";SR20000: error cell \"\"}"},
      {"column SR is the last one", WorksheetXML("<row r=\"1\"><c r=\"SR1\"><v>1</v></c></row>"),
       "1:[" + std::string(511, ',') + "1]{}"},
      {"other row children are skipped whole",
       WorksheetXML(
           "<row r=\"1\"><extLst><c r=\"A1\"><v>9</v></c></extLst><c r=\"A1\"><v>1</v></c></row>"),
       "1:[1]{}"},
      {"row outside sheetData is just an element",
       WorksheetXML("", "<foo><row r=\"1\"><c><v>1</v></c></row></foo>"), ""},
      {"elements by local name in any namespace",
       "<x:worksheet xmlns:x=\"urn:y\"><x:sheetData><x:row x:r=\"2\"><x:c x:r=\"A2\"><x:v>5</x:v>"
       "</x:c></x:row></x:sheetData></x:worksheet>",
       "2:[5]{}"},
      {"namespace declarations are not attributes",
       "<worksheet><sheetData><row xmlns:r=\"urn:x\" xmlns=\"urn:y\" r=\"2\"><c><v>1</v></c></row>"
       "</sheetData></worksheet>",
       "2:[1]{}"},
      {"of two references by local name the last counts, either way round",
       WorksheetXML("<row r=\"1\" xmlns:x=\"urn:x\"><c x:r=\"C1\" r=\"A1\"><v>1</v></c></row>"
                    "<row r=\"2\" xmlns:x=\"urn:x\"><c r=\"A2\" x:r=\"C2\"><v>2</v></c></row>"),
       "1:[1]{} / 2:[,,2]{}"},
      {"a cell's type is its own, never the one before it",
       WorksheetXML("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>1</v></c><c r=\"B1\"><v>1</v></c>"
                    "<c r=\"C1\" t=\"s\"><v>2</v></c><c r=\"D1\" t=\"n\"><v>2</v></c>"
                    "<c r=\"E1\" t=\"s\"><v>0</v></c></row>"),
       "1:[Account,1,Meter,2,Title]{}"},
      {"a worksheet without sheetData has no rows",
       "<worksheet><dimension ref=\"A1\"/></worksheet>", ""},
      {"text and a further worksheet root after the root",
       "<worksheet/>\ntext<worksheet><sheetData><row "
       "r=\"1\"><c><v>1</v></c></row></sheetData></worksheet>",
       "1:[1]{}"},
      {"doctype skipped",
       "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY e \"x\">]><worksheet><sheetData>"
       "<row r=\"1\"><c><v>1</v></c></row></sheetData></worksheet>",
       "1:[1]{}"},
      {"merged title",
       WorksheetXML("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row><row r=\"2\"/>",
                    "<mergeCells><mergeCell ref=\"A1:C1\"/><mergeCell ref=\"A2:C2\"/>"
                    "<mergeCell ref=\"D1:D1\"/></mergeCells>"),
       "1:[Title]{merged cells A1:C1 affect data} / 2:[]{}"},
      {"merged range over a formula affects data",
       WorksheetXML("<row r=\"1\"><c r=\"B1\"><f>1</f></c></row><row r=\"2\"/>",
                    "<mergeCells><mergeCell ref=\"B1:C2\"/></mergeCells>"),
       "1:[,]{B1: formula not evaluated; cached value not trusted;merged cells B1:C2 affect data} "
       "/ "
       "2:[]{merged cells B1:C2 affect data}"},
  };
  // EXPECT_EQ doesn't stop the loop, so one run reports every failing case.
  for (const Case& c : cases) EXPECT_EQ(parse(c.xml), c.want) << c.name;
}

// Covers input that must be rejected. The message is compared in full, so a changed wording, part
// name or line number fails the case.
TEST(Worksheet, Errors) {
  const std::string p = kPart;
  const Case cases[] = {
      {"rows out of order", WorksheetXML("<row r=\"3\"/><row r=\"2\"/>"),
       "xlsx: row 2 out of order or duplicate in " + p},
      {"duplicate row", WorksheetXML("<row r=\"5\"/><row r=\"5\"/>"),
       "xlsx: row 5 out of order or duplicate in " + p},
      {"bad row index", WorksheetXML("<row r=\"0\"/>"), "xlsx: bad row index \"0\" in " + p},
      {"non-numeric row index", WorksheetXML("<row r=\"x\"/>"),
       "xlsx: bad row index \"x\" in " + p},
      {"row beyond the limit", WorksheetXML("<row r=\"20001\"/>"),
       "xlsx: row 20001 exceeds limit of 20000 rows in " + p},
      {"cell inside another row", WorksheetXML("<row r=\"4\"><c r=\"B3\"><v>1</v></c></row>"),
       "xlsx: cell B3 is inside row 4 in " + p},
      {"bad cell reference", WorksheetXML("<row r=\"1\"><c r=\"b1\"/></row>"),
       "xlsx: bad cell reference \"b1\" in " + p},
      {"column beyond the limit", WorksheetXML("<row r=\"1\"><c r=\"SS1\"/></row>"),
       "xlsx: column SS exceeds limit of 512 columns in " + p},
      {"duplicate cell", WorksheetXML("<row r=\"1\"><c r=\"A1\"/><c r=\"A1\"/></row>"),
       "xlsx: duplicate cell A1 in " + p},
      {"cell out of order",
       WorksheetXML("<row r=\"1\"><c r=\"B1\"/><c r=\"C1\"/><c r=\"A1\"/></row>"),
       "xlsx: cell A1 out of order in " + p},
      {"corrupt cell attribute", WorksheetXML("<row r=\"1\"><c r=\"A1\" s=\"x\"/></row>"),
       "xlsx: corrupt cell in " + p + ": invalid integer attribute s=\"x\""},
      {"cell value error is wrapped",
       WorksheetXML("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>9</v></c></row>"),
       "xlsx: A1 references invalid shared string \"9\" (in " + p + ")"},
      {"broken cell", WorksheetXML("<row r=\"1\"><c r=\"A1\"><v>1</c></row>"),
       "xlsx: corrupt cell in " + p + ": line 2: mismatched tag"},
      {"broken row", WorksheetXML("<row r=\"1\"></rows>"),
       "xlsx: corrupt row in " + p + ": line 2: mismatched tag"},
      {"broken skipped child", WorksheetXML("<row r=\"1\"><x></y></row>"),
       "xlsx: corrupt XML in " + p + ": line 2: mismatched tag"},
      {"wrong root", "<sheet/>", "xlsx: " + p + " root is <sheet>, expected <worksheet>"},
      {"second root of another name", "<worksheet/><chartsheet/>",
       "xlsx: " + p + " root is <chartsheet>, expected <worksheet>"},
      {"duplicate sheetData", "<worksheet><sheetData/><sheetData/></worksheet>",
       "xlsx: duplicate <sheetData> in " + p},
      {"only a declaration", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n",
       "xlsx: empty worksheet " + p},
      {"empty part", "", "xlsx: empty worksheet " + p},
      {"entity in a cell",
       "<!DOCTYPE worksheet [<!ENTITY e \"1\">]><worksheet><sheetData><row "
       "r=\"1\"><c><v>&e;</v></c>"
       "</row></sheetData></worksheet>",
       "xlsx: corrupt cell in " + p + ": line 1: undefined entity"},
      {"other encoding", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><worksheet/>",
       "xlsx: corrupt XML in " + p + ": encoding \"windows-1252\" declared, only UTF-8 is read"},
      {"merged range backwards",
       WorksheetXML("", "<mergeCells><mergeCell ref=\"B2:A1\"/></mergeCells>"),
       "xlsx: bad merged range \"B2:A1\" in " + p},
      {"merged range of one cell without colon",
       WorksheetXML("", "<mergeCells><mergeCell ref=\"A1\"/></mergeCells>"),
       "xlsx: bad merged range \"A1\" in " + p},
      {"merged range with two colons",
       WorksheetXML("", "<mergeCells><mergeCell ref=\"A1:B2:C3\"/></mergeCells>"),
       "xlsx: bad merged range \"A1:B2:C3\" in " + p},
      {"broken mergeCell", WorksheetXML("", "<mergeCells><mergeCell ref=\"A1:B1\"><x></mergeCell>"),
       "xlsx: corrupt mergeCell in " + p + ": line 2: mismatched tag"},
  };
  for (const Case& c : cases) EXPECT_EQ(parse(c.xml), c.want) << c.name;
}

// A reference is taken as the next column's label only when every byte
// matches: one byte off anywhere, in labels of 2 to 9 bytes, reads the
// reference as written.
TEST(Worksheet, ReferenceMatchesTheNextLabelInEveryByte) {
  const std::string p = kPart;
  // The digits stop at 8 so that adding one to any of them still gives a digit, at most 9, with no
  // carry.
  const std::string digits = "12345678";
  // k is the number of row digits, from "1" to "12345678", so with the column letter the labels
  // are 2 to 9 bytes long.
  for (size_t k = 1; k <= digits.size(); ++k) {
    const std::string row = digits.substr(0, k);
    for (size_t i = 0; i < k; ++i) {
      std::string ref = "A" + row;
      // Changes a single digit and leaves the rest. For k = 3 and i = 1, row 123 gets the
      // reference A133, which must be reported as lying inside row 123.
      ref[1 + i] = static_cast<char>(ref[1 + i] + 1);
      // Rows from 123456 up are past the row limit too, yet the mismatch is the error expected, so
      // it has to be found before the limit is applied.
      EXPECT_EQ(
          parse(WorksheetXML("<row r=\"" + row + "\"><c r=\"" + ref + "\"><v>1</v></c></row>")),
          "xlsx: cell " + ref + " is inside row " + row + " in " + p)
          << ref;
    }
    // Only the rows 1, 12, 123, 1234 and 12345 are within the limit and can be parsed
    // successfully.
    if (std::stoi(row) <= 20000) {
      // Here the letter is the byte that differs: the first cell would be A, but B is given, so
      // the value lands in the second column after an empty cell.
      EXPECT_EQ(
          parse(WorksheetXML("<row r=\"" + row + "\"><c r=\"B" + row + "\"><v>1</v></c></row>")),
          row + ":[,1]{}");
    }
  }
}

// Builds rows holding exactly the given number of empty cells; zero gives an empty string.
std::string rowsOfEmptyCells(int64_t cells) {
  std::string rows;
  while (cells > 0) {
    // 500 keeps each row under the 512 column limit, so only the cell budget can fail. 1001 cells
    // become rows of 500, 500 and 1.
    int64_t n = std::min<int64_t>(cells, 500);
    rows += "<row>";
    for (int64_t i = 0; i < n; ++i) rows += "<c/>";
    rows += "</row>";
    cells -= n;
  }
  return rows;
}

TEST(Worksheet, Limits) {
  const std::string p = kPart;
  std::string rows;
  for (int i = 1; i <= 20000; ++i) rows += "<row/>";
  // Seven characters are enough: they show row 1 as empty, and the trailing space shows that
  // another row follows. An error message would start with "xlsx: ".
  EXPECT_EQ(parse(WorksheetXML(rows)).substr(0, 7), "1:[]{} ");
  EXPECT_EQ(parse(WorksheetXML(rows + "<row/>")),
            "xlsx: row 20001 exceeds limit of 20000 rows in " + p);

  // The cell budget counts empty cell elements too.
  Budget budget{.Cells = 1000};
  auto ok = parseWorksheet(kPart, WorksheetXML(rowsOfEmptyCells(1000)), kShared, kStyles, budget);
  ASSERT_TRUE(ok.has_value());
  // Ending on exactly zero shows that each cell was charged once and that using up the whole
  // budget is still allowed.
  EXPECT_EQ(budget.Cells, 0);
  // The call above left the count at 0, so it is refilled to make the 1001st cell the one that
  // fails.
  budget.Cells = 1000;
  auto over = parseWorksheet(kPart, WorksheetXML(rowsOfEmptyCells(1001)), kShared, kStyles, budget);
  // An ASSERT ends the test here, because the next line reads an error that exists only on
  // failure.
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "xlsx: too many cells");

  // Text is counted as the cells keep it: one shared string referenced by
  // every cell must not expand past the budget ("Account" is 7 bytes).
  std::string sameString = "<row>";
  for (int i = 0; i < 3; ++i) sameString += "<c t=\"s\"><v>1</v></c>";
  sameString += "</row>";
  // Three references to a 7-byte string need 21 bytes, although the table holds the string once.
  Budget text{.TextBytes = 21};
  EXPECT_TRUE(parseWorksheet(kPart, WorksheetXML(sameString), kShared, kStyles, text).has_value());
  EXPECT_EQ(text.TextBytes, 0);
  // After two cells 14 bytes are used and 6 remain, one too few for the third. The message still
  // quotes the fixed limit, not the 20 set here.
  text.TextBytes = 20;
  auto tooMuch = parseWorksheet(kPart, WorksheetXML(sameString), kShared, kStyles, text);
  ASSERT_FALSE(tooMuch.has_value());
  EXPECT_EQ(tooMuch.error().message(), "xlsx: cell text exceeds limit of 268435456 bytes");

  // Warning text counts the same way, hidden-row warnings included; the
  // first warning over the budget fails the worksheet.
  const std::string styled = "<row r=\"1\" hidden=\"1\"><c r=\"A1\" s=\"1\"><v>5</v></c></row>";
  // Adds up both warnings this row produces, 10 and 65 bytes, which makes 75. The expected text
  // must match the parser's wording, or the budget no longer fits exactly.
  const int64_t bytes =
      std::string("hidden row").size() +
      std::string("A1: unsupported numeric format date (numFmtId 14); raw value kept").size();
  Budget warn{.WarningBytes = bytes};
  EXPECT_TRUE(parseWorksheet(kPart, WorksheetXML(styled), kShared, kStyles, warn).has_value());
  EXPECT_EQ(warn.WarningBytes, 0);
  // 74 bytes hold either warning but not both, and 9 bytes are too few even for "hidden row"
  // alone.
  for (int64_t left : {bytes - 1, int64_t{9}}) {
    warn.WarningBytes = left;
    auto over = parseWorksheet(kPart, WorksheetXML(styled), kShared, kStyles, warn);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error().message(), "xlsx: warning text exceeds limit of 268435456 bytes");
  }

  std::string merges;
  // Each range sits on a row of its own, so none repeat or overlap. They run far past row 20000,
  // which shows that the row limit doesn't apply to merged ranges.
  for (int i = 1; i <= 100000; ++i)
    merges += "<mergeCell ref=\"A" + std::to_string(i) + ":B" + std::to_string(i) + "\"/>";
  EXPECT_EQ(parse(WorksheetXML("", "<mergeCells>" + merges + "</mergeCells>")), "");
  // C1:D1 is well formed and touches no other range, so being the 100001st is the only reason left
  // to reject it.
  EXPECT_EQ(
      parse(WorksheetXML("", "<mergeCells>" + merges + "<mergeCell ref=\"C1:D1\"/></mergeCells>")),
      "xlsx: too many merged ranges in " + p);
}

}  // namespace
}  // namespace tolvo::xlsx
