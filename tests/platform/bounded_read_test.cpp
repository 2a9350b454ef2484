#include "platform/bounded_read.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "testing/scratch_dir.h"

namespace tolvo::platform {
namespace {

using testing::ScratchDir;

void writeText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

TEST(ReadBounded, WholeFileWithinTheLimitOverLimitOtherwise) {
  ScratchDir dir;
  std::string bytes(200000, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  writeText(dir / "file", bytes);
  writeText(dir / "empty", "");

  struct Case {
    std::string name;
    size_t limit;
    bool over;
    std::string want;
  };
  const Case cases[] = {
      {"file", bytes.size(), false, bytes},      // exactly the limit
      {"file", bytes.size() + 1, false, bytes},  // one byte to spare
      {"file", bytes.size() - 1, true, ""},      // one byte over
      {"file", 0, true, ""},
      {"empty", 0, false, ""},
      {"empty", 10, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " limit " + std::to_string(c.limit));
    auto got = ReadBounded(dir / c.name, c.limit);
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(got->OverLimit, c.over);
    EXPECT_EQ(got->Bytes, c.want);
  }

  auto missing = ReadBounded(dir / "absent", 10);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotExist(missing.error()));
  EXPECT_EQ(missing.error().message(),
            "open " + (dir / "absent").string() + ": no such file or directory");
}

// A 64 GiB sparse file must be refused from its size alone: reading or
// allocating it would take minutes or fail with bad_alloc.
TEST(ReadBounded, HugeFileIsOverLimitBeforeAnythingIsRead) {
  ScratchDir dir;
  writeText(dir / "sparse", "x");
  ASSERT_EQ(::truncate((dir / "sparse").c_str(), int64_t{64} << 30), 0);
  auto got = ReadBounded(dir / "sparse", size_t{1} << 30);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->OverLimit);
  EXPECT_TRUE(got->Bytes.empty());
}

// A device reports no size and never ends: the read stops one byte past the
// limit.
TEST(ReadBounded, EndlessDeviceStopsOneBytePastTheLimit) {
  auto got = ReadBounded("/dev/zero", 100000);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_TRUE(got->OverLimit);
}

// The rest of an open file counts from where the reader stands.
TEST(ReadBounded, RestOfAnOpenFileCountsWhatIsLeft) {
  ScratchDir dir;
  writeText(dir / "record", "HEAD:0123456789");
  for (size_t limit : {size_t{10}, size_t{9}}) {
    auto file = InputFile::Open(dir / "record");
    ASSERT_TRUE(file);
    char head[5];
    ASSERT_EQ(*file->Read(head, sizeof head), sizeof head);
    auto rest = ReadBounded(*file, limit);
    ASSERT_TRUE(rest) << rest.error().message();
    EXPECT_EQ(rest->OverLimit, limit < 10) << limit;
    EXPECT_EQ(rest->Bytes, limit < 10 ? "" : "0123456789");
  }
}

}  // namespace
}  // namespace tolvo::platform
