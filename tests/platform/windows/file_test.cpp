/*
 * Exercises the file helpers on real files, with a scratch folder for each test that touches the
 * disk. Input is prepared with writeText, the helper is called, and the disk is then looked at
 * again through readAll or std::filesystem, so a success result alone does not pass. Failures are
 * told apart by kind, such as IsNotExist or kExist, and after a refused call the old content must
 * still be there.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "platform/bounded_read.h"
#include "platform/plain_file.h"
#include "scratch.h"

namespace tolvo::platform {
namespace {

// ReadFile reads a whole (small) file through the one bounded read.
Result<std::string> ReadFile(const std::filesystem::path& p) {
  auto read = ReadBounded(p, size_t{1} << 30);
  if (!read) return Fail(read.error());
  return std::move(read->Bytes);
}

using testing::ScratchDir;

// Binary mode keeps "\n" from becoming "\r\n", so sizes and contents match the text exactly. The
// stream is a temporary that closes at the end of the statement, so the file is complete before
// the next call opens it.
void writeText(const std::filesystem::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// readAll reads a file that is well within any limit.
Result<std::string> readAll(const std::filesystem::path& p) {
  auto r = ReadBounded(p, size_t{1} << 30);
  if (!r) return Fail(r.error());
  // Over the limit is a successful read with empty Bytes, so without this line a huge file would
  // look like an empty one.
  if (r->OverLimit) return Fail("over limit");
  return std::move(r->Bytes);
}

TEST(MakeOwnerDirs, CreatesParentsAndAcceptsExisting) {
  ScratchDir dir;
  auto deep = dir / "a" / "b" / "c";
  ASSERT_TRUE(MakeOwnerDirs(deep));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(MakeOwnerDirs(deep));  // existing folder: fine
  // Forward slashes are separators on Windows too.
  EXPECT_TRUE(MakeOwnerDirs((dir / "x").string() + "/y/z"));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "x" / "y" / "z"));

  // A plain file in the middle of the path cannot become a folder; the error has to say so.
  writeText(dir / "file", "x");
  auto st = MakeOwnerDirs(dir / "file" / "sub");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("not a directory"), std::string::npos)
      << st.error().message();
}

TEST(ReadBounded, MissingFileIsNotExistAndContentIsExact) {
  ScratchDir dir;
  auto got = ReadBounded(dir / "absent", 100);
  ASSERT_FALSE(got);
  EXPECT_TRUE(IsNotExist(got.error()));
  EXPECT_EQ(got.error().message(),
            "open " + (dir / "absent").string() + ": no such file or directory");
  // Windows reports a missing folder with a different error code than a missing file; both must
  // count as "not exist".
  auto inMissingFolder = ReadBounded(dir / "no-folder" / "absent", 100);
  ASSERT_FALSE(inMissingFolder);
  EXPECT_TRUE(IsNotExist(inMissingFolder.error()));

  // Binary content, line feeds included, comes back unchanged.
  std::string bytes(200000, '\0');
  // Since 7 is odd, i * 7 runs through all 256 byte values before repeating. Index 38 gives 266,
  // which is 10 as a byte (line feed), and index 75 gives 525, which is 13 (carriage return), so a
  // text-mode read would show up.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
  writeText(dir / "big", bytes);
  // A limit equal to the file's size still fits: the limit is the largest size accepted.
  auto read = ReadBounded(dir / "big", bytes.size());
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_FALSE(read->OverLimit);
  EXPECT_EQ(read->Bytes, bytes);
  // One byte more than the limit allows is its own outcome, with nothing kept.
  auto over = ReadBounded(dir / "big", bytes.size() - 1);
  ASSERT_TRUE(over) << over.error().message();
  EXPECT_TRUE(over->OverLimit);
  EXPECT_TRUE(over->Bytes.empty());
}

TEST(NewFile, ExclusiveAndNeverReused) {
  ScratchDir dir;
  auto path = dir / "new";
  auto f = NewFile::CreateExclusive(path);
  ASSERT_TRUE(f) << f.error().message();
  ASSERT_TRUE(f->WriteAll("hello\n"));
  ASSERT_TRUE(f->Sync());
  ASSERT_TRUE(f->Close());
  EXPECT_FALSE(f->isOpen());
  // Closing twice is an error here, not a silent success.
  EXPECT_FALSE(f->Close());
  EXPECT_EQ(*readAll(path), "hello\n");

  auto again = NewFile::CreateExclusive(path);
  ASSERT_FALSE(again);
  EXPECT_TRUE(Is(again.error(), kExist)) << again.error().message();
  // The refused creation must not have truncated the file on its way to failing.
  EXPECT_EQ(*readAll(path), "hello\n");
}

TEST(ReplaceDurably, ReplacesTarget) {
  ScratchDir dir;
  writeText(dir / "target", "old");
  writeText(dir / "tmp", "new");
  auto st = ReplaceDurably(dir / "tmp", dir / "target");
  ASSERT_TRUE(st) << st.error().message();
  EXPECT_EQ(*readAll(dir / "target"), "new");
  // The source is moved, not copied, so its old name is gone afterwards.
  EXPECT_FALSE(std::filesystem::exists(dir / "tmp"));
}

TEST(ReplaceDurably, RefusesNulPathsAndReportsMissingSource) {
  ScratchDir dir;
  writeText(dir / "target", "old");
  writeText(dir / "tmp", "new");
  // Cut at the NUL, this path would name the existing "tmp", and the replacement would go through.
  // The error and the unchanged "old" below show that the whole path was judged.
  std::wstring withNul = (dir / "tmp").native() + std::wstring(1, L'\0') + L"x";
  auto st = ReplaceDurably(std::filesystem::path(withNul), dir / "target");
  ASSERT_FALSE(st);
  EXPECT_NE(st.error().message().find("invalid argument"), std::string::npos);
  EXPECT_EQ(*readAll(dir / "target"), "old");

  auto missing = ReplaceDurably(dir / "absent", dir / "target");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotExist(missing.error())) << missing.error().message();
  EXPECT_EQ(*readAll(dir / "target"), "old");
}

TEST(RemoveFile, RemovesAndReportsMissing) {
  ScratchDir dir;
  writeText(dir / "f", "x");
  ASSERT_TRUE(RemoveFile(dir / "f"));
  EXPECT_FALSE(std::filesystem::exists(dir / "f"));
  auto again = RemoveFile(dir / "f");
  ASSERT_FALSE(again);
  EXPECT_TRUE(IsNotExist(again.error()));
}

TEST(LookNoFollow, TellsPlainFilesFromTheRest) {
  ScratchDir dir;
  writeText(dir / "plain", "12345");
  auto plain = LookNoFollow(dir / "plain");
  ASSERT_TRUE(plain) << plain.error().message();
  EXPECT_TRUE(plain->Regular);
  EXPECT_FALSE(plain->Link);
  EXPECT_EQ(plain->Size, 5);

  // A folder is a successful look with Regular false, not an error.
  auto folder = LookNoFollow(dir.path());
  ASSERT_TRUE(folder);
  EXPECT_FALSE(folder->Regular);

  auto missing = LookNoFollow(dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotExist(missing.error()));
  EXPECT_FALSE(LookNoFollow(dir / "wild*"));

  // Creating a link needs a privilege Windows does not always grant; Wine's
  // links are Unix links that it describes by their target.
  if (!testing::UnderWine() &&
      ::CreateSymbolicLinkW((dir / "link").c_str(), (dir / "plain").c_str(),
                            SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
    auto link = LookNoFollow(dir / "link");
    ASSERT_TRUE(link) << link.error().message();
    // The look describes the link itself. Following it would reach "plain", and Regular would be
    // true.
    EXPECT_TRUE(link->Link);
    EXPECT_FALSE(link->Regular);
  }
}

TEST(InputFile, LooksAgainAfterOpening) {
  ScratchDir dir;
  writeText(dir / "plain", "abc");
  auto f = InputFile::Open(dir / "plain");
  ASSERT_TRUE(f) << f.error().message();
  auto look = f->Look();
  ASSERT_TRUE(look);
  EXPECT_TRUE(look->Regular);
  EXPECT_EQ(look->Size, 3);
  char buf[8];
  auto n = f->Read(buf, sizeof buf);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(buf, *n), "abc");
  // The end of the file is a successful read of zero bytes, so callers stop on 0 and not on an
  // error.
  auto end = f->Read(buf, sizeof buf);
  ASSERT_TRUE(end);
  EXPECT_EQ(*end, 0u);

  // A device opens without waiting and is no plain file.
  auto device = InputFile::Open("NUL");
  ASSERT_TRUE(device) << device.error().message();
  auto deviceLook = device->Look();
  ASSERT_TRUE(deviceLook);
  EXPECT_FALSE(deviceLook->Regular);

  auto missing = InputFile::Open(dir / "absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotExist(missing.error()));
}

TEST(ExecutablePath, IsThisProgram) {
  auto self = ExecutablePath();
  ASSERT_TRUE(self) << self.error().message();
  EXPECT_TRUE(self->is_absolute());
  // The expected name is that of the test program itself, so renaming that program means changing
  // it here.
  EXPECT_EQ(self->filename(), "platform_test.exe");
  EXPECT_TRUE(std::filesystem::exists(*self));
}

}  // namespace
}  // namespace tolvo::platform
