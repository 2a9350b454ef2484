// tolvoctl preview make over real saved reviews and a real store: the
// preview a script hands to "ledger import" and "ledger run" is the one the
// desktop's confirmation page would hand the ledger.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/json.h"
#include "platform/user.h"
#include "review/book.h"
#include "review/confirm.h"
#include "review/saved_book.h"
#include "testing/scratch_dir.h"
#include "tolvoctl_run.h"
#include "workbook_fixture.h"

namespace tolvo {
namespace {

using testing::EnvVar;
using testing::runTolvoctl;
using testing::ScratchDir;
using testing::slurpFile;

class TolvoctlPreviewMake : public ::testing::Test {
 protected:
  void SetUp() override {
    auto written = runTolvoctl(dir.path(), {"samples", (dir / "s").string()});
    ASSERT_EQ(written.exitCode, 0) << written.err;
    auto folder = platform::UserDataFolder();
    ASSERT_TRUE(folder.has_value()) << folder.error().message();
    desktopData = *folder;
  }

  testing::Run make(std::vector<std::string> args) {
    args.insert(args.begin(), {"preview", "make"});
    return runTolvoctl(dir.path(), std::move(args));
  }
  static json::Value parsed(const testing::Run& r) {
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto doc = json::Parse(r.out);
    EXPECT_TRUE(doc.has_value()) << r.out;
    return doc ? *doc : json::Value();
  }

  ScratchDir dir;
  testing::UserHome home{dir.path()};
#if defined(_WIN32)
  EnvVar user{"USERNAME", "clerk-7"};
#else
  EnvVar user{"USER", "clerk-7"};
#endif
  std::filesystem::path desktopData;
  std::string workbook = (dir / "s" / "05-sections.xlsx").string();
};

TEST_F(TolvoctlPreviewMake, TheSavedReviewReachesARealStore) {
  // No saved review: version 1, and nothing is written anywhere.
  json::Value fresh = parsed(make({workbook}));
  EXPECT_EQ(fresh.find("revision")->integer(), 1);
  EXPECT_EQ(fresh.find("operator")->string(), "clerk-7");
  EXPECT_EQ(fresh.find("lane")->string(), "TEST");
  EXPECT_EQ(fresh.find("source")->find("name")->string(), "05-sections.xlsx");
  EXPECT_EQ(fresh.find("rows")->items().size(), 5u);
  EXPECT_FALSE(std::filesystem::exists(desktopData));

  // The desk reviews the workbook under another name and excludes a row.
  auto opened = review::Open(slurpFile(workbook), "june.xlsx", "TEST", review::Link{});
  ASSERT_TRUE(opened.has_value()) << opened.error().message();
  auto view = opened->Build();
  ASSERT_TRUE(view.has_value());
  const review::Line* eligible = nullptr;
  for (const review::Line& l : view->Lines) {
    if (l.Issue.empty() && eligible == nullptr) eligible = &l;
  }
  ASSERT_NE(eligible, nullptr);
  auto applied = opened->Apply(1, "exclude", "", "", *eligible, "meter replaced", "clerk-7");
  ASSERT_TRUE(applied.has_value()) << applied.error().message();
  const std::filesystem::path archive = desktopData / review::kSavedBooksFolder;
  ASSERT_TRUE(applied->Book.Save(archive).has_value());
  const std::string savedBytes = slurpFile(applied->Book.Path(archive));

  testing::Run current = make({workbook});
  json::Value reviewed = parsed(current);
  EXPECT_EQ(reviewed.find("revision")->integer(), 2);
  EXPECT_EQ(reviewed.find("source")->find("name")->string(), "june.xlsx");
  EXPECT_EQ(reviewed.find("counts")->find("excluded")->integer(), 1);
  // Exactly what the desktop confirms for that book.
  auto desk = review::Confirm(applied->View, platform::UserName());
  ASSERT_TRUE(desk.has_value()) << desk.error().message();
  EXPECT_EQ(json::Encode(reviewed), json::Encode(ledger::ToJSON(*desk)));
  EXPECT_EQ(slurpFile(applied->Book.Path(archive)), savedBytes);  // read only

  // Another data folder, or the other lane, has no saved review of it.
  EXPECT_EQ(
      parsed(make({workbook, "--data", (dir / "other").string()})).find("revision")->integer(), 1);
  json::Value finalLane = parsed(make({workbook, "--lane", "FINAL"}));
  EXPECT_EQ(finalLane.find("lane")->string(), "FINAL");
  EXPECT_EQ(finalLane.find("revision")->integer(), 1);
  // The desktop's own folder given as --data is the same review.
  EXPECT_EQ(make({workbook, "--data", desktopData.string()}).out, current.out);

  // The script's flow: import, then run, into a real store.
  const std::string store = (dir / "store").string(), previewFile = (dir / "p.json").string();
  std::ofstream(previewFile, std::ios::binary) << current.out;
  json::Value imported = parsed(runTolvoctl(dir.path(), {"ledger", "import", store, previewFile}));
  EXPECT_EQ(imported.find("new")->integer(), 4);
  json::Value ran = parsed(runTolvoctl(dir.path(), {"ledger", "run", store, previewFile}));
  EXPECT_EQ(ran.find("committed")->integer(), 4);
  json::Value status = parsed(runTolvoctl(dir.path(), {"ledger", "status", store}));
  EXPECT_EQ(status.find("Committed")->integer(), 4);
}

TEST_F(TolvoctlPreviewMake, RefusalsChangeNothing) {
  using review::fixture::DataRow;
  const std::string blank = (dir / "blank.xlsx").string();
  std::ofstream(blank, std::ios::binary) << review::fixture::MakeWorkbook(
      {{"S", {review::fixture::StandardHeader(), DataRow("00000001", "")}}});
  // A damaged saved review is reported, and left for the desk to see.
  auto opened = review::Open(slurpFile(workbook), "x.xlsx", "FINAL", review::Link{});
  ASSERT_TRUE(opened.has_value());
  const std::filesystem::path damaged = opened->Path(dir / "damaged" / review::kSavedBooksFolder);
  std::filesystem::create_directories(damaged.parent_path());
  std::ofstream(damaged, std::ios::binary) << "not a saved review";

  const struct {
    std::vector<std::string> args;
    int exit;
    std::string err;  // empty: any one line
  } cases[] = {
      {{workbook, "--lane", "test"}, 1, "choose a review lane\n"},
      {{blank}, 1, "no eligible rows. Check mappings, corrections or exclusions\n"},
      {{(dir / "missing.xlsx").string()}, 1, ""},
      {{workbook, "--lane", "FINAL", "--data", (dir / "damaged").string()}, 1, ""},
      {{}, 2, ""},
      {{workbook, blank}, 2, ""},
      {{workbook, "--limit", "3"}, 2, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "no file" : c.args.back());
    testing::Run r = make(c.args);
    EXPECT_EQ(r.exitCode, c.exit) << r.err;
    EXPECT_EQ(r.out, "");
    if (!c.err.empty()) {
      EXPECT_EQ(r.err, c.err);
    }
    EXPECT_NE(r.err, "");
  }
  EXPECT_EQ(slurpFile(damaged), "not a saved review");
  EXPECT_FALSE(std::filesystem::exists(desktopData));
}

}  // namespace
}  // namespace tolvo
