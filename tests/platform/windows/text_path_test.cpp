#include "platform/text_path.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/bounded_read.h"
#include "platform/file.h"
#include "platform/lock_file.h"
#include "platform/bounded_read.h"
#include "platform/plain_file.h"
#include "platform/process.h"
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
using testing::WideEnvVar;

// Inside Windows-1252, outside it (Polish), and outside every single-byte
// code page (Japanese).
constexpr const char* kNames[] = {"Z\xc3\xa4hler", "\xc5\x81\xc3\xb3\x64\xc5\xba",
                                  "\xe6\xa4\x9c\xe9\x87\x9d"};
constexpr const wchar_t* kWideNames[] = {L"Z\u00e4hler", L"\u0141\u00f3d\u017a", L"\u691c\u91dd"};

TEST(TextPath, UTF8NamesBecomeTheirUTF16Names) {
  for (size_t i = 0; i < std::size(kNames); ++i) {
    std::filesystem::path p = PathFromUTF8(kNames[i]);
    EXPECT_EQ(p.native(), kWideNames[i]);
    EXPECT_EQ(PathToUTF8(p), kNames[i]);
  }
  // A stray byte names no file rather than another one.
  EXPECT_EQ(PathFromUTF8("a\xff"
                         "b")
                .native(),
            L"a\ufffdb");
}

TEST(TextPath, LongPathsGetThePrefix) {
  std::wstring segment(60, L'x');
  std::wstring longDrive =
      L"C:\\" + segment + L"\\" + segment + L"\\" + segment + L"\\" + segment + L"\\" + segment;
  struct Case {
    std::wstring in, want;
  } cases[] = {
      {L"C:\\short\\path", L"C:\\short\\path"},
      {longDrive, L"\\\\?\\" + longDrive},
      // "." and ".." and "/" are resolved first: the prefix turns that off.
      {L"C:/" + segment + L"/./" + segment + L"/../" + segment + L"/" + segment + L"/" + segment,
       L"\\\\?\\C:\\" + segment + L"\\" + segment + L"\\" + segment + L"\\" + segment},
      {L"\\\\server\\share\\" + segment + L"\\" + segment + L"\\" + segment + L"\\" + segment,
       L"\\\\?\\UNC\\server\\share\\" + segment + L"\\" + segment + L"\\" + segment + L"\\" +
           segment},
      {L"\\\\?\\" + longDrive, L"\\\\?\\" + longDrive},  // already prefixed
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Win32Path(std::filesystem::path(c.in)), c.want) << PathToUTF8(c.in);
  }
}

// Every file operation of the platform works in a folder named outside the
// code page and deeper than MAX_PATH.
TEST(TextPath, FileOperationsReachDeepNonASCIIFolders) {
  ScratchDir dir;
  std::filesystem::path folder = dir.path();
  for (const char* name : kNames) folder /= PathFromUTF8(name);
  while (folder.native().size() <= MAX_PATH + 20) {
    folder /= PathFromUTF8(std::string(40, 'd') + kNames[2]);
  }
  ASSERT_TRUE(MakeOwnerDirs(folder));

  std::filesystem::path target = folder / PathFromUTF8(std::string(kNames[0]) + ".json");
  std::filesystem::path temp = folder / L".tmp-x";
  auto f = NewFile::CreateExclusive(temp);
  ASSERT_TRUE(f) << f.error().message();
  ASSERT_TRUE(f->WriteAll("content"));
  ASSERT_TRUE(f->Sync());
  ASSERT_TRUE(f->Close());
  Status moved = ReplaceDurably(temp, target);
  ASSERT_TRUE(moved) << moved.error().message();

  auto read = ReadBounded(target, 7);
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->Bytes, "content");
  auto look = LookNoFollow(target);
  ASSERT_TRUE(look) << look.error().message();
  EXPECT_TRUE(look->Regular);
  EXPECT_EQ(look->Size, 7);
  auto in = InputFile::Open(target);
  ASSERT_TRUE(in) << in.error().message();

  auto lock = LockFile::TryLock(folder / L"ledger.lock");
  ASSERT_TRUE(lock) << lock.error().message();
  EXPECT_FALSE(LockFile::TryLock(folder / L"ledger.lock"));

  // A message names the folder in UTF-8, not in the ANSI code page.
  auto missing = ReadBounded(folder / L"missing", 7);
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().message().find(kNames[2]), std::string::npos)
      << missing.error().message();
  EXPECT_TRUE(IsNotExist(missing.error()));

  in = InputFile();
  EXPECT_TRUE(RemoveFile(target));
  EXPECT_FALSE(LookNoFollow(target));
  (void)lock->Release();
  testing::RemoveTree(dir.path());
}

TEST(TextPath, EnvironmentIsReadInUTF16) {
  WideEnvVar set(L"TOLVO_TEST_TEXT", std::wstring(L"C:\\") + kWideNames[1] + L"\\" + kWideNames[2]);
  WideEnvVar empty(L"TOLVO_TEST_EMPTY", L"");
  WideEnvVar unset(L"TOLVO_TEST_UNSET", std::nullopt);
  EXPECT_EQ(EnvironmentVariable("TOLVO_TEST_TEXT"),
            std::string("C:\\") + kNames[1] + "\\" + kNames[2]);
  EXPECT_EQ(EnvironmentVariable("TOLVO_TEST_EMPTY"), std::string());
  EXPECT_EQ(EnvironmentVariable("TOLVO_TEST_UNSET"), std::nullopt);
}

// Both programs read their arguments through ProgramArguments: names outside
// the ANSI code page arrive whole, where argv would hold "?".
TEST(TextPath, ProgramArgumentsComeFromTheUTF16CommandLine) {
  ProcessSpec proc;
  proc.Path = testing::ChildPath();
  proc.Args = {"program-args", kNames[0], kNames[1], std::string(kNames[2]) + " mit Leerzeichen",
               ""};
  auto r = RunProcess(Context::Background().WithTimeout(std::chrono::seconds(30)), proc);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->ExitCode, 0);
  std::string want;
  for (size_t i = 0; i < proc.Args.size(); ++i) want += proc.Args[i] + '\0';
  EXPECT_EQ(r->Output, want);
}

// Redirected, standard output carries the UTF-8 bytes as written: no code
// page conversion, no carriage return added, a character split across two
// writes whole.
TEST(TextPath, RedirectedOutputIsTheUTF8Bytes) {
  ProcessSpec proc;
  proc.Path = testing::ChildPath();
  std::string text = std::string(kNames[2]) + " " + kNames[1] + " " + kNames[0];
  proc.Args = {"print", text};
  auto r = RunProcess(Context::Background().WithTimeout(std::chrono::seconds(30)), proc);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->ExitCode, 0);
  EXPECT_EQ(r->Output, text + "\n");
}

}  // namespace
}  // namespace tolvo::platform
