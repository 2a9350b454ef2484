// Saved reviews are replayed against the workbook every time they are shown,
// so a change to how lines are read or evaluated would silently move the
// lines, issues and previews of books clerks have already worked on. These
// digests were taken from the code before the Unicode-aware rules landed;
// plain workbooks and the built-in samples must keep giving exactly them.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/encoding.h"
#include "base/json.h"
#include "review/book.h"
#include "samples/samples.h"
#include "workbook_fixture.h"

namespace tolvo::review {
namespace {

std::string readFixture(const std::string& name) {
  std::ifstream in(std::string(TOLVO_XLSX_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// viewDigest covers everything a clerk sees of a view: every line with its
// cells, warnings, issue and preview row, the preview document and the
// issue summary. `keepSource` false blanks the workbook's digest for books
// whose bytes are built afresh in each run.
std::string viewDigest(const View& view, bool keepSource) {
  json::Value out = json::Value::Object();
  json::Value lines = json::Value::Array();
  for (const Line& line : view.Lines) lines.push(ToJSON(line));
  out.set("lines", std::move(lines));
  ledger::Preview preview = view.Preview;
  if (!keepSource) preview.Source.SHA256.clear();
  out.set("preview", ledger::ToJSON(preview));
  json::Value causes = json::Value::Array();
  for (const CauseGroup& g : view.IssuesByCause()) {
    causes.push(json::Value::Strings({g.Cause, std::to_string(g.Count)}));
  }
  out.set("causes", std::move(causes));
  return Sha256Hex(json::Encode(out));
}

// withChanges adds an edit of the first line and an exclusion of the last,
// so the digest covers overrides and exclusions as well as the plain build.
Book withChanges(Book book, const View& view) {
  const Line& first = view.Lines.front();
  const Line& last = view.Lines.back();
  book.Changes.push_back(
      Change{"2026-01-02T03:04:05Z", "clerk", "edit", first.ID, "4242", "07", "read again"});
  book.Changes.push_back(
      Change{"2026-01-02T03:04:06Z", "clerk", "exclude", last.ID, "", "", "not ours"});
  book.Version = static_cast<int64_t>(book.Changes.size()) + 1;
  return book;
}

struct Golden {
  std::string name;
  std::string lane;
  std::string plain;    // digest of the view of the new book
  std::string changed;  // digest after withChanges
};

// The built fixture: totals rows, INTERIM and DEVIATION sections, a second
// header, a hidden sheet, a formula cell, a duplicate key and bad periods.
std::string builtWorkbook() {
  using fixture::DataRow;
  using fixture::StandardHeader;
  fixture::Rows main = {StandardHeader(),
                        DataRow("1001", "120"),
                        DataRow("1002", "000123", ""),
                        DataRow("1002", "000123", ""),
                        DataRow("1003", "12.5"),
                        {"1004", "WATER", "M-4", "2026-13", "READ", "5"},
                        {"1005", "WATER", "M-5", "202611", "READ", "=1+1"},
                        {" interim "},
                        StandardHeader(),
                        DataRow("2001", ""),
                        {"Total:", "", "", "", "", "999"},
                        {"DEVIATION"},
                        {"Acct", "Service Id", "Meter #", "Billing Month", "Event Type", "NR"},
                        {"3001", "GAS", "M-9", "2026-11", "READ", "77"},
                        {"grand total (all zones)"}};
  fixture::Rows hidden = {StandardHeader(), DataRow("4001", "1")};
  return fixture::MakeWorkbook({{"Readings", main, false}, {"Old", hidden, true}});
}

TEST(StoredViews, PlainWorkbooksAndSamplesKeepTheirViews) {
  std::vector<std::pair<std::string, std::string>> books;
  for (const samples::Sample& s : samples::All()) {
    books.emplace_back(std::string(s.Name), std::string(s.Bytes));
  }
  // The reader's other real fixtures are refused whole (their content type),
  // so they never reach a view.
  books.emplace_back("real/openpyxl-readings.xlsx", readFixture("real/openpyxl-readings.xlsx"));
  books.emplace_back("built", builtWorkbook());

  const std::vector<Golden> golden = {
      {"01-clean.xlsx", "TEST", "92b877a7dcdab5b62f56940236e9bb52da04d5ebde088f2958491bccfbd7fc0a",
       "f4e0279533052a2431a37e2895aecd5afbfc9a307fa50dc24fd19d472212c9b8"},
      {"01-clean.xlsx", "FINAL", "8c1f65ffbe3211bfb9fac3059a12a44ae012f4bf1110f070fa38485002a4f1cc",
       "880f2c33d018e3cd568fd290681a075f8ec99a82edafb2b9871ae8a907350665"},
      {"02-renamed.xlsx", "TEST",
       "39b0e1261b67ca9de1ac7fee986c97247dabe7b6bdf1bffafdf392a26b8ed0c6",
       "62e99b7b2c1f68c6108b7033d9db187dbf6b6a16374bc90f0877a900d7332b3e"},
      {"02-renamed.xlsx", "FINAL",
       "c38610cd0cf5d773ffb1787be99352684960662c090a3ac34f808925a27580cf",
       "f5c6b5bf5712cc58c235cca40be07c4e9027168617563e1ab6d0caa34357dec1"},
      {"03-changed.xlsx", "TEST",
       "767ed654aaec4b3be791f50f170e2e4fc7f508caac99f2a793aa373aeb1053aa",
       "12a61607a8fd467ce51ceae6bf8e21808a87468dfbc9501120a83258f0422a7c"},
      {"03-changed.xlsx", "FINAL",
       "63724f3ea1202c0aced1e0493d05d06bc4a00267c3f494a3be80477aee1497ba",
       "18fa31b319aeb80cbc582f2873cad96c010d48a06e49c72a89d4eb064b725d20"},
      {"04-ambiguous.xlsx", "TEST",
       "8d4f53d8a4a44c1d21c205579cbedc7377e3dd3857c768e9d531eef43aedbe92",
       "8c7a153fe791fe86424e516f8d5a50c7a3aabebf156e9445d8edfece518b7fcc"},
      {"04-ambiguous.xlsx", "FINAL",
       "9b28dc593eb13e96d0dc5b5a835b80c109300722b07018db28084327cfbf1264",
       "fb6e9bd40ba20784a1be4f4b348fba35fe054979547adb72d3cb38d34d5407b9"},
      {"05-sections.xlsx", "TEST",
       "ef6e90d3bef8635deeb224fc6e30133eeccdb1c4f635f710d0390094cd705206",
       "e84185057c3c56fc29426a6ca18cbd9103319f341ea5ee938e2bb2e853466408"},
      {"05-sections.xlsx", "FINAL",
       "479106e37139092c4d5f72430917c9307f2ad9a52f792273748f2c37a30ec9aa",
       "47f1f74a507dd0a8aa8b16f75998fb27d8aea58fa46fc2edd72bce64ca84f0a9"},
      {"real/openpyxl-readings.xlsx", "TEST",
       "db40e5c1483611f9a8c249d2bc92e6bd539792ca0ef9115bd9d12ee311c4a34e",
       "fa3bb9977f1c2240a3f00fdccf410d429b74903e7bdaf9b48f86008558252c28"},
      {"real/openpyxl-readings.xlsx", "FINAL",
       "e5ffc49c957dd26169ca295aa6935b6c8e987b55cc8233c3b31573fc786c9219",
       "bdebad349da68470daa14bfe8ce5908f6dca7e434651ceed628e197d72511b28"},
      {"built", "TEST", "0cbf7295c54b1a6468e44b20a785c866f73b74a9ddff47f5048b52250045425e",
       "0a4cc342d49eb6f2083bfc6e08047f39290b937e806063dfad8939f3aaf7bede"},
      {"built", "FINAL", "3b15dd0e42d0f1907edafed5c0e9dddfad19920d9a24a9459f6132ef707aae3b",
       "fd8a31db22eed69862e6db0557649d3ddabebf02951690a519451d8845a23203"},
  };

  size_t checked = 0;
  for (const auto& [name, bytes] : books) {
    ASSERT_FALSE(bytes.empty()) << name;
    for (std::string_view lane : {kLaneTest, kLaneFinal}) {
      SCOPED_TRACE(name + " " + std::string(lane));
      Result<Book> book = Open(bytes, name, lane, Link{});
      ASSERT_TRUE(book.has_value()) << book.error().message();
      Result<View> view = book->Build();
      ASSERT_TRUE(view.has_value()) << view.error().message();
      Book changed = withChanges(*book, *view);
      Result<View> changedView = changed.Build();
      ASSERT_TRUE(changedView.has_value()) << changedView.error().message();
      const bool keepSource = name != "built";
      Golden got{name, std::string(lane), viewDigest(*view, keepSource),
                 viewDigest(*changedView, keepSource)};
      auto it = std::find_if(golden.begin(), golden.end(), [&](const Golden& g) {
        return g.name == got.name && g.lane == got.lane;
      });
      if (it == golden.end()) {
        ADD_FAILURE() << "no digest for {\"" << got.name << "\", \"" << got.lane << "\", \""
                      << got.plain << "\", \"" << got.changed << "\"},";
        continue;
      }
      EXPECT_EQ(it->plain, got.plain);
      EXPECT_EQ(it->changed, got.changed);
      ++checked;
    }
  }
  EXPECT_EQ(checked, golden.size());
}

}  // namespace
}  // namespace tolvo::review
