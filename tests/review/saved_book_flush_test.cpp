// A new book whose save put the file in place but could not flush its folder
// is a saved book: Add returns it for the caller to keep, with the flush
// error to report, and the next Add finds it.
#if defined(__linux__)
// Linux only: the fault comes from an fsync interposer.

#include <gtest/gtest.h>

#include "platform/file.h"
#include "review/saved_book.h"
#include "safeio/safeio.h"
#include "testing/folder_flush_fault.h"
#include "testing/scratch_dir.h"
#include "workbook_fixture.h"

namespace tolvo::review {
namespace {

using fixture::DataRow;
using fixture::MakeWorkbook;
using fixture::StandardHeader;

TEST(SavedBookFlush, ANewBookInPlaceIsKeptWithItsFlushError) {
  tolvo::testing::ScratchDir scratch;
  tolvo::testing::UserHome home(scratch.path());
  const auto folder = scratch / "workbooks";
  const std::string bytes = MakeWorkbook({{"S", {StandardHeader(), DataRow("00000001", "5")}}});
  auto book = Open(bytes, "june.xlsx", "TEST", Link{});
  ASSERT_TRUE(book) << book.error().message();
  // The lane folder exists (and the key too), so its first flush is the one
  // after the book's move.
  ASSERT_TRUE(platform::MakeOwnerDirs(folder / "TEST"));
  ASSERT_TRUE(safeio::Protect("warm up the key"));

  tolvo::testing::FolderFlushFault::Arm(folder / "TEST", 1);
  auto added = Add(folder, *book);
  const int flushes = tolvo::testing::FolderFlushFault::get().seen;
  tolvo::testing::FolderFlushFault::Disarm();
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_EQ(flushes, 1);
  EXPECT_FALSE(added->Found);
  ASSERT_TRUE(added->Unflushed.has_value());
  EXPECT_TRUE(platform::IsReplacedNotFlushed(*added->Unflushed));
  EXPECT_EQ(added->Book.ID, book->ID);

  auto again = Add(folder, *book);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(again->Found);
  EXPECT_FALSE(again->Unflushed.has_value());
}

}  // namespace
}  // namespace tolvo::review

#endif  // defined(__linux__)
