// A folder flush that fails after a move: the moved file is in place. This
// test program interposes fsync and fails the flush of the application
// folder at a chosen count; staging must not leave its staged file behind,
// and install and rollback must go on as if the move had been flushed, so
// the program file is never missing.
#if defined(__linux__)
// Linux only: the interposer relies on the dynamic linker and /proc.

#include <gtest/gtest.h>

#include <set>

#include "base/strings.h"
#include "fixtures.h"
#include "platform/file.h"
#include "testing/folder_flush_fault.h"
#include "update/install.h"

namespace tolvo::update {
namespace {

using namespace ::tolvo::update::testing;
namespace fs = std::filesystem;

constexpr int64_t kRunning = 50001;

std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

class FlushFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(app_);
    WriteFile(exe_, "the old program");
    manifest_ = ManifestBytes(SignedManifest(key_, 50002, "linux", "amd64", image_));
  }
  void TearDown() override { tolvo::testing::FolderFlushFault::Disarm(); }

  // failFlush fails the nth flush of the application folder from now on.
  void failFlush(int nth) { tolvo::testing::FolderFlushFault::Arm(app_, nth); }
  int flushes() const { return tolvo::testing::FolderFlushFault::get().seen; }
  void stopFaults() { tolvo::testing::FolderFlushFault::Disarm(); }

  Result<fs::path> install() {
    return InstallVerified(exe_, manifest_, image_, kRunning, key_.publicKey, "amd64", true,
                           "linux");
  }
  std::string staged() const { return stagedName(50002, Sha256Hex(image_)); }
  std::string backup() const { return "tolvo-v5.before-50002.bak"; }

  TempDir dir_;
  fs::path app_ = dir_ / "app";
  fs::path exe_ = app_ / "tolvo-v5";
  SigningKey key_ = NewKey();
  std::string image_ = MakeELF(62, true);
  std::string manifest_;
};

// The staged file is in place when its flush fails: Stage reports the flush
// error and removes it, so a retry is not refused as already staged.
TEST_F(FlushFaultTest, AStageWhoseFlushFailsLeavesNoStagedFile) {
  failFlush(1);
  auto first = Stage(manifest_, image_, key_.publicKey, kRunning, "amd64", app_, true, "linux");
  ASSERT_FALSE(first);
  EXPECT_TRUE(platform::IsReplacedNotFlushed(first.error())) << first.error().message();
  EXPECT_EQ(listing(app_), std::set<std::string>{"tolvo-v5"});
  stopFaults();
  auto retry = Stage(manifest_, image_, key_.publicKey, kRunning, "amd64", app_, true, "linux");
  ASSERT_TRUE(retry) << retry.error().message();
}

// The three moves of an install: staged file, old program to its rollback
// copy, staged file to the program. A failed flush after the first fails the
// install with nothing changed; after either of the others the move is done
// and the install goes on to the end.
TEST_F(FlushFaultTest, AnInstallGoesOnAfterAMoveInPlace) {
  struct Case {
    int flush;
    bool installed;
  };
  for (const Case& c : {Case{1, false}, Case{2, true}, Case{3, true}}) {
    SCOPED_TRACE(Str("failed flush #", c.flush));
    fs::remove_all(app_);
    SetUp();
    failFlush(c.flush);
    auto got = install();
    EXPECT_GE(flushes(), c.flush);
    stopFaults();
    if (!c.installed) {
      ASSERT_FALSE(got);
      EXPECT_TRUE(platform::IsReplacedNotFlushed(got.error())) << got.error().message();
      EXPECT_EQ(ReadAll(exe_), "the old program");
      EXPECT_EQ(listing(app_), std::set<std::string>{"tolvo-v5"});
      auto retry = install();
      EXPECT_TRUE(retry) << retry.error().message();
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(ReadAll(exe_), image_);
    EXPECT_EQ(ReadAll(app_ / backup()), "the old program");
    EXPECT_EQ(listing(app_), (std::set<std::string>{"tolvo-v5", backup()}));
  }
}

// Rollback's two moves: the program aside, the rollback copy back. A failed
// flush after either still ends with the old program in place and nothing
// left over.
TEST_F(FlushFaultTest, ARollbackGoesOnAfterAMoveInPlace) {
  for (int flush : {1, 2}) {
    SCOPED_TRACE(Str("failed flush #", flush));
    fs::remove_all(app_);
    SetUp();
    auto copy = install();
    ASSERT_TRUE(copy) << copy.error().message();
    failFlush(flush);
    auto st = Rollback(exe_, *copy);
    EXPECT_GE(flushes(), flush);
    stopFaults();
    ASSERT_TRUE(st) << st.error().message();
    EXPECT_EQ(ReadAll(exe_), "the old program");
    EXPECT_EQ(listing(app_), std::set<std::string>{"tolvo-v5"});
  }
}

}  // namespace
}  // namespace tolvo::update

#endif  // defined(__linux__)
