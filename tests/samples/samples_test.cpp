/*
 * Checks the compiled-in sample workbooks from their raw bytes up to the review results they lead
 * to. The first tests compare names and bytes with what Read, WriteAll and the generator program
 * give. The later ones pass a sample through build, which opens it as a review book and returns
 * its view, and compare lines, counts and preview rows with fixed values; two of them also apply a
 * clerk's change to the book. The last test has LibreOffice convert the samples.
 */
#include "samples/samples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/encoding.h"
#include "ledger/preview.h"
#include "review/book.h"
#include "testing/scratch_dir.h"

namespace tolvo::samples {
namespace {

namespace fs = std::filesystem;

// A failed read is recorded and gives an empty string, so the calling test runs on. ASSERT macros
// cannot be used here because they return void.
std::string bytesOf(std::string_view name) {
  auto b = Read(name);
  if (!b) ADD_FAILURE() << b.error().message();
  return b ? std::string(*b) : std::string();
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// scratch must stay declared before path: members are initialised in that order, and path is taken
// from scratch.
struct TempDir {
  TempDir() : path(scratch.path()) {
    if (path.empty()) ADD_FAILURE() << "no scratch folder";
  }
  testing::ScratchDir scratch;
  fs::path path;
};

// Any failure is recorded and an empty view returned, so callers check the number of lines before
// they index into them. Passing out also hands back the book, which a test needs in order to call
// Apply.
review::View build(std::string_view name, review::Book* out = nullptr) {
  auto book = review::Open(bytesOf(name), name, "TEST", review::Link{});
  if (!book) {
    ADD_FAILURE() << name << ": " << book.error().message();
    return {};
  }
  auto view = book->Build();
  if (!view) ADD_FAILURE() << name << ": " << view.error().message();
  if (out != nullptr) *out = *book;
  return view ? *view : review::View{};
}

TEST(Samples, NamesInOrderAndReadByName) {
  std::vector<std::string> names;
  for (const Sample& s : All()) names.emplace_back(s.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"01-clean.xlsx", "02-renamed.xlsx", "03-changed.xlsx",
                                             "04-ambiguous.xlsx", "05-sections.xlsx"}));
  EXPECT_EQ(kDefaultSample, names.back());
  for (const Sample& s : All()) {
    auto b = Read(s.Name);
    ASSERT_TRUE(b);
    // Comparing addresses, not contents, shows that Read gives a view of the compiled-in bytes and
    // not a copy.
    EXPECT_EQ(b->data(), s.Bytes.data());
    EXPECT_EQ(s.Bytes.substr(0, 4), std::string_view("PK\x03\x04", 4));
  }
  // Lookup is by exact name: another case, a lost extension, an empty name or a leading path all
  // count as not existing.
  for (const char* bad : {"01-CLEAN.xlsx", "01-clean", "", "../01-clean.xlsx"}) {
    auto b = Read(bad);
    ASSERT_FALSE(b) << bad;
    EXPECT_TRUE(IsNotExist(b.error()));
  }
  EXPECT_EQ(Read("x.xlsx").error().message(), "unknown sample \"x.xlsx\"");
}

TEST(Samples, RenamedIsTheSameBytesAndBuildsAreReproducible) {
  EXPECT_EQ(bytesOf("01-clean.xlsx"), bytesOf("02-renamed.xlsx"));
  EXPECT_NE(bytesOf("01-clean.xlsx"), bytesOf("03-changed.xlsx"));

  // Running the generator again gives exactly the compiled-in bytes.
  TempDir dir;
#if defined(_WIN32)
  // cmd.exe drops the outermost pair of quotes, so the quoted command is
  // quoted once more.
  std::string cmd =
      std::string("\"\"") + TOLVO_SAMPLE_GENERATOR + "\" \"" + dir.path.string() + "\"\"";
#else
  std::string cmd = std::string("'") + TOLVO_SAMPLE_GENERATOR + "' '" + dir.path.string() + "'";
#endif
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  for (const Sample& s : All()) {
    // The comparison is byte for byte, so a generator whose output varied from run to run would
    // fail here.
    EXPECT_EQ(readFile(dir.path / s.Name), s.Bytes) << s.Name;
  }
}

TEST(Samples, WriteAll) {
  TempDir dir;
  // The test creates neither of these two levels, so WriteAll has to make the parent as well.
  fs::path target = dir.path / "new" / "folder";
  ASSERT_TRUE(WriteAll(target));
  ASSERT_TRUE(WriteAll(target));  // replaces
  for (const Sample& s : All()) EXPECT_EQ(readFile(target / s.Name), s.Bytes) << s.Name;
  fs::path blocked = dir.path / "file";
  std::ofstream(blocked) << "x";
  // An ordinary file stands where the folder should go, so WriteAll has to report failure.
  EXPECT_FALSE(WriteAll(blocked));
}

TEST(Samples, SectionsGiveTheSelfTestNumbers) {
  review::Book book;
  review::View v = build("05-sections.xlsx", &book);
  // The loop below indexes Lines by the seven entries of want, so a wrong size has to stop the
  // test here. Rows 3 and 5 carry an issue and are the 2 held; the other 5 are ready, even with an
  // empty or unusual reason.
  ASSERT_EQ(v.Lines.size(), 7u);
  EXPECT_EQ(v.Preview.Counts.Total, 7);
  EXPECT_EQ(v.Preview.Counts.Ready, 5);
  EXPECT_EQ(v.Preview.Counts.Held, 2);

  // The sixth letter of map is the column of the reading: G in the first section and C in the
  // second, which is why the source cells checked below are Data!G4 and Data!C8. A reading of 0 is
  // a value, unlike a blank.
  const struct {
    int64_t row;
    const char* group;
    const char* section;
    const char* map;
    const char* issue;
    const char* reading;
    const char* reason;
  } want[] = {
      {3, "0:2", "INTERIM", "A B C D E G F", "Blank reading", "", "21"},
      {4, "0:2", "INTERIM", "A B C D E G F", "", "0", "21"},
      {5, "0:2", "INTERIM", "A B C D E G F", "Bad reading", "not read", "21"},
      {8, "0:7", "DEVIATION", "B G A E F C D", "", "12345", "21"},
      {9, "0:7", "DEVIATION", "B G A E F C D", "", "23456", "<estimated>"},
      {10, "0:7", "DEVIATION", "B G A E F C D", "", "34567", ""},
      {11, "0:7", "DEVIATION", "B G A E F C D", "", "45678", "21"},
  };
  for (size_t i = 0; i < std::size(want); ++i) {
    const review::Line& l = v.Lines[i];
    const auto& w = want[i];
    EXPECT_EQ(l.Index, w.row);
    EXPECT_EQ(l.Group, w.group) << w.row;
    EXPECT_EQ(l.Section, w.section) << w.row;
    EXPECT_EQ(l.Map, w.map) << w.row;
    EXPECT_EQ(l.Issue, w.issue) << w.row;
    EXPECT_EQ(l.Row.Reading, w.reading) << w.row;
    EXPECT_EQ(l.Row.Reason, w.reason) << w.row;
    EXPECT_EQ(l.Row.Service, "0372") << w.row;
    EXPECT_EQ(l.Row.Period, "2026-11") << w.row;
    EXPECT_EQ(l.Row.Event, "REGULAR") << w.row;
  }
  EXPECT_EQ(v.Lines[1].Row.SourceCell, "Data!G4");
  EXPECT_EQ(v.Lines[3].Row.SourceCell, "Data!C8");
  EXPECT_TRUE(ledger::ValidatePreview(v.Preview));

  // The self-test's correction: row 3 read as 268 makes six preview rows.
  auto fixed = book.Apply(1, "edit", "268", "21", v.Lines[0], "synthetic review", "clerk");
  ASSERT_TRUE(fixed) << fixed.error().message();
  // Apply was called with 1 and returns a book at version 2. Row 3 joins the ready rows, 5 + 1 =
  // 6, while row 5 keeps its bad reading and stays out.
  EXPECT_EQ(fixed->Book.Version, 2);
  EXPECT_EQ(fixed->View.Preview.Counts.Ready, 6);
  EXPECT_EQ(fixed->View.Preview.Rows.size(), 6u);
  EXPECT_EQ(fixed->View.Lines[0].Row.Reading, "268");
  EXPECT_EQ(fixed->View.Preview.Rows[0].SourceCell, "Data!G3");
  EXPECT_TRUE(ledger::ValidatePreview(fixed->View.Preview));
}

TEST(Samples, CleanAndChanged) {
  review::View clean = build("01-clean.xlsx");
  ASSERT_EQ(clean.Lines.size(), 100u);
  EXPECT_EQ(clean.Preview.Counts.Ready, 100);
  EXPECT_TRUE(ledger::ValidatePreview(clean.Preview));
  EXPECT_EQ(clean.Lines.front().Group, "0:2");
  EXPECT_EQ(clean.Lines.front().Section, "INTERIM");
  EXPECT_EQ(clean.Lines.front().Row.SourceCell, "Interim!F3");
  EXPECT_EQ(clean.Lines.front().Row.Account, "00000001");
  EXPECT_EQ(clean.Lines.front().Row.Service, "0301");
  EXPECT_EQ(clean.Lines.back().Row.Account, "00000100");
  EXPECT_EQ(clean.Lines.back().Row.Service, "0301");
  EXPECT_EQ(clean.Lines.back().Row.Meter, "MTR0100");
  EXPECT_EQ(clean.Lines.back().Row.Reading, "5099");
  // Services run from 0301 at index 0 to 0399 at index 98, then start over, so index 99 has 0301
  // again.
  EXPECT_EQ(clean.Lines[98].Row.Service, "0399");

  review::View changed = build("03-changed.xlsx");
  ASSERT_EQ(changed.Preview.Rows.size(), 100u);
  int differ = 0;
  for (size_t i = 0; i < 100; ++i) {
    const ledger::PreviewRow& a = clean.Preview.Rows[i];
    const ledger::PreviewRow& b = changed.Preview.Rows[i];
    // The key has to match on the altered row too, so a new reading does not make it a different
    // event.
    EXPECT_EQ(a.EventKey, b.EventKey);
    if (a == b) continue;
    ++differ;
    // The one changed row is the eighth: index 7 has meter MTR0008 and reading 5000 + 7 in the
    // first workbook.
    EXPECT_EQ(a.Meter, "MTR0008");
    EXPECT_EQ(a.Reading, "5007");
    EXPECT_EQ(b.Reading, "98765");
  }
  EXPECT_EQ(differ, 1);
}

TEST(Samples, AmbiguousNeedsTheClerk) {
  review::Book book;
  review::View v = build("04-ambiguous.xlsx", &book);
  ASSERT_EQ(v.Lines.size(), 2u);
  for (const review::Line& l : v.Lines) {
    EXPECT_EQ(l.Issue, "Check columns");
    EXPECT_EQ(l.Group, "0:2");
    // The dash stands where the reading's column would be: no column was chosen, so neither line
    // is ready.
    EXPECT_EQ(l.Map, "A B C D E - H");
  }
  EXPECT_EQ(v.Preview.Counts.Ready, 0);
  std::vector<review::ColumnCandidate> unlabeled;
  for (const auto& c : v.CandidateColumns("0:2")) {
    if (c.Header.empty()) unlabeled.push_back(c);
  }
  ASSERT_EQ(unlabeled.size(), 2u);
  EXPECT_EQ(unlabeled[0].Letter, "F");
  EXPECT_EQ(unlabeled[1].Letter, "G");
  for (const auto& c : unlabeled) {
    ASSERT_EQ(c.Examples.size(), 2u) << c.Letter;
    // Both unlabeled columns hold examples that pass the same digits check, so their contents do
    // not tell which one is the reading.
    for (const auto& e : c.Examples) EXPECT_TRUE(review::digits(e)) << e;
  }
  // F takes the place of the dash. The call names just the first line, yet both lines of the group
  // become ready.
  auto mapped = book.Apply(1, "map", "A B C D E F H", "", v.Lines[0], "F is the reading", "clerk");
  ASSERT_TRUE(mapped) << mapped.error().message();
  EXPECT_EQ(mapped->View.Preview.Counts.Ready, 2);
}

// LibreOffice is the check that the samples are ordinary spreadsheets; it is
// not on every machine.
TEST(Samples, OpenInLibreOffice) {
#if defined(_WIN32)
  GTEST_SKIP() << "runs soffice through a POSIX shell";
#endif
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "soffice is not installed";
  }
  TempDir dir;
  ASSERT_TRUE(WriteAll(dir.path));
  for (const Sample& s : All()) {
    // HOME points into the scratch folder so that LibreOffice keeps its profile there and leaves
    // the user's own alone.
    std::string cmd = "cd '" + dir.path.string() + "' && HOME='" + dir.path.string() +
                      "' soffice --headless --convert-to csv --outdir out '" + std::string(s.Name) +
                      "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << s.Name;
    // The converter keeps the stem: 01-clean.xlsx becomes out/01-clean.csv.
    std::string stem = fs::path(std::string(s.Name)).stem().string();
    std::string csv = readFile(dir.path / "out" / (stem + ".csv"));
    EXPECT_NE(csv.find("Account"), std::string::npos) << s.Name << ": " << csv;
    EXPECT_NE(csv.find("REGULAR"), std::string::npos) << s.Name;
  }
}

}  // namespace
}  // namespace tolvo::samples
