/*
 * Drives tolvoctl samples and review end to end and checks the JSON that review prints: the book,
 * its sections, lines, issue causes and the preview built from the eligible lines. Input comes
 * either from the generated samples or from small workbooks made by the fixture, so expected rows
 * and cells follow from the layout written in the test. Failures are checked for their exit code
 * and an empty standard output.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/json.h"
#include "testing/scratch_dir.h"
#include "tolvoctl_run.h"
#include "workbook_fixture.h"

namespace tolvo {
namespace {

using testing::runTolvoctl;
using testing::ScratchDir;

TEST(TolvoctlReview, SamplesThenReview) {
  ScratchDir dir;
  auto written = runTolvoctl(dir.path(), {"samples", (dir / "out").string()});
  ASSERT_EQ(written.exitCode, 0) << written.err;
  auto listing = json::Parse(written.out);
  ASSERT_TRUE(listing) << written.out;
  const json::Value* items = listing->find("samples");
  ASSERT_NE(items, nullptr);
  ASSERT_EQ(items->items().size(), 5u);
  EXPECT_EQ(items->items()[4].find("name")->string(), "05-sections.xlsx");
  // The first two samples share one hash, so they hold the same bytes under two entries.
  EXPECT_EQ(items->items()[0].find("sha256")->string(), items->items()[1].find("sha256")->string());

  auto r = runTolvoctl(dir.path(), {"review", (dir / "out" / "05-sections.xlsx").string(), "--lane",
                                    "FINAL", "--name", "june.xlsx"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto doc = json::Parse(r.out);
  ASSERT_TRUE(doc) << r.out;
  const json::Value& book = *doc->find("book");
  // The book's id is the hash of the workbook's bytes, so it matches the samples listing even
  // though --name gave the book another name.
  EXPECT_EQ(book.find("id")->string(), items->items()[4].find("sha256")->string());
  EXPECT_EQ(book.find("name")->string(), "june.xlsx");
  EXPECT_EQ(book.find("mode")->string(), "FINAL");
  EXPECT_EQ(book.find("version")->integer(), 1);
  const auto& lines = doc->find("lines")->items();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0].find("id")->string(), "0:2/3");
  EXPECT_EQ(lines[0].find("issue")->string(), "Blank reading");
  EXPECT_EQ(lines[1].find("row")->find("sourceCell")->string(), "Data!G4");
  const json::Value& preview = *doc->find("preview");
  EXPECT_EQ(preview.find("lane")->string(), "FINAL");
  // Five of the seven lines are ready and become the preview's five rows; the other two stay out
  // of it.
  EXPECT_EQ(preview.find("counts")->find("ready")->integer(), 5);
  EXPECT_EQ(preview.find("rows")->items().size(), 5u);
  const auto& causes = doc->find("issuesByCause")->items();
  ASSERT_EQ(causes.size(), 2u);
  EXPECT_EQ(causes[0].find("cause")->string(), "Bad reading");
  EXPECT_EQ(causes[0].find("count")->integer(), 1);

  // Defaults: the file's base name and the TEST lane.
  auto d = runTolvoctl(dir.path(), {"review", (dir / "out" / "01-clean.xlsx").string()});
  ASSERT_EQ(d.exitCode, 0) << d.err;
  auto clean = json::Parse(d.out);
  ASSERT_TRUE(clean);
  EXPECT_EQ(clean->find("book")->find("name")->string(), "01-clean.xlsx");
  EXPECT_EQ(clean->find("book")->find("mode")->string(), "TEST");
  EXPECT_EQ(clean->find("preview")->find("counts")->find("ready")->integer(), 100);
}

TEST(TolvoctlReview, HeaderRowWarningsStandOncePerSection) {
  using review::fixture::DataRow;
  // The pushed cell is the eighth of the header, hence eight headers and a warning that names H1.
  // The header is row 1 and the formula reading is the third data row, so its own warning names F4
  // and belongs to lines[2].
  std::vector<std::string> header = review::fixture::StandardHeader();
  header.push_back("=1+1");  // a formula cell: the header row carries a warning
  std::vector<std::string> formulaReading = DataRow("00000004", "=2+2");
  ScratchDir dir;
  std::ofstream(dir / "warned.xlsx", std::ios::binary) << review::fixture::MakeWorkbook(
      {{"S",
        {header, DataRow("00000001", "1"), DataRow("00000002", "2"), formulaReading,
         DataRow("00000003", "3")}}});
  auto r = runTolvoctl(dir.path(), {"review", (dir / "warned.xlsx").string()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  auto doc = json::Parse(r.out);
  ASSERT_TRUE(doc) << r.out;
  const auto& sections = doc->find("sections")->items();
  ASSERT_EQ(sections.size(), 1u);
  EXPECT_EQ(sections[0].find("id")->string(), "0:1");
  EXPECT_EQ(sections[0].find("headers")->items().size(), 8u);
  const auto& headerWarnings = sections[0].find("headerWarnings")->items();
  ASSERT_EQ(headerWarnings.size(), 1u);
  const std::string warning = headerWarnings[0].string();
  EXPECT_NE(warning.find("H1"), std::string::npos) << warning;
  // Printed once, however many lines the section has.
  size_t seen = 0;
  // Searches the raw output rather than the parsed document, so a copy under any field would be
  // counted. It relies on the warning's text having no characters that JSON escapes; otherwise the
  // count would be 0.
  for (size_t at = r.out.find(warning); at != std::string::npos; at = r.out.find(warning, at + 1)) {
    ++seen;
  }
  EXPECT_EQ(seen, 1u);

  const auto& lines = doc->find("lines")->items();
  ASSERT_EQ(lines.size(), 4u);
  // Lines refer to their section by its id instead of repeating its headers. The header's warning
  // still counts against the whole section: all four lines are "Unsafe source", including
  // lines[0], which has no warning of its own.
  for (const json::Value& line : lines) {
    EXPECT_EQ(line.find("group")->string(), "0:1");
    EXPECT_EQ(line.find("headers"), nullptr);
    EXPECT_EQ(line.find("issue")->string(), "Unsafe source");
  }
  EXPECT_TRUE(lines[0].find("warnings")->items().empty());
  // A line's own warning stays with the line.
  const auto& own = lines[2].find("warnings")->items();
  ASSERT_EQ(own.size(), 1u);
  EXPECT_NE(own[0].string().find("F4"), std::string::npos) << own[0].string();
}

TEST(TolvoctlReview, Failures) {
  ScratchDir dir;
  std::ofstream(dir / "junk.xlsx") << "not a workbook";
  // An empty err means the text is not compared for that case. The first case pairs a bad lane
  // with a file that is no workbook and expects the lane message, so the lane must be checked
  // before the content is reported. Lane names are exact here: "test" is refused.
  const struct {
    std::vector<std::string> args;
    int exit;
    std::string err;
  } cases[] = {
      {{"review", (dir / "junk.xlsx").string(), "--lane", "test"}, 1, "choose a review lane\n"},
      {{"review", (dir / "junk.xlsx").string()}, 1, ""},
      {{"review", (dir / "missing.xlsx").string()}, 1, ""},
      {{"review"}, 2, ""},
      {{"review", "a", "b"}, 2, ""},
      {{"review", "a", "--colour", "x"}, 2, ""},
      {{"samples"}, 2, ""},
  };
  for (const auto& c : cases) {
    auto r = runTolvoctl(dir.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exit) << c.args.back() << r.err;
    EXPECT_EQ(r.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
  }
  // Only the start of the message is fixed; whatever detail follows it may vary.
  auto junk = runTolvoctl(dir.path(), {"review", (dir / "junk.xlsx").string()});
  EXPECT_EQ(junk.err.rfind("xlsx: not a valid zip archive", 0), 0u) << junk.err;
}

}  // namespace
}  // namespace tolvo
