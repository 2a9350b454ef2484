// Update scheduling as the desktop runs it: the start-up gate's status and
// the idle check after a run, through the window's update queue.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "../update/fixtures.h"
#include "base/encoding.h"
#include "fixture.h"
#include "update/target.h"

namespace tolvo::desktop {
namespace {

using testing::DesktopTest;

// Sets up an update runtime, starts the desktop on it, then checks what the start-up gate and the
// check after a finished run leave behind. Each test fills `updates` before Start(), drives the
// pages with clicks, and reads the result from updateStatus, updateInFlight or the files on disk.
// A check outlasts the run that triggers it, so a test that expects one calls waitUpdate() after
// waiting for the run.
constexpr const char* kInitial =
    "Build 50001. No release public key is configured. Unsigned packages cannot be staged.";

class UpdatesTest : public DesktopTest {
 protected:
  // The key is `bytes` copies of one byte in Base64: 31 gives a key refused for its length, 32 one
  // the gate accepts. StartProgram fails, so no test using this helper can launch anything.
  void withKey(size_t bytes) {
    update::UpdateRuntime rt;
    rt.Settings.ReleasePublicKey = Base64Encode(std::string(bytes, '\x07'));
    rt.Settings.UpdateFeedURL = "";
    rt.StartProgram = [](const std::filesystem::path&) { return Status(Fail("not in tests")); };
    updates = rt;
    Start();
  }
  void simulateAll(int sample) {
    click(kNavWorkbooks);
    openSample(sample);
    click(kPreviewButton);
    click(kSimulateAllButton);
    waitIdle();
  }
  // Events must be processed here, or the check's completion would stay in the window's queue and
  // the flag would never clear. The wait ends after 60 seconds.
  void waitUpdate() {
    QElapsedTimer t;
    t.start();
    while (d->updateInFlight && t.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    ASSERT_FALSE(d->updateInFlight);
  }
};

TEST_F(UpdatesTest, WithoutAKeyNothingHappens) {
  update::UpdateRuntime rt;
  rt.Settings = {};
  updates = rt;
  Start();
  EXPECT_FALSE(d->startupUpdateGate());
  EXPECT_EQ(d->updateStatus, kInitial);
  simulateAll(0);
  EXPECT_FALSE(d->updateInFlight);
  EXPECT_EQ(d->updateStatus, kInitial);
  EXPECT_FALSE(std::filesystem::exists(dataDir / "incoming"));
}

TEST_F(UpdatesTest, InvalidKeyPausesAtStartAndTheScheduledCheckStaysSilent) {
  withKey(31);
  EXPECT_FALSE(d->startupUpdateGate());
  EXPECT_EQ(d->updateStatus, "Update paused. invalid release key");
  // A marker text: any later write to the status, even of the same pause message, would replace it
  // and show.
  d->updateStatus = "unchanged";
  simulateAll(0);
  EXPECT_FALSE(d->updateInFlight);
  EXPECT_EQ(d->updateStatus, "unchanged");
}

TEST_F(UpdatesTest, OpenEntryInTheOtherLaneDefersTheStartupCheck) {
  withKey(32);
  click(kLaneButton);  // FINAL
  openSample(4);
  click(kPreviewButton);
  ASSERT_TRUE(d->store().Import(d->confirmed));
  EXPECT_FALSE(d->startupUpdateGate());
  EXPECT_EQ(d->updateStatus, "Update paused. update deferred while a run or hold remains open");
}

TEST_F(UpdatesTest, IdleAfterARunTheCheckReportsThroughItsQueue) {
  withKey(32);
  EXPECT_FALSE(d->startupUpdateGate());
  EXPECT_EQ(d->updateStatus, "Build 50001. No signed update waiting.");
  d->updateStatus = "before";

  // Ready entries remain after three of a hundred: not idle, no check.
  click(kNavWorkbooks);
  openSample(0);
  click(kPreviewButton);
  click(kSimulateNext3Button);
  waitIdle();
  EXPECT_FALSE(d->updateInFlight);
  EXPECT_EQ(d->updateStatus, "before");

  // The second run takes the 97 entries left over, so nothing is ready any more and the check may
  // start.
  click(kNavWorkbooks);
  click(kPreviewButton);
  click(kSimulateAllButton);
  waitIdle();
  waitUpdate();
  EXPECT_EQ(d->updateStatus, "Build 50001. No signed update waiting.");
  click(kUpdateStatusButton);
  EXPECT_EQ(boxes.back().message, "Build 50001. No signed update waiting.");
}

TEST_F(UpdatesTest, FoundAfterARunItInstallsRelaunchesAndClosesTheWindow) {
  namespace ut = update::testing;
  const update::SigningKey key = ut::NewKey();
  const std::filesystem::path exe = tmp / "program" / "tolvo-v5";
  std::filesystem::create_directories(exe.parent_path());
  ut::WriteFile(exe, "the old program");
  const std::string image = ut::MakeELF(62, true);
  std::filesystem::create_directories(dataDir / "incoming");
  // 50002 is one above the running build 50001, so the package counts as newer. The manifest is
  // signed for the same image bytes that are written beside it.
  ut::WriteFile(dataDir / "incoming" / "manifest.json",
                ut::ManifestBytes(ut::SignedManifest(key, 50002, "linux", "amd64", image)));
  ut::WriteFile(dataDir / "incoming" / std::string(update::kImageName), image);

  std::vector<std::filesystem::path> started;
  update::UpdateRuntime rt;
  rt.Settings.ReleasePublicKey = Base64Encode(key.publicKey);
  rt.Settings.UpdateFeedURL = "";
  // Points the install at the temporary file, so the test program itself is not replaced.
  rt.ExecutablePath = [exe]() -> Result<std::filesystem::path> { return exe; };
  rt.StartProgram = [&started](const std::filesystem::path& p) -> Status {
    started.push_back(p);
    return OK();
  };
  updates = rt;
  Start();

  simulateAll(0);
  waitUpdate();
  EXPECT_EQ(started, (std::vector<std::filesystem::path>{exe}));
  EXPECT_EQ(ut::ReadAll(exe), image);
  EXPECT_FALSE(d->win.exists());
}

}  // namespace
}  // namespace tolvo::desktop
