#include "safeio/safeio.h"

#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>
#include <string>

#include "testing/scratch_dir.h"

namespace tolvo::safeio {
namespace {

// resizeFile makes the file `size` bytes long (sparse where the file system
// can). MinGW's C runtime stops std::filesystem::resize_file at 2 GiB; the
// Win32 calls do not.
void resizeFile(const std::filesystem::path& p, int64_t size) {
#ifdef _WIN32
  HANDLE h = ::CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  LARGE_INTEGER at;
  at.QuadPart = size;
  EXPECT_TRUE(::SetFilePointerEx(h, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(h));
  ::CloseHandle(h);
#else
  std::filesystem::resize_file(p, static_cast<uintmax_t>(size));
#endif
}

using testing::EnvVar;
using testing::ScratchDir;
using testing::UserHome;

void writeBytes(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream(p, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class SafeioTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  UserHome home{dir.path()};
};

TEST_F(SafeioTest, ProtectRefusesEmptyAndMarksRecords) {
  auto empty = Protect("");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "invalid local record");

  auto one = Protect("x");
  ASSERT_TRUE(one) << one.error().message();
  ASSERT_GT(one->size(), kMarker.size());
  EXPECT_EQ(one->substr(0, 9), "TOLVO5DP1");
}

TEST_F(SafeioTest, ReadReturnsExactlyWhatWasProtected) {
  std::string plain = "{\n  \"schemaVersion\": 2\n}\n";
  plain += std::string("\0\x01\xfe", 3);
  auto record = Protect(plain);
  ASSERT_TRUE(record);
  writeBytes(dir / "state.json", *record);
  auto back = Read(dir / "state.json");
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, plain);
}

TEST_F(SafeioTest, ReadErrors) {
  auto record = Protect("secret");
  ASSERT_TRUE(record);
  std::string damaged = *record;
  damaged.back() = static_cast<char>(damaged.back() ^ 0x80);
  // Records too large to hold are refused from their size (the files are
  // sparse: reading them would take minutes, allocating them fail): the
  // marker is checked first, the rest against the 1 GiB limit.
  const int64_t overLimit = 9 + (int64_t{1} << 30) + 1;
  const int64_t huge = int64_t{64} << 30;
  struct Case {
    const char* name;
    std::string bytes;
    std::string want;
    int64_t size = 0;  // when set, the file is extended to this size
  } cases[] = {
      {"marker only", "TOLVO5DP1", "invalid local record"},
      {"plain json", "{\"schemaVersion\":2}", "protected record missing or unreadable"},
      {"shorter than marker", "TOLVO5", "protected record missing or unreadable"},
      {"empty file", "", "protected record missing or unreadable"},
      {"other marker", "TOLVO4DP1" + record->substr(9), "protected record missing or unreadable"},
      {"damaged blob", damaged, "the data is invalid"},
      {"one byte over the limit", *record, "invalid local record", overLimit},
      {"64 GiB with marker", *record, "invalid local record", huge},
      {"64 GiB without marker", "{", "protected record missing or unreadable", huge},
  };
  for (const auto& c : cases) {
    writeBytes(dir / "record", c.bytes);
    if (c.size > 0) resizeFile(dir / "record", c.size);
    auto got = Read(dir / "record");
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), c.want) << c.name;
    EXPECT_FALSE(IsNotExist(got.error())) << c.name;
  }
}

TEST_F(SafeioTest, MissingFileIsRecognisedAsNotExisting) {
  auto got = Read(dir / "absent.t5");
  ASSERT_FALSE(got);
  EXPECT_TRUE(IsNotExist(got.error())) << got.error().message();
}

TEST_F(SafeioTest, RecordOfAnotherKeyIsRefused) {
#if defined(_WIN32)
  GTEST_SKIP() << "a second user is simulated by another XDG_CONFIG_HOME, which DPAPI ignores";
#endif
  auto record = Protect("book");
  ASSERT_TRUE(record);
  writeBytes(dir / "book.t5", *record);
  EnvVar other("XDG_CONFIG_HOME", (dir / "someone-else").string());
  ASSERT_TRUE(Protect("their own"));  // gives the other user a key of their own
  auto got = Read(dir / "book.t5");
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "the data is invalid");
}

}  // namespace
}  // namespace tolvo::safeio
