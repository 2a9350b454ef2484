/*
 * Runs staging, installing and rolling back on real files in a scratch folder. The fixture writes
 * an old program and signs a manifest for a new image; a test then installs, spoils a file or
 * swaps an argument, and compares file contents and the exact folder listing. The listing matters
 * as much as the error text, since it shows that neither a success nor a refusal leaves stray
 * files behind. Image, system and architecture are passed in explicitly, so a Linux image serves
 * on any platform.
 */
#include "update/install.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <set>

#include "base/strings.h"
#include "fixtures.h"
#include "platform/text_path.h"

namespace tolvo::update {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// One below build 50002, which the fixture signs, so the package counts as an upgrade.
constexpr int64_t kRunning = 50001;

// A set makes the comparison independent of the order in which the directory is read. Comparing
// whole sets also reveals unexpected files.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

#if !defined(_WIN32)  // Windows files have no permission bits
// Uses lstat so that a symbolic link would report its own mode, not its target's. The mask drops
// the file type and keeps the permission, set-id and sticky bits.
unsigned mode(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}
#endif

class InstallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(app_);
    WriteFile(exe_, "the old program");
    manifest_ = ManifestBytes(SignedManifest(key_, 50002, "linux", "amd64", image_));
  }

  // Calls the inner installVerified because it takes hooks, which let a test act between staging
  // and reading back.
  Result<fs::path> install(bool idle = true, const InstallHooks& hooks = {}) {
    return installVerified(exe_, manifest_, image_, kRunning, key_.publicKey, "amd64", idle,
                           "linux", hooks);
  }
  // The name depends on both build and image hash, so it must use the same build number as the
  // manifest made in SetUp.
  std::string staged() const { return stagedName(50002, Sha256Hex(image_)); }

  // Declaration order matters: the paths below are built from this member, and it is destroyed
  // after them.
  TempDir dir_;
  // Letters inside and outside Windows-1252: every rename of the install must
  // name the folder in UTF-16, not in the ANSI code page.
  fs::path app_ =
      dir_.path() /
      platform::PathFromUTF8("Z\xc3\xa4hler \xc5\x81\xc3\xb3\x64\xc5\xba \xe6\xa4\x9c\xe9\x87\x9d");
  fs::path exe_ = app_ / "tolvo-v5";
  SigningKey key_ = NewKey();
  std::string image_ = MakeELF(62, true);
  std::string manifest_;
};

TEST_F(InstallTest, StagedNameKeepsItsPattern) {
  // Only the first 12 digits of the hash enter the name: the 16 digits given here lose their last
  // four, "cdef".
  EXPECT_EQ(stagedName(50002, "0123456789abcdef"),
            Str("tolvo-update-50002-0123456789ab", kExecutableSuffix));
  EXPECT_EQ(rollbackPath("/opt/tolvo-v5", 7), fs::path("/opt/tolvo-v5.before-7.bak"));
  EXPECT_EQ(failedPath("/opt/tolvo-v5"), fs::path("/opt/tolvo-v5.failed"));
}

TEST_F(InstallTest, StageWritesOwnerOnlyFolderAndExecutableFile) {
  // Neither "a" nor "a/b" exists yet, so Stage has to create the missing parents too.
  const fs::path folder = dir_ / "a" / "b";
  auto path = Stage(manifest_, image_, key_.publicKey, kRunning, "amd64", folder, true, "linux");
  ASSERT_TRUE(path.has_value()) << path.error().message();
  EXPECT_EQ(*path, folder / staged());
  EXPECT_EQ(ReadAll(*path), image_);
#if !defined(_WIN32)
  EXPECT_EQ(mode(folder), 0700u);
  EXPECT_EQ(mode(*path), 0700u);
#endif
  EXPECT_EQ(listing(folder), std::set<std::string>{staged()});

  // An identical package is refused too: a staged file is not overwritten or reused.
  auto again = Stage(manifest_, image_, key_.publicKey, kRunning, "amd64", folder, true, "linux");
  ASSERT_FALSE(again.has_value());
  EXPECT_EQ(again.error().message(), "staged update already exists");

  auto noFolder = Stage(manifest_, image_, key_.publicKey, kRunning, "amd64", "", true, "linux");
  ASSERT_FALSE(noFolder.has_value());
  EXPECT_EQ(noFolder.error().message(), "staging directory is required");
}

TEST_F(InstallTest, RefusedWhenNotIdleBeforeReadingAnything) {
  // A manifest that would fail Verify shows the idle check came first.
  const fs::path folder = dir_ / "never";
  auto stage = Stage("not a manifest", "", "", kRunning, "amd64", folder, false, "linux");
  ASSERT_FALSE(stage.has_value());
  EXPECT_EQ(stage.error().message(), "update staging refused: application is not idle");
  EXPECT_FALSE(fs::exists(folder));

  // The message differs from Stage's, which shows that the install makes its own idle check before
  // staging.
  auto inst =
      installVerified(exe_, "not a manifest", "", kRunning, "", "amd64", false, "linux", {});
  ASSERT_FALSE(inst.has_value());
  EXPECT_EQ(inst.error().message(), "a run is active");
  EXPECT_EQ(listing(app_), std::set<std::string>{"tolvo-v5"});
}

