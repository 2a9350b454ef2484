/*
 * Checks the owner-only folders, exclusively created files and renames that durable storage is
 * built on, reading modes and contents back from the real file system. Each test works in its own
 * ScratchDir.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <string>

#include "platform/bounded_read.h"
#include "testing/scratch_dir.h"

namespace tolvo::platform {
namespace {

using testing::ScratchDir;

void writeText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// A failed read is recorded as a test failure but yields an empty string, so the calling test goes
// on to its own comparison. The limit is 1 MiB.
std::string slurp(const std::filesystem::path& p) {
  auto read = ReadBounded(p, 1 << 20);
  EXPECT_TRUE(read && !read->OverLimit) << p;
  return read ? read->Bytes : std::string();
}

// Keeps only the nine permission bits, so results compare directly with octal values such as 0700.
mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

TEST(MakeOwnerDirs, CreatesParentsOwnerOnlyAndAcceptsExisting) {
  ScratchDir dir;
  auto deep = dir / "a" / "b" / "c";
  ASSERT_TRUE(MakeOwnerDirs(deep));
  for (auto p : {dir / "a", dir / "a" / "b", deep}) EXPECT_EQ(modeOf(p), 0700u) << p;
  EXPECT_TRUE(MakeOwnerDirs(deep));  // existing folder: fine, unchanged

  // A plain file in the middle of the path must stop the call instead of being replaced or
  // skipped.
  writeText(dir / "file", "x");
  auto st = MakeOwnerDirs(dir / "file" / "sub");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("not a directory"), std::string::npos)
      << st.error().message();
}

TEST(NewFile, ExclusiveOwnerOnlyAndNeverReused) {
  ScratchDir dir;
  auto path = dir / "new";
  auto f = NewFile::CreateExclusive(path);
  ASSERT_TRUE(f) << f.error().message();
  ASSERT_TRUE(f->WriteAll("hello"));
  ASSERT_TRUE(f->Sync());
  ASSERT_TRUE(f->Close());
  EXPECT_FALSE(f->isOpen());
  EXPECT_EQ(modeOf(path), 0600u);
  EXPECT_EQ(slurp(path), "hello");

  // The name is taken now, so exclusive creation fails with kExist and must not truncate what is
  // there.
  auto again = NewFile::CreateExclusive(path);
  ASSERT_FALSE(again);
  EXPECT_TRUE(Is(again.error(), kExist));
  EXPECT_EQ(slurp(path), "hello");
}

TEST(ReplaceDurably, ReplacesTargetAndRefusesNulPaths) {
  ScratchDir dir;
  writeText(dir / "target", "old");
  writeText(dir / "tmp", "new");
  ASSERT_TRUE(ReplaceDurably(dir / "tmp", dir / "target"));
  EXPECT_EQ(slurp(dir / "target"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / "tmp"));

  // Passed on as a C string, this path would end at the NUL and name the real "tmp" file, and
  // "newer" would replace the target. The call has to refuse it before renaming, which the
  // unchanged "new" shows.
  std::string withNul = (dir / "tmp").string() + std::string(1, '\0') + "x";
  writeText(dir / "tmp", "newer");
  auto st = ReplaceDurably(std::filesystem::path(withNul), dir / "target");
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "invalid argument");
  EXPECT_EQ(slurp(dir / "target"), "new");

  auto missing = ReplaceDurably(dir / "absent", dir / "target");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotExist(missing.error()));
}

}  // namespace
}  // namespace tolvo::platform
