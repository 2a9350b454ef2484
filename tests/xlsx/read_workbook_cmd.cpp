// tolvoctl read-workbook, run as a real process.
#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/wait.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "book.h"
#include "sheets_document.h"
#include "testing/scratch_dir.h"

namespace tolvo::xlsx {
namespace {

namespace fs = std::filesystem;

// What one run of the tool left behind. The code is the exit status, or -1 where a POSIX process
// did not exit normally.
struct Outcome {
  int code;
  std::string out, err;
};

class ReadWorkbookCmd : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no test writes to an empty path.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string write(const std::string& name, const std::string& bytes) {
    fs::path p = dir_ / name;
    // The stream is a temporary, closed at the end of this statement, so the bytes are on disk
    // before the tool is started.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  static std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The arguments go into the shell's command line as they are: "" passes none and "a b" passes
  // two, which Failures uses. Each run overwrites the same out and err files, so they are read
  // back before returning.
  Outcome run(const std::string& args) {
#if defined(_WIN32)
    // cmd.exe drops the outermost pair of quotes, so the command line is
    // quoted once more; its status is the program's exit code.
    std::string cmd = "\"\"" + std::string(TOLVOCTL) + "\" read-workbook " + args + " >\"" +
                      (dir_ / "out").string() + "\" 2>\"" + (dir_ / "err").string() + "\"\"";
    int code = std::system(cmd.c_str());
#else
    std::string cmd = std::string(TOLVOCTL) + " read-workbook " + args + " >" +
                      (dir_ / "out").string() + " 2>" + (dir_ / "err").string();
    int status = std::system(cmd.c_str());
    // On POSIX, std::system returns a wait status, not an exit code; exit code 1 would otherwise
    // typically appear as 256.
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
    return {code, slurp(dir_ / "out"), slurp(dir_ / "err")};
  }
  // Must stay declared before dir_: members are initialised in declaration order, and dir_ takes
  // its value from this one.
  tolvo::testing::ScratchDir scratch_;
  fs::path dir_ = scratch_.path();
};

TEST_F(ReadWorkbookCmd, PrintsSheetsRowsAndWarnings) {
  // B2 is absent and C2 is a formula, so both print as empty strings that hold their columns. Row
  // 3 has no cells but is still printed, with empty lists.
  auto book = testing::MinimalBook(
      "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c><c r=\"C2\"><f>1</f></c></row><row r=\"3\"/>",
      {"A&lt;B"});
  Outcome r = run(write("book.xlsx", book.zip()));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n"
            "  \"sheets\": [\n"
            "    {\n"
            "      \"name\": \"Sheet1\",\n"
            "      \"rows\": [\n"
            "        {\n"
            "          \"index\": 2,\n"
            "          \"cells\": [\n"
            "            \"A\\u003cB\",\n"
            "            \"\",\n"
            "            \"\"\n"
            "          ],\n"
            "          \"warnings\": [\n"
            "            \"C2: formula not evaluated; cached value not trusted\"\n"
            "          ]\n"
            "        },\n"
            "        {\n"
            "          \"index\": 3,\n"
            "          \"cells\": [],\n"
            "          \"warnings\": []\n"
            "        }\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

TEST_F(ReadWorkbookCmd, OutputIsTheIndentedDocument) {
  auto book = testing::MinimalBook("<row r=\"1\"><c r=\"B1\" t=\"e\"><v>#REF!</v></c></row>");
  // The new relationships list only the two worksheets, so the shared strings and styles are no
  // longer linked.
  book.set("xl/_rels/workbook.xml.rels",
           testing::RelsXML({{"rId1", testing::kRelWorksheet, "worksheets/sheet1.xml", ""},
                             {"rId2", testing::kRelWorksheet, "worksheets/sheet2.xml", ""}}));
  book.set("xl/worksheets/sheet2.xml", testing::WorksheetXML(""));
  // The first name decodes to a non-ASCII letter, quotes and a less-than sign, characters on which
  // two JSON writers could differ in escaping.
  book.set("xl/workbook.xml",
           testing::WorkbookXML(testing::SheetEntry("Ä &quot;q&quot; &lt;", "1", "rId1") +
                                testing::SheetEntry("Empty", "2", "rId2")));
  const std::string bytes = book.zip();
  auto sheets = Read(bytes);
  ASSERT_TRUE(sheets.has_value()) << sheets.error().message();
  Outcome r = run(write("two.xlsx", bytes));
  EXPECT_EQ(r.code, 0) << r.err;
  // The expected text comes from reading the same bytes in this process and encoding them with the
  // shared encoder, so a change in the reader moves both sides and only the tool's writer is under
  // test.
  EXPECT_EQ(r.out, testing::EncodedSheets(sheets.value()));
}

TEST_F(ReadWorkbookCmd, Failures) {
  // An oversize file is read only to one byte past the limit, so the reader's
  // own size check names 12582913 whatever the file's real size.
  Outcome big = run(write("big.xlsx", std::string(13 * 1024 * 1024, 'x')));
  EXPECT_EQ(big.code, 1);
  EXPECT_EQ(big.err, "xlsx: input of 12582913 bytes exceeds limit of 12582912\n");

  Outcome macro = run(write("m.xlsx", testing::MinimalBook().set("xl/vbaProject.bin", "x").zip()));
  EXPECT_EQ(macro.code, 1);
  EXPECT_EQ(macro.err, "xlsx: macros are not allowed (\"xl/vbaProject.bin\")\n");
  // A refused workbook leaves standard output empty, so a caller never gets half a document.
  EXPECT_EQ(macro.out, "");

  Outcome missing = run((dir_ / "none.xlsx").string());
  EXPECT_EQ(missing.code, 1);
  // Only the file name is looked for, since the system's wording for a missing file varies.
  EXPECT_NE(missing.err.find("none.xlsx"), std::string::npos);

  // Exit code 2 is for a wrong number of arguments, 1 for a file that could not be read.
  EXPECT_EQ(run("").code, 2);
  EXPECT_EQ(run("a b").code, 2);
}

}  // namespace
}  // namespace tolvo::xlsx