TEST_F(InstallTest, InstallsThenRollsBack) {
  auto backup = install();
  ASSERT_TRUE(backup.has_value()) << backup.error().message();
  // The returned path is what Rollback needs later. Its name carries the new build, 50002, not the
  // build it holds.
  EXPECT_EQ(*backup, app_ / "tolvo-v5.before-50002.bak");
  EXPECT_EQ(ReadAll(exe_), image_);
  EXPECT_EQ(ReadAll(*backup), "the old program");
#if !defined(_WIN32)
  EXPECT_EQ(mode(exe_) & 0100, 0100u) << "the new program can be started";
#endif
  EXPECT_EQ(listing(app_), (std::set<std::string>{"tolvo-v5", "tolvo-v5.before-50002.bak"}));

  // The same upgrade again changes nothing while its rollback copy exists.
  auto second = install();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().message(), "a rollback copy already exists for this upgrade");
  EXPECT_EQ(ReadAll(exe_), image_);
  EXPECT_EQ(listing(app_), (std::set<std::string>{"tolvo-v5", "tolvo-v5.before-50002.bak"}));

  // Rollback uses up the copy and removes the new program, so neither a .bak nor a .failed file
  // remains.
  ASSERT_TRUE(Rollback(exe_, *backup).has_value());
  EXPECT_EQ(ReadAll(exe_), "the old program");
  EXPECT_EQ(listing(app_), std::set<std::string>{"tolvo-v5"});
}

TEST_F(InstallTest, ExistingStagedFileIsLeftAlone) {
  // The file sits at the very name the install would use. Cleanup after a failure may remove just
  // what this install staged, so a file that was there before must survive.
  WriteFile(app_ / staged(), "someone else's file");
  auto got = install();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "staged update already exists");
  EXPECT_EQ(ReadAll(app_ / staged()), "someone else's file");
  EXPECT_EQ(ReadAll(exe_), "the old program");
  EXPECT_EQ(listing(app_), (std::set<std::string>{"tolvo-v5", staged()}));
}

TEST_F(InstallTest, StagedFileAlteredBeforeReadBackIsRemoved) {
  InstallHooks hooks;
  hooks.AfterStage = [](const fs::path& p) {
    std::string b = ReadAll(p);
    // Flipping one bit of the last byte keeps the size right, so the hash of the file read back
    // has to catch the change.
    b[b.size() - 1] ^= 1;  // same size, other bytes
    WriteFile(p, b);
  };
  auto got = install(true, hooks);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "binary hash does not match manifest");
  EXPECT_EQ(ReadAll(exe_), "the old program");
  EXPECT_EQ(listing(app_), std::set<std::string>{"tolvo-v5"});

  hooks.AfterStage = [](const fs::path& p) { WriteFile(p, ""); };
  // This second run also depends on the first one's cleanup: a leftover staged file would give
  // "staged update already exists" instead. An empty file is refused by the size check, before its
  // hash is compared.
  got = install(true, hooks);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "update file exceeds size limit");
  EXPECT_EQ(listing(app_), std::set<std::string>{"tolvo-v5"});
}

TEST_F(InstallTest, RefusesAnInstallationThatIsNotAPlainFile) {
  fs::remove(exe_);
  auto missing = install();
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().message(), "the installation is not a regular file");

#if !defined(_WIN32)  // MinGW's C++ library makes no symbolic links
  WriteFile(app_ / "real", "the old program");
  fs::create_symlink(app_ / "real", exe_);
  // The link's target is a plain file, so the refusal shows that the link itself is examined and
  // not followed.
  auto link = install();
  ASSERT_FALSE(link.has_value());
  EXPECT_EQ(link.error().message(), "the installation is not a regular file");
  EXPECT_EQ(listing(app_), (std::set<std::string>{"real", "tolvo-v5"}));
#endif
}

TEST_F(InstallTest, UnverifiedPackageWritesNothing) {
  // The package is intact but signed with the fixture's key, so checking it against another public
  // key must fail before anything is staged.
  auto other = NewKey();
  auto got = installVerified(exe_, manifest_, image_, kRunning, other.publicKey, "amd64", true,
                             "linux", {});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "signature verification failed");
  EXPECT_EQ(listing(app_), std::set<std::string>{"tolvo-v5"});
}

TEST_F(InstallTest, RollbackNeedsAPlainRollbackCopy) {
  // The copy is checked before the program is moved aside; otherwise a bad path would leave no
  // program in place.
  auto none = Rollback(exe_, app_ / "tolvo-v5.before-50002.bak");
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().message(), "rollback backup missing or invalid");
  EXPECT_EQ(ReadAll(exe_), "the old program");

  fs::create_directory(app_ / "folder.bak");
  auto folder = Rollback(exe_, app_ / "folder.bak");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message(), "rollback backup missing or invalid");
  EXPECT_EQ(listing(app_), (std::set<std::string>{"folder.bak", "tolvo-v5"}));
}

TEST_F(InstallTest, RollbackReplacesAnOldFailedCopyAndWorksWithoutExecutable) {
  // Rollback moves the current program to the .failed name, so a file left there earlier must not
  // block it. The copy's name need not follow the rollbackPath pattern.
  WriteFile(app_ / "tolvo-v5.failed", "left over");
  WriteFile(app_ / "copy.bak", "the previous program");
  ASSERT_TRUE(Rollback(exe_, app_ / "copy.bak").has_value());
  EXPECT_EQ(ReadAll(exe_), "the previous program");
  EXPECT_EQ(listing(app_), std::set<std::string>{"tolvo-v5"});

  // With no program to move aside, the copy must still be put in place.
  fs::remove(exe_);
  WriteFile(app_ / "copy.bak", "the previous program");
  ASSERT_TRUE(Rollback(exe_, app_ / "copy.bak").has_value());
  EXPECT_EQ(ReadAll(exe_), "the previous program");
  EXPECT_EQ(listing(app_), std::set<std::string>{"tolvo-v5"});
}

}  // namespace
}  // namespace tolvo::update
