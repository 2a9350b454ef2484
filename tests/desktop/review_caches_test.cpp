// What the review page keeps from one step to the next instead of doing it
// again: the saved workbooks list's entries, the workbook as read, and the
// rows list it filters in place. Each must give exactly what doing the work
// afresh gives.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "base/json.h"
#include "desktop/constants.h"
#include "desktop/control_ids.h"
#include "fixture.h"
#include "review/book.h"
#include "samples/samples.h"
#include "workbook_fixture.h"

namespace tolvo::desktop {
namespace {

namespace fs = std::filesystem;
using testing::DesktopTest;

constexpr int kClean = 0, kAmbiguous = 3, kSections = 4;

class ReviewCachesTest : public DesktopTest {
 protected:
  // The rows list and its index must be what filtering the whole view from
  // an empty list gives.
  void expectAfresh(const std::string& step) {
    // The view kept and updated is the view a build of the book gives.
    Result<review::View> built = d->book->Build();
    ASSERT_TRUE(built) << step;
    ASSERT_EQ(d->view.Lines.size(), built->Lines.size()) << step;
    for (size_t i = 0; i < built->Lines.size(); ++i) {
      EXPECT_EQ(json::Encode(review::ToJSON(d->view.Lines[i])),
                json::Encode(review::ToJSON(built->Lines[i])))
          << step;
    }
    EXPECT_EQ(d->view.Preview, built->Preview) << step;

    const std::vector<std::string> shown = lines(kRowsList);
    const std::vector<int> index = d->rowIndex;
    d->prepareRows();
    d->listedValid = false;
    d->filterRows();
    EXPECT_EQ(shown, lines(kRowsList)) << step;
    EXPECT_EQ(index, d->rowIndex) << step;
    EXPECT_EQ(static_cast<size_t>(d->win.count(kRowsList)), d->rowIndex.size()) << step;
  }
  fs::path savedFile(std::string_view sample) {
    return dataDir / "workbooks" / "TEST" / (review::ID(samples::Read(sample).value()) + ".t5");
  }
};

TEST_F(ReviewCachesTest, RowsListHoldsWhatFilteringAfreshGives) {
  openSample(kClean);
  // Narrowing, widening, a needle that is not an extension of the last one,
  // nothing found, and back to everything.
  for (const char* needle :
       {"m", "mtr", "mtr00", "mtr009", "mtr0091", "mtr00", "0000002", "zz", "", "f1"}) {
    type(kFilterEdit, needle);
    expectAfresh(std::string("needle ") + needle);
  }
  type(kFilterEdit, "mtr00");
  choose(kRowsList, 2);
  type(kReadingEdit, "6000");
  type(kReviewNoteEdit, "read from the photo");
  click(kSaveEditButton);
  ASSERT_EQ(d->book->Version, 2);
  expectAfresh("after an edit");
  EXPECT_NE(lines(kRowsList).at(2).find("6000"), std::string::npos) << lines(kRowsList).at(2);

  // A re-mapping gives rows issues under the same needle: the issues-only
  // list must follow the new view, not only the rows listed before.
  openSample(kSections);
  click(kFilterIssuesButton);
  ASSERT_EQ(d->rowIndex.size(), 2u);
  choose(kRowsList, 0);
  type(kColumnOrderEdit, "A B C G E D F");
  type(kReviewNoteEdit, "period and reading were swapped");
  answers = {true};
  click(kMapSectionButton);
  ASSERT_TRUE(warnings().empty()) << warnings().back();
  ASSERT_EQ(d->book->Version, 2);
  // Period and reading swapped: every row of the section has an issue now.
  EXPECT_EQ(d->rowIndex.size(), 3u);
  expectAfresh("issues only after a mapping");
}

// Excluding one of two lines with the same key makes the other eligible: a
// row the change did not name is drawn again too.
TEST_F(ReviewCachesTest, RowsOfOtherLinesFollowTheirDuplicateKey) {
  using review::fixture::DataRow;
  const std::string bytes =
      review::fixture::MakeWorkbook({{"Data",
                                      {review::fixture::StandardHeader(), DataRow("00000001", "5"),
                                       DataRow("00000002", "6"), DataRow("00000001", "7")}}});
  ASSERT_TRUE(d->intake(bytes, "twice.xlsx", "", "", "", ""));
  auto state = [&](size_t row) { return lines(kRowsList).at(row); };
  ASSERT_NE(state(0).find("Duplicate key"), std::string::npos) << state(0);
  ASSERT_NE(state(2).find("Duplicate key"), std::string::npos) << state(2);
  choose(kRowsList, 2);
  type(kReviewNoteEdit, "entered twice");
  click(kExcludeButton);
  ASSERT_EQ(d->book->Version, 2);
  EXPECT_NE(state(0).find("Eligible"), std::string::npos) << state(0);
  EXPECT_NE(state(2).find("Excluded"), std::string::npos) << state(2);
  expectAfresh("after excluding a duplicate");

  choose(kRowsList, 2);
  type(kReviewNoteEdit, "it was right");
  click(kRestoreButton);
  ASSERT_EQ(d->book->Version, 3);
  EXPECT_NE(state(0).find("Duplicate key"), std::string::npos) << state(0);
  expectAfresh("after restoring it");
}

TEST_F(ReviewCachesTest, SavedListReadsAFileAgainWhenItChanges) {
  openSample(kClean);
  openSample(kAmbiguous);
  ASSERT_EQ(lines(kSavedList).size(), 2u);
  const fs::path clean = savedFile("01-clean.xlsx");
  const fs::path ambiguous = savedFile("04-ambiguous.xlsx");
  ASSERT_TRUE(fs::exists(clean) && fs::exists(ambiguous));

  // Another book's record under this name no longer matches its content.
  fs::copy_file(ambiguous, clean, fs::copy_options::overwrite_existing);
  fs::last_write_time(clean, fs::last_write_time(clean) + std::chrono::hours(1));
  click(kNavWorkbooks);
  const std::string unreadable = "Unreadable file  " + clean.filename().string().substr(0, 8);
  std::vector<std::string> listed = lines(kSavedList);
  EXPECT_NE(std::find(listed.begin(), listed.end(), unreadable), listed.end());

  // A removed file leaves the list; saved again, it is read again.
  fs::remove(clean);
  click(kNavWorkbooks);
  EXPECT_EQ(lines(kSavedList).size(), 1u);
  openSample(kClean);
  listed = lines(kSavedList);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(std::find(listed.begin(), listed.end(), unreadable), listed.end());
}

}  // namespace
}  // namespace tolvo::desktop
