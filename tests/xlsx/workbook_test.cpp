// Workbook structure, content types and relationships, through Read.
#include <gtest/gtest.h>

#include <functional>

#include "book.h"

namespace tolvo::xlsx {
namespace {

using namespace testing;

// Gives cell A1 the value 1. A minimal book with this row renders as "[Sheet1] 1:1", the text many
// of the Accepted cases expect when their change has no effect on the result.
const std::string kRow = "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>";
const char* kWbRels = "xl/_rels/workbook.xml.rels";

// Setting a relationships part replaces it whole, so cases start from this list, change it and
// write it back. The order matters: cases pick the worksheet as element 0 and the styles as
// element 2. The fourth field is the target mode, empty when none is given.
std::vector<Rel> standardRels() {
  return {{"rId1", kRelWorksheet, "worksheets/sheet1.xml", ""},
          {"rId2", kRelShared, "sharedStrings.xml", ""},
          {"rId3", kRelStyles, "styles.xml", ""}};
}

// Replaces every declaration the minimal book had. One of the Accepted cases does this and still
// reads, so the parts themselves need not be declared.
std::string contentTypes(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
         "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">" +
         body + "</Types>";
}

// One change to a minimal book and the text expected from reading it. In Refusals that text is the
// error message; in Accepted it is usually the rendered sheets.
struct Case {
  const char* name;
  std::function<void(Book&)> change;
  std::string want;
};

// The messages are compared in full, including which of two duplicates is named. Several cases
// break more than one rule at once, so they also fix the order in which the checks run.
TEST(Workbook, Refusals) {
  const Case cases[] = {
      {"missing content types", [](Book& b) { b.remove("[Content_Types].xml"); },
       "xlsx: missing [Content_Types].xml"},
      {"macro-enabled override (any case)",
       [](Book& b) {
         // The type is matched whatever its case, but the message quotes it as it was written.
         b.set("[Content_Types].xml",
               contentTypes("<Override PartName=\"/xl/workbook.xml\" ContentType=\"application/"
                            "vnd.ms-excel.sheet.MACROENABLED.main+xml\"/>"));
       },
       "xlsx: macros are not allowed (content type "
       "\"application/vnd.ms-excel.sheet.MACROENABLED.main+xml\")"},
      {"vba project default",
       [](Book& b) {
         // A type given as the default for an extension is held to the same rule as one given for
         // a single part.
         b.set("[Content_Types].xml",
               contentTypes("<Default Extension=\"bin\" ContentType=\"application/"
                            "vnd.ms-office.vbaProject\"/>"));
       },
       "xlsx: macros are not allowed (content type \"application/vnd.ms-office.vbaProject\")"},
      {"external link content type",
       [](Book& b) {
         // The declaration alone is enough for a refusal; the case adds no part with this name.
         b.set(
             "[Content_Types].xml",
             contentTypes("<Override PartName=\"/xl/x.xml\" ContentType=\"application/"
                          "vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml\"/>"));
       },
       "xlsx: external references are not allowed (content type "
       "\"application/vnd.openxmlformats-officedocument.spreadsheetml.externalLink+xml\")"},
      {"duplicate override in another case",
       [](Book& b) {
         // Part names are compared without regard to case, and the second spelling is the one
         // reported. The differing content types play no role.
         b.set("[Content_Types].xml",
               contentTypes("<Override PartName=\"/xl/a.xml\" ContentType=\"x\"/>"
                            "<Override PartName=\"/XL/A.xml\" ContentType=\"y\"/>"));
       },
       "xlsx: duplicate content type override for \"/XL/A.xml\""},
      {"content types with trailing element",
       [](Book& b) { b.set("[Content_Types].xml", contentTypes("") + "<Types/>"); },
       "xlsx: unexpected trailing content in [Content_Types].xml"},
      {"missing package relationships", [](Book& b) { b.remove("_rels/.rels"); },
       "xlsx: missing _rels/.rels"},
      {"no workbook relationship",
       [](Book& b) {
         // The target is the right part but the type is not, so the workbook is found by
         // relationship type and never by its usual path.
         b.set("_rels/.rels", RelsXML({{"rId1", "urn:x/other", "xl/workbook.xml", ""}}));
       },
       "xlsx: no workbook relationship in _rels/.rels"},
      {"two workbook relationships",
       [](Book& b) {
         // Both entries lead to the same part and are still refused: it is the type that may occur
         // only once.
         b.set("_rels/.rels", RelsXML({{"rId1", kRelOffice, "xl/workbook.xml", ""},
                                       {"rId2", kRelOffice, "xl/workbook.xml", ""}}));
       },
       "xlsx: duplicate officeDocument relationship"},
      {"missing workbook part",
       [](Book& b) {
         b.set("_rels/.rels", RelsXML({{"rId1", kRelOffice, "xl/book.xml", ""}}));
       },
       "xlsx: missing workbook part \"xl/book.xml\""},
      {"relationship without Id",
       [](Book& b) {
         b.set("_rels/.rels", RelsXML({{"", kRelOffice, "xl/workbook.xml", ""}}));
       },
       "xlsx: relationship without Id in _rels/.rels"},
      {"duplicate relationship Id",
       [](Book& b) {
         auto rels = standardRels();
         // The repeated Id carries another type and target. Sheets look relationships up by Id, so
         // a repeated one would be ambiguous.
         rels.push_back({"rId1", kRelStyles, "styles.xml", ""});
         b.set(kWbRels, RelsXML(rels));
       },
       "xlsx: duplicate relationship Id \"rId1\" in xl/_rels/workbook.xml.rels"},
      {"external hyperlink in a worksheet's relationships",
       [](Book& b) {
         // The worksheet itself never mentions rId1; its relationships are checked all the same.
         // The mode is written in lower case and still counts as external.
         b.set("xl/worksheets/_rels/sheet1.xml.rels",
               RelsXML({{"rId1", kRelHyperlink, "https://example.invalid/", "external"}}));
       },
       "xlsx: external reference \"https://example.invalid/\" is not allowed "
       "(xl/worksheets/_rels/sheet1.xml.rels)"},
      {"URL target without TargetMode",
       [](Book& b) {
         // With no mode given the target is taken as a path inside the package, so it fails as an
         // invalid target and not as an external reference.
         b.set("xl/worksheets/_rels/sheet1.xml.rels",
               RelsXML({{"rId1", kRelHyperlink, "http://example.invalid/a", ""}}));
       },
       "xlsx: invalid relationship target \"http://example.invalid/a\""},
      {"unsafe target climbing out of the package",
       [](Book& b) {
         // The base is xl/worksheets, so two steps up reach the package root and the third leaves
         // it.
         b.set("xl/worksheets/_rels/sheet1.xml.rels",
               RelsXML({{"rId1", kRelHyperlink, "../../../secret.xml", ""}}));
       },
       "xlsx: unsafe relationship target \"../../../secret.xml\""},
      {"external link relationship type",
       [](Book& b) {
         auto rels = standardRels();
         // The type is what gets refused. The case adds no part for the target, and no message
         // about a missing part appears.
         rels.push_back({"rId9",
                         "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                         "externalLink",
                         "externalLinks/externalLink1.xml", ""});
         b.set(kWbRels, RelsXML(rels));
       },
       "xlsx: disallowed relationship type "
       "\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/externalLink\" in "
       "xl/_rels/workbook.xml.rels"},
      {"vba project relationship without a macro part",
       [](Book& b) {
         auto rels = standardRels();
         // The target's name would pass the check on entry names, so this shows that the
         // relationship type is checked separately.
         rels.push_back({"rId9",
                         "http://schemas.microsoft.com/office/2006/relationships/vbaProject",
                         "vbaData.xml", ""});
         b.set(kWbRels, RelsXML(rels));
       },
       "xlsx: disallowed relationship type "
       "\"http://schemas.microsoft.com/office/2006/relationships/vbaProject\" in "
       "xl/_rels/workbook.xml.rels"},
      {"workbook root", [](Book& b) { b.set("xl/workbook.xml", "<book/>"); },
       "xlsx: corrupt XML in xl/workbook.xml: expected element type <workbook> but have <book>"},
      {"external references",
       [](Book& b) {
         // The element alone is refused, although the case adds no relationship rId9 for it to
         // refer to.
         b.set("xl/workbook.xml",
               WorkbookXML(SheetEntry("Sheet1", "1", "rId1"),
                           "<externalReferences><externalReference r:id=\"rId9\"/>"
                           "</externalReferences>"));
       },
       "xlsx: workbook contains external references"},
      {"defined name with a bracket",
       [](Book& b) {
         // References into another workbook are written with brackets, as in [1]Sheet1!A1, but so
         // are table references like this one. The test fixes that a bracket is refused in either
         // use.
         b.set("xl/workbook.xml",
               WorkbookXML(SheetEntry("Sheet1", "1", "rId1"),
                           "<definedNames><definedName name=\"t\">Table1[#All]</definedName>"
                           "</definedNames>"));
       },
       "xlsx: defined name references an external workbook: \"Table1[#All]\""},
      {"no sheets", [](Book& b) { b.set("xl/workbook.xml", WorkbookXML("")); },
       "xlsx: workbook has no sheets"},
      {"missing workbook relationships", [](Book& b) { b.remove(kWbRels); },
       "xlsx: missing xl/_rels/workbook.xml.rels"},
      {"two shared strings relationships",
       [](Book& b) {
         auto rels = standardRels();
         // As with the workbook relationship, naming the same part twice does not excuse the
         // second entry.
         rels.push_back({"rId4", kRelShared, "sharedStrings.xml", ""});
         b.set(kWbRels, RelsXML(rels));
       },
       "xlsx: duplicate sharedStrings relationship"},
      {"missing shared strings part", [](Book& b) { b.remove("xl/sharedStrings.xml"); },
       "xlsx: missing shared strings part \"xl/sharedStrings.xml\""},
      {"missing styles part", [](Book& b) { b.remove("xl/styles.xml"); },
       "xlsx: missing styles part \"xl/styles.xml\""},
      {"corrupt shared strings", [](Book& b) { b.set("xl/sharedStrings.xml", "<sst><si>"); },
       "xlsx: corrupt XML in xl/sharedStrings.xml: line 1: no element found"},
      {"sheet without a name",
       [](Book& b) { b.set("xl/workbook.xml", WorkbookXML(SheetEntry("", "1", "rId1"))); },
       "xlsx: sheet without a name"},
      {"duplicate sheet names in another case",
       [](Book& b) {
         // The sheetIds differ, so only the names can clash. Both sheets also share rId1, which is
         // an error of its own further down, so names are checked before worksheet parts.
         b.set("xl/workbook.xml",
               WorkbookXML(SheetEntry("Data", "1", "rId1") + SheetEntry("DATA", "2", "rId1")));
       },
       "xlsx: duplicate sheet name \"DATA\""},
      {"duplicate sheetId",
       [](Book& b) {
         // The names differ and the sheetIds do not. The shared rId1 is again not what gets
         // reported, so this check too runs before the one on worksheet parts.
         b.set("xl/workbook.xml",
               WorkbookXML(SheetEntry("A", "1", "rId1") + SheetEntry("B", "1", "rId1")));
       },
       "xlsx: duplicate sheetId \"1\""},
      {"missing relationship",
       [](Book& b) { b.set("xl/workbook.xml", WorkbookXML(SheetEntry("A", "1", "rId7"))); },
       "xlsx: sheet \"A\" references missing relationship \"rId7\""},
      {"relationship id in another namespace",
       [](Book& b) {
         // The id attribute is bound to the namespace of the strict variant of the format. It is
         // not recognised as a relationship id, so the sheet counts as having an empty one.
         b.set("xl/workbook.xml",
               "<workbook xmlns:s=\"http://purl.oclc.org/ooxml/officeDocument/relationships\">"
               "<sheets><sheet name=\"A\" sheetId=\"1\" s:id=\"rId1\"/></sheets></workbook>");
       },
       "xlsx: sheet \"A\" references missing relationship \"\""},
      {"one worksheet part for two sheets",
       [](Book& b) {
         // The sheetIds are left empty because equal non-empty ones would be reported first.
         b.set("xl/workbook.xml",
               WorkbookXML(SheetEntry("A", "", "rId1") + SheetEntry("B", "", "rId1")));
       },
       "xlsx: worksheet part \"xl/worksheets/sheet1.xml\" used by more than one sheet"},
      {"unknown state",
       [](Book& b) {
         // States are matched exactly: "hidden" is accepted in the next test, and "Hidden" is not.
         b.set("xl/workbook.xml", WorkbookXML(SheetEntry("A", "1", "rId1", "Hidden")));
       },
       "xlsx: sheet \"A\" has unknown state \"Hidden\""},
      {"missing worksheet part", [](Book& b) { b.remove("xl/worksheets/sheet1.xml"); },
       "xlsx: missing worksheet part \"xl/worksheets/sheet1.xml\""},
      {"unsupported sheet relationship type",
       [](Book& b) {
         auto rels = standardRels();
         // Element 0 is the worksheet's relationship. An unknown type is an error here, whereas a
         // chart sheet is a known type that only leads to a warning.
         rels[0].type = "urn:example/macrosheet";
         b.set(kWbRels, RelsXML(rels));
       },
       "xlsx: sheet \"Sheet1\" has unsupported relationship type \"urn:example/macrosheet\""},
      {"the only worksheet fails",
       [](Book& b) { b.set("xl/worksheets/sheet1.xml", WorksheetXML("<row r=\"20001\"/>")); },
       "sheet \"Sheet1\": xlsx: row 20001 exceeds limit of 20000 rows in xl/worksheets/sheet1.xml"},
  };
  for (const Case& c : cases) {
    // A new book for each case, so no change carries over to the next one.
    Book b = MinimalBook(kRow);
    c.change(b);
    EXPECT_EQ(ReadError(b.zip()), c.want) << c.name;
  }
}

// Flattens the result to one line so that a case can state names, row numbers, cells and warnings,
// in order, as a single string. A row 1 with cells "x" and "" and a warning w becomes " 1:x, {w}",
// and a sheet without rows is just its name in brackets.
std::string render(const std::vector<Sheet>& sheets) {
  std::string out;
  for (const Sheet& s : sheets) {
    out += "[" + s.Name + "]";
    for (const Row& r : s.Rows) {
      out += " " + std::to_string(r.Index) + ":";
      // The comma goes before each cell but the first, which keeps empty cells countable. A row
      // without cells and a row with one empty cell look the same, though: both end at the colon.
      for (size_t i = 0; i < r.Cells.size(); ++i) out += (i ? "," : "") + r.Cells[i];
      for (const std::string& w : r.Warnings) out += " {" + w + "}";
    }
  }
  return out;
}

// Gives the error message in place of the rendering when reading fails, which lets the table below
// also hold cases where the whole workbook is refused.
std::string readRendered(const Book& b) {
  auto r = b.read();
  return r.has_value() ? render(r.value()) : r.error().message();
}

TEST(Workbook, Accepted) {
  const Case cases[] = {
      {"minimal", [](Book&) {}, "[Sheet1] 1:1"},
      {"comments and blank lines after roots",
       [](Book& b) {
         // Comments and white space may follow the root element; a further element may not, as the
         // trailing <Types/> case in Refusals shows.
         b.set("_rels/.rels",
               RelsXML({{"rId1", kRelOffice, "xl/workbook.xml", ""}}) + "\n<!-- x -->\n\n");
       },
       "[Sheet1] 1:1"},
      {"absolute worksheet target",
       [](Book& b) {
         auto rels = standardRels();
         // The leading slash makes the path start at the package root, so it names the same part
         // as the relative "worksheets/sheet1.xml" does from xl.
         rels[0].target = "/xl/worksheets/sheet1.xml";
         b.set(kWbRels, RelsXML(rels));
       },
       "[Sheet1] 1:1"},
      {"override names need not exist, default extensions are not examined",
       [](Book& b) {
         // The extension xlsm belongs to macro-enabled files, but only the content type is judged,
         // and this one is plain XML.
         b.set(
             "[Content_Types].xml",
             contentTypes("<Default Extension=\"xlsm\" ContentType=\"application/xml\"/>"
                          "<Override PartName=\"/nowhere.xml\" ContentType=\"application/xml\"/>"));
       },
       "[Sheet1] 1:1"},
      {"internal hyperlink relationships are fine",
       [](Book& b) {
         // Resolves to xl/media/image1.png, which the case does not add: the path has to be well
         // formed, but the part need not exist.
         b.set("xl/worksheets/_rels/sheet1.xml.rels",
               RelsXML({{"rId1", kRelHyperlink, "../media/image1.png", ""}}));
       },
       "[Sheet1] 1:1"},
      {"two sheets with empty sheetId",
       [](Book& b) {
         // Empty sheetIds are not compared with each other. The second worksheet has no rows and
         // is visible, so it renders as "[B]" with nothing after it.
         auto rels = standardRels();
         rels.push_back({"rId4", kRelWorksheet, "worksheets/sheet2.xml", ""});
         b.set(kWbRels, RelsXML(rels));
         b.set("xl/worksheets/sheet2.xml", WorksheetXML(""));
         b.set("xl/workbook.xml",
               WorkbookXML(SheetEntry("A", "", "rId1") + SheetEntry("B", "", "rId4")));
       },
       "[A] 1:1[B]"},
      {"no shared strings or styles: styled numbers warn",
       [](Book& b) {
         // Both parts are optional as long as no relationship names them. Removing a part while
         // keeping its relationship is an error, as in Refusals.
         b.set(kWbRels, RelsXML({standardRels()[0]}));
         b.remove("xl/sharedStrings.xml");
         b.remove("xl/styles.xml");
         // With no styles there is no entry 1 to look up. The number is kept as stored and the row
         // carries a warning that its format is unknown.
         b.set("xl/worksheets/sheet1.xml",
               WorksheetXML("<row r=\"1\"><c r=\"A1\" s=\"1\"><v>5</v></c></row>"));
       },
       "[Sheet1] 1:5 {A1: style index 1 not defined; number format unknown}"},
      {"no shared strings: a shared-string cell fails the sheet",
       [](Book& b) {
         // Keeps the worksheet and the styles and drops the shared strings. Index 0 then has no
         // string to point to, and unlike an unknown style that leaves no value to show, so the
         // sheet fails; as the only sheet, it takes the workbook with it.
         b.set(kWbRels, RelsXML({standardRels()[0], standardRels()[2]}));
         b.set("xl/worksheets/sheet1.xml",
               WorksheetXML("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"));
       },
       "sheet \"Sheet1\": xlsx: A1 references invalid shared string \"0\" (in "
       "xl/worksheets/sheet1.xml)"},
      {"hidden sheet: every row starts with the warning",
       [](Book& b) {
         // The sheet's warning is put ahead of those the row already has, and rows without cells
         // receive it too. The cell in row 1 has no reference and is named A1 from its position.
         b.set("xl/workbook.xml", WorkbookXML(SheetEntry("H", "1", "rId1", "hidden")));
         b.set("xl/worksheets/sheet1.xml",
               WorksheetXML(
                   "<row r=\"1\"><c t=\"e\"><v>#N/A</v></c></row><row r=\"2\"/><row r=\"3\"/>"));
       },
       "[H] 1:#N/A {hidden sheet} {A1: error cell \"#N/A\"} 2: {hidden sheet} 3: {hidden sheet}"},
      {"hidden empty sheet gets one row",
       [](Book& b) {
         // Warnings live on rows, so a hidden sheet without any would lose its warning. It is
         // given a row with index 1 to carry it.
         b.set("xl/workbook.xml", WorkbookXML(SheetEntry("H", "1", "rId1", "hidden")));
         b.set("xl/worksheets/sheet1.xml", WorksheetXML(""));
       },
       "[H] 1: {hidden sheet}"},
      {"very hidden chart sheet beside a worksheet",
       [](Book& b) {
         auto rels = standardRels();
         // The case adds no part for the chart sheet, and none is reported missing, so the
         // relationship type settles the matter before the part is looked up. The warning on the
         // state comes before the one on the type.
         rels.push_back({"rId4", kRelChartsheet, "chartsheets/sheet1.xml", ""});
         b.set(kWbRels, RelsXML(rels));
         b.set("xl/workbook.xml", WorkbookXML(SheetEntry("Chart", "2", "rId4", "veryHidden") +
                                              SheetEntry("Data", "1", "rId1", "visible")));
       },
       "[Chart] 1: {very hidden sheet} {unsupported sheet type: chartsheet}[Data] 1:1"},
      {"only a chart sheet",
       [](Book& b) {
         // rId1, which the sheet in the workbook refers to, now means a chart sheet. No worksheet
         // is left, yet the workbook reads: an unsupported sheet is not a failed one.
         b.set(kWbRels, RelsXML({{"rId1", kRelChartsheet, "chartsheets/sheet1.xml", ""}}));
       },
       "[Sheet1] 1: {unsupported sheet type: chartsheet}"},
      {"a failing worksheet becomes a warning row beside a good one",
       [](Book& b) {
         auto rels = standardRels();
         rels.push_back({"rId4", kRelWorksheet, "worksheets/sheet2.xml", ""});
         b.set(kWbRels, RelsXML(rels));
         b.set("xl/worksheets/sheet2.xml", WorksheetXML(kRow));
         // One row past the limit of 20000. In Refusals the same content fails the whole workbook,
         // because there it is the only worksheet; beside one that reads, it becomes a warning in
         // row 1.
         b.set("xl/worksheets/sheet1.xml", WorksheetXML("<row r=\"20001\"/>"));
         b.set("xl/workbook.xml",
               WorkbookXML(SheetEntry("A", "1", "rId1") + SheetEntry("B", "2", "rId4")));
       },
       "[A] 1: {corrupt worksheet (xl/worksheets/sheet1.xml): xlsx: row 20001 exceeds limit of "
       "20000 rows in xl/worksheets/sheet1.xml}[B] 1:1"},
      {"both bad: the first failure names the first sheet",
       [](Book& b) {
         auto rels = standardRels();
         rels.push_back({"rId4", kRelWorksheet, "worksheets/sheet2.xml", ""});
         b.set(kWbRels, RelsXML(rels));
         // The two sheets fail for different reasons, so the message shows which failure was kept:
         // the one of the first sheet in workbook order.
         b.set("xl/worksheets/sheet2.xml", "<nope/>");
         b.set("xl/worksheets/sheet1.xml", WorksheetXML("<row r=\"20001\"/>"));
         b.set("xl/workbook.xml",
               WorkbookXML(SheetEntry("A", "1", "rId1") + SheetEntry("B", "2", "rId4")));
       },
       "sheet \"A\": xlsx: row 20001 exceeds limit of 20000 rows in xl/worksheets/sheet1.xml"},
      {"a sheet naming the shared strings part reads it whole, after the strings were used",
       [](Book& b) {
         auto rels = standardRels();
         // The second sheet points at the shared strings part. Sheet A must still find its string
         // there, and B must find the part's text intact and fail on its root element, so the text
         // cannot be given up once the strings are parsed.
         rels.push_back({"rId4", kRelWorksheet, "sharedStrings.xml", ""});
         b.set(kWbRels, RelsXML(rels));
         b.set("xl/sharedStrings.xml", SharedStringsXML({"x"}));
         b.set("xl/worksheets/sheet1.xml",
               WorksheetXML("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"));
         b.set("xl/workbook.xml",
               WorkbookXML(SheetEntry("A", "1", "rId1") + SheetEntry("B", "2", "rId4")));
       },
       "[A] 1:x[B] 1: {corrupt worksheet (xl/sharedStrings.xml): xlsx: xl/sharedStrings.xml root "
       "is <sst>, expected <worksheet>}"},
      {"workbook at the package root",
       [](Book& b) {
         // With the workbook at the root its base folder is empty, its relationships are in
         // _rels/book.xml.rels, and targets are written from the root. Setting xl/workbook.xml
         // aside this way also shows that no fixed path is assumed.
         b.set("_rels/.rels", RelsXML({{"rId1", kRelOffice, "book.xml", ""}}));
         b.set("book.xml", WorkbookXML(SheetEntry("Root", "1", "rId1")));
         b.set("_rels/book.xml.rels",
               RelsXML({{"rId1", kRelWorksheet, "xl/worksheets/sheet1.xml", ""}}));
       },
       "[Root] 1:1"},
  };
  // Cases build on the same minimal book as in Refusals, each on a copy of its own.
  for (const Case& c : cases) {
    Book b = MinimalBook(kRow);
    c.change(b);
    EXPECT_EQ(readRendered(b), c.want) << c.name;
  }
}

TEST(Workbook, FailedSheetKeepsItsCause) {
  Book b = MinimalBook();
  b.set("xl/worksheets/sheet1.xml", "<nope/>");
  auto r = b.read();
  ASSERT_FALSE(r.has_value());
  ASSERT_NE(r.error().cause(), nullptr);
  // The cause is the worksheet parser's error without the sheet's name, which is added only in the
  // outer message.
  EXPECT_EQ(r.error().cause()->message(),
            "xlsx: xl/worksheets/sheet1.xml root is <nope>, expected <worksheet>");
}

TEST(Workbook, CellBudgetSpansWorksheets) {
  // 1,000,000 cell elements in the first sheet and 1,000,001 in the second:
  // the 2,000,001st element of the workbook fails the second sheet only.
  auto emptyCells = [](int64_t cells) {
    // Packs the cells into rows of at most 500 to stay under the row limit: 1,000,000 cells make
    // 2000 rows, and 1,000,001 make 2001, the last with one cell.
    std::string rows;
    for (; cells > 0; cells -= 500) {
      rows += "<row>";
      for (int64_t i = 0; i < std::min<int64_t>(cells, 500); ++i) rows += "<c/>";
      rows += "</row>";
    }
    return rows;
  };
  Book b = MinimalBook();
  auto rels = standardRels();
  rels.push_back({"rId4", kRelWorksheet, "worksheets/sheet2.xml", ""});
  b.set(kWbRels, RelsXML(rels));
  b.set("xl/worksheets/sheet1.xml", WorksheetXML(emptyCells(1000000)));
  b.set("xl/worksheets/sheet2.xml", WorksheetXML(emptyCells(1000001)));
  b.set("xl/workbook.xml",
        WorkbookXML(SheetEntry("A", "1", "rId1") + SheetEntry("B", "2", "rId4")));
  // Stored, the two worksheets take about 8 MB, at 4 bytes a cell and 11 more for each row's tags,
  // which stays within the 12 MiB allowed for the input.
  for (auto& e : b.entries) e.deflate = false;  // deflated, they would look like bombs
  auto r = b.read();
  ASSERT_TRUE(r.has_value()) << r.error().message();
  ASSERT_EQ(r->size(), 2u);
  // The first sheet keeps its 2000 rows although the budget runs out later.
  EXPECT_EQ(r->at(0).Rows.size(), 2000u);
  // The rows read before the budget ran out are dropped; a single row with the warning takes their
  // place.
  ASSERT_EQ(r->at(1).Rows.size(), 1u);
  EXPECT_EQ(r->at(1).Rows[0].Warnings,
            std::vector<std::string>{
                "corrupt worksheet (xl/worksheets/sheet2.xml): xlsx: too many cells"});
}

}  // namespace
}  // namespace tolvo::xlsx
