#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "fixtures.h"
#include "update/fetch.h"

namespace tolvo::update {
namespace {

using testing::TempDir;
using testing::WriteFile;

TEST(ReadRegularLimited, ReadsPlainFilesUpToTheLimit) {
  TempDir dir;
  WriteFile(dir / "exact", std::string(100, 'x'));
  auto exact = ReadRegularLimited(dir / "exact", 100);
  ASSERT_TRUE(exact.has_value()) << exact.error().message();
  EXPECT_EQ(*exact, std::string(100, 'x'));
  auto small = ReadRegularLimited(dir / "exact", 1 << 20);
  ASSERT_TRUE(small.has_value());
  EXPECT_EQ(small->size(), 100u);
}

TEST(ReadRegularLimited, RefusesWhatIsNotAPlainFileOfTheRightSize) {
  TempDir dir;
  WriteFile(dir / "file", "payload");
  WriteFile(dir / "empty", "");
  WriteFile(dir / "big", std::string(101, 'x'));
  std::filesystem::create_directory(dir / "folder");
#if !defined(_WIN32)  // MinGW's C++ library makes no symbolic links; Windows has no FIFOs
  std::filesystem::create_symlink(dir / "file", dir / "link");
  std::filesystem::create_symlink(dir / "folder", dir / "folder-link");
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
#endif

  struct Case {
    std::string name;
    int64_t limit;
    std::string want;
  };
  std::vector<Case> cases = {
      {"file", 0, "invalid size limit"},
      {"file", -5, "invalid size limit"},
      {"folder", 100, "update file is not a regular file"},
      {"empty", 100, "update file exceeds size limit"},
      {"big", 100, "update file exceeds size limit"},
  };
#if !defined(_WIN32)
  for (const char* name : {"link", "folder-link", "dangling", "fifo"}) {
    cases.push_back({name, 100, "update file is not a regular file"});
  }
#endif
  for (const Case& c : cases) {
    auto got = ReadRegularLimited(dir / c.name, c.limit);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().message(), c.want) << c.name;
  }
  auto missing = ReadRegularLimited(dir / "missing", 100);
  ASSERT_FALSE(missing.has_value());
  EXPECT_TRUE(IsNotExist(missing.error())) << missing.error().message();
}

}  // namespace
}  // namespace tolvo::update
