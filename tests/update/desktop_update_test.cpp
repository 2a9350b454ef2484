/*
 * Drives the startup check and the scheduled check through a real folder tree, ledger and desktop
 * lock, with a fake desktop standing in for the window. A package comes from the incoming folder
 * or an HTTPS feed, is verified against the configured key, replaces the executable and is started
 * after the lock is released. A failed start has to restore the old program and take the lock
 * back. The tests read the result from the files on disk, the status text, the lock and the list
 * of started programs. The expected texts take the running build to be 50001, so 50002 is the
 * newer one.
 */
#include "update/desktop_update.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>

#include "base/encoding.h"
#include "base/strings.h"
#include "fixtures.h"
#include "https_server.h"
#include "ledger/event_key.h"
#include "ledger/lock.h"
#include "ledger/store.h"
#include "platform/text_path.h"
#include "update/install.h"
#include "update/target.h"

namespace tolvo::update {
namespace {

using namespace testing;
namespace fs = std::filesystem;

// The desktop state as the update decisions see it.
class FakeDesktop : public UpdateDesktop {
 public:
  explicit FakeDesktop(fs::path dataDir) : dataDir_(std::move(dataDir)) {}
  fs::path dataDir() const override { return dataDir_; }
  bool selfTest() const override { return selfTest_; }
  bool busy() const override { return busy_; }
  // Returns a reference, so the update code can empty the release function when it gives the lock
  // up and fill it again when it retakes it. The tests read unlock_ afterwards to see which
  // happened.
  ledger::ReleaseFunc& unlockDesktop() override { return unlock_; }
  void setUpdateStatus(std::string text) override { status_ = std::move(text); }

  fs::path dataDir_;
  bool selfTest_ = false;
  bool busy_ = false;
  ledger::ReleaseFunc unlock_;
  // Starts with the text for a build without a key, so a check that sets no status leaves exactly
  // this text behind.
  std::string status_ = InitialUpdateStatus();
};

// Environment variables for one test, restored afterwards.
class Env {
 public:
  void set(const std::string& name, const std::string& value) {
    // The pointer refers to the environment's own storage, which setenv may replace, so the old
    // value is copied into saved_ before the variable changes.
    const char* old = ::getenv(name.c_str());
    // An empty optional means the variable did not exist, which differs from an existing variable
    // with an empty value: the first is unset again, the second set to "".
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    ::setenv(name.c_str(), value.c_str(), 1);
  }
  ~Env() {
    // Undoes the changes newest first, so a name set twice ends at its first value. With A in
    // place, setting B and then C saves A and B; going backwards restores B, then A.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        ::setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        ::unsetenv(it->first.c_str());
      }
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Collects the names directly inside the folder, without descending. The error code overload makes
// a folder that cannot be opened count as empty, and the set makes comparisons independent of
// directory order.
std::set<std::string> listing(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// Each test starts as a running desktop would: lock held, old program installed and publisher key
// configured. StartProgram is replaced by a recorder, so a successful update launches nothing.
class DesktopUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("HOME", (root_ / "home").string());
    env_.set("XDG_CONFIG_HOME", (root_ / "config").string());
    env_.set("XDG_DATA_HOME", (root_ / "data").string());
    env_.set("USER", "tester");
    // The fixture holds the desktop lock and passes its release function to the fake desktop.
    // Without it the tests could not tell whether an update releases the lock before a start or
    // retakes it after a failure.
    auto lock = ledger::LockDesktop(data_);
    ASSERT_TRUE(lock.has_value()) << lock.error().message();
    desktop_.unlock_ = *lock;
    fs::create_directories(install_);
    WriteFile(exe_, "the old program");
    runtime_.Settings.ReleasePublicKey = Base64Encode(key_.publicKey);
    // Points the installer at the file in the temporary folder; it would otherwise have no reason
    // to replace exe_, whose content the tests compare.
    runtime_.ExecutablePath = [this]() -> Result<fs::path> { return exe_; };
    runtime_.StartProgram = [this](const fs::path& p) -> Status {
      started_.push_back(p);
      // Tries the lock at the very moment of the start. This shows whether it was already free for
      // the new program, which a check after the update could not prove.
      lockFreeAtStart_ = ledger::LockDesktop(data_).has_value();
      return startResult_;
    };
  }
  void TearDown() override {
    // A successful relaunch leaves the release function empty, so it may be called only when it is
    // still set.
    if (desktop_.unlock_) (void)desktop_.unlock_();
  }

  // A package in the incoming folder.
  void placeIncoming(int64_t build, const std::string& image) {
    fs::create_directories(data_ / "incoming");
    // The manifest is signed with the same key_ that SetUp configures and describes exactly this
    // image, so a refusal in a test comes from the build number, the desktop's state or a later
    // change to the files.
    WriteFile(data_ / "incoming" / "manifest.json",
              ManifestBytes(SignedManifest(key_, build, "linux", "amd64", image)));
    WriteFile(data_ / "incoming" / std::string(kImageName), image);
  }

  // One READY entry in the lane's ledger.
  void readyEntry(const std::string& lane) {
    ledger::PreviewRow r;
    r.Account = "00001001";
    r.Service = "0301";
    r.Meter = "MTR1001";
    r.Period = "2026-11";
    r.Event = "REGULAR";
    r.SourceCell = "Sheet1!F2";
    r.Reading = "5001";
    r.Reason = "21";
    // The key is computed from the lane and the row's own fields, so those fields have to be
    // filled in first.
    r.EventKey =
        *ledger::ComputeEventKeyForLane(lane, r.Account, r.Service, r.Meter, r.Period, r.Event);
    ledger::Preview p;
    p.Operator = "clerk";
    p.Lane = lane;
    p.Mode = std::string(ledger::kPreviewMode);
    p.Source.Name = "readings.xlsx";
    p.Source.SHA256 = Sha256Hex("workbook");
    p.Revision = 1;
    // The counts describe the single row added below; a change to the number of rows has to change
    // them as well.
    p.Counts.Ready = 1;
    p.Counts.Total = 1;
    p.Rows = {r};
    // Writes to the lane's own store under the simulation folder, where the idleness check finds
    // it. A failed assertion here leaves only this helper, not the calling test, though the test
    // is still marked as failed.
    auto imported = ledger::NewStore(data_ / "simulation" / lane).Import(p);
    ASSERT_TRUE(imported.has_value()) << imported.error().message();
  }

  // Learns the state by trying to take the lock a second time, so any failure to take it reads as
  // held.
  bool lockHeld() const { return !ledger::LockDesktop(data_).has_value(); }

  // Members are initialised in the order of declaration, and the paths build on each other: data_
  // and install_ need root_, exe_ needs install_, and desktop_ copies data_. Moving one above its
  // source would read an unconstructed object.
  TempDir root_;
  Env env_;
  // A clerk's data folder and a program folder named outside the ANSI code
  // page: install, relaunch and rollback must reach both.
  fs::path data_ = root_.path() /
                   platform::PathFromUTF8("J\xc3\xbcrgen \xc5\x81\xc3\xb3\x64\xc5\xba") /
                   "Tolvo-v5" / "Desktop";
  fs::path install_ =
      root_.path() / platform::PathFromUTF8("Z\xc3\xa4hler \xe6\xa4\x9c\xe9\x87\x9d");
  fs::path exe_ = install_ / "tolvo-v5";
  FakeDesktop desktop_{data_};
  SigningKey key_ = NewKey();
  UpdateRuntime runtime_;
  std::vector<fs::path> started_;
  bool lockFreeAtStart_ = false;
  Status startResult_ = OK();
  std::string image_ = MakeELF(62, true);
};

TEST(ParsePublisherKey, DecodesThe32ByteKey) {
  const std::string key(32, '\x7f');
  // No key is a valid answer, not an error: the outer result succeeds and the inner optional is
  // empty. Only text that is present but unusable fails.
  auto none = parsePublisherKey({"", ""});
  ASSERT_TRUE(none.has_value());
  EXPECT_FALSE(none->has_value());
  auto good = parsePublisherKey({Base64Encode(key), ""});
  ASSERT_TRUE(good.has_value());
  EXPECT_EQ(**good, key);
  // Padded base64 turns 31, 32 and 33 bytes alike into 44 characters, so the length must be
  // checked after decoding. The last two cases are a correct key with a trailing newline and one
  // cut to 43 characters, which loses its padding.
  for (std::string bad :
       {Base64Encode(std::string(31, 'k')), Base64Encode(std::string(33, 'k')),
        std::string("not base64"), Base64Encode(key) + "\n", Base64Encode(key).substr(0, 43)}) {
    auto got = parsePublisherKey({bad, ""});
    ASSERT_FALSE(got.has_value()) << bad;
    EXPECT_EQ(got.error().message(), "invalid release key") << bad;
  }
}

TEST(UpdateStatus, Texts) {
  // The build number is part of the expected text. Raising the program's build means changing
  // these strings and the 50001 and 50002 used by the other tests.
  EXPECT_EQ(
      InitialUpdateStatus(),
      "Build 50001. No release public key is configured. Unsigned packages cannot be staged.");
  EXPECT_EQ(NoUpdateWaitingStatus(), "Build 50001. No signed update waiting.");
  EXPECT_EQ(PausedUpdateStatus(Error("x y")), "Update paused. x y");
  // Unconfigured builds are inert.
  EXPECT_EQ(BuildSettings().ReleasePublicKey, "");
  EXPECT_EQ(BuildSettings().UpdateFeedURL, "");
}

TEST_F(DesktopUpdateTest, WithoutKeyNothingIsTouched) {
  runtime_.Settings.ReleasePublicKey = "";
  placeIncoming(50002, image_);
  // Taken after the package is placed, so any difference later comes from the check itself. The
  // package is newer and correctly signed; the missing key alone holds it back.
  const auto before = listing(data_);
  UpdateOutcome out = checkUpdatesStartup(desktop_, runtime_);
  EXPECT_FALSE(out.Relaunched);
  EXPECT_FALSE(out.Err.has_value());
  EXPECT_EQ(desktop_.status_, InitialUpdateStatus());
  EXPECT_EQ(listing(data_), before) << "no ledger was opened";
  EXPECT_TRUE(started_.empty());
  EXPECT_EQ(ReadAll(exe_), "the old program");
  EXPECT_FALSE(idleUpdateCheckKey(desktop_, runtime_, false).has_value());
}

TEST_F(DesktopUpdateTest, ShortKeyPausesStartupAndSilencesTheScheduledCheck) {
  // Valid base64 of 31 bytes, so decoding works and the length is what fails. Startup reports the
  // error, while the scheduled check can only return no key.
  runtime_.Settings.ReleasePublicKey = Base64Encode(key_.publicKey.substr(0, 31));
  UpdateOutcome out = checkUpdatesStartup(desktop_, runtime_);
  EXPECT_FALSE(out.Relaunched);
  ASSERT_TRUE(out.Err.has_value());
  EXPECT_EQ(PausedUpdateStatus(*out.Err), "Update paused. invalid release key");
  EXPECT_FALSE(idleUpdateCheckKey(desktop_, runtime_, false).has_value());
}

TEST_F(DesktopUpdateTest, OpenRunOrJobDefersTheUpdate) {
  placeIncoming(50002, image_);
  readyEntry("FINAL");
  auto idle = isIdleForUpdate(desktop_);
  // Being occupied is a successful answer of false. An error is kept for a ledger that cannot be
  // read, as LedgerErrorIsReturnedUnchanged shows.
  ASSERT_TRUE(idle.has_value()) << idle.error().message();
  EXPECT_FALSE(*idle);
  UpdateOutcome out = checkUpdatesStartup(desktop_, runtime_);
  ASSERT_TRUE(out.Err.has_value());
  EXPECT_EQ(out.Err->message(), "update deferred while a run or hold remains open");
  EXPECT_FALSE(out.Relaunched);
  EXPECT_EQ(ReadAll(exe_), "the old program");
  EXPECT_FALSE(idleUpdateCheckKey(desktop_, runtime_, false).has_value());

  // Installing re-checks idleness itself.
  UpdateOutcome apply = applyVerifiedUpdateIfIdle(
      desktop_, ReadAll(data_ / "incoming" / "manifest.json"), image_, key_.publicKey, runtime_);
  ASSERT_TRUE(apply.Err.has_value());
  EXPECT_EQ(apply.Err->message(), "update deferred while a run or hold remains open");
  EXPECT_EQ(ReadAll(exe_), "the old program");
}

TEST_F(DesktopUpdateTest, BusyJobIsNotIdle) {
  desktop_.busy_ = true;
  auto idle = isIdleForUpdate(desktop_);
  ASSERT_TRUE(idle.has_value());
  EXPECT_FALSE(*idle);
  desktop_.busy_ = false;
  // No ledger entry was imported here, so the answer turns on the busy flag alone, and a desktop
  // without entries counts as idle.
  idle = isIdleForUpdate(desktop_);
  ASSERT_TRUE(idle.has_value()) << idle.error().message();
  EXPECT_TRUE(*idle);
}

TEST_F(DesktopUpdateTest, LedgerErrorIsReturnedUnchanged) {
  fs::create_directories(data_ / "simulation");
  // A plain file at the lane's path makes opening the store fail whatever rights the test runs
  // with.
  WriteFile(data_ / "simulation" / "TEST", "a file where the store folder belongs");
  auto idle = isIdleForUpdate(desktop_);
  ASSERT_FALSE(idle.has_value());
  // Asks the store directly for its message instead of spelling it out, so the test pins that the
  // text is passed on and not what it says.
  auto direct = ledger::NewStore(data_ / "simulation" / "TEST").Snapshot();
  ASSERT_FALSE(direct.has_value());
  EXPECT_EQ(idle.error().message(), direct.error().message());
}

TEST_F(DesktopUpdateTest, IncomingFolderDecisions) {
  // Nothing placed: nothing waiting.
  UpdateOutcome none = checkUpdatesStartup(desktop_, runtime_);
  EXPECT_FALSE(none.Err.has_value());
  EXPECT_FALSE(none.Relaunched);
  EXPECT_EQ(desktop_.status_, NoUpdateWaitingStatus());

  // A stale package is reported, not ignored.
  placeIncoming(50001, image_);
  // Here an equal build number is an error. From a feed the same situation is normal and reads as
  // nothing waiting, see FeedURLIsTrimmedAndOnlyItsHostIsAllowed.
  UpdateOutcome stale = checkUpdatesStartup(desktop_, runtime_);
  ASSERT_TRUE(stale.Err.has_value());
  EXPECT_EQ(PausedUpdateStatus(*stale.Err),
            "Update paused. build 50001 is not newer than current build 50001");

  // An empty manifest is refused with the same message as one that is too large.
  WriteFile(data_ / "incoming" / "manifest.json", "");
  auto empty = fetchVerifiedUpdate(Context::Background(), data_, key_.publicKey, runtime_);
  ASSERT_FALSE(empty.has_value());
  EXPECT_EQ(empty.error().message(), "update file exceeds size limit");

  fs::remove(data_ / "incoming" / "manifest.json");
  fs::create_directory(data_ / "incoming" / "manifest.json");
  auto folder = fetchVerifiedUpdate(Context::Background(), data_, key_.publicKey, runtime_);
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message(), "update file is not a regular file");
  EXPECT_TRUE(started_.empty());
}

TEST_F(DesktopUpdateTest, InstallsReleasesTheLockAndRelaunches) {
  placeIncoming(50002, image_);
  UpdateOutcome out = checkUpdatesStartup(desktop_, runtime_);
  EXPECT_TRUE(out.Relaunched);
  // The streamed text is evaluated only when the expectation fails, which is exactly when Err
  // holds a value, so the dereference is sound.
  EXPECT_FALSE(out.Err.has_value()) << out.Err->message();
  ASSERT_EQ(started_, std::vector<fs::path>{exe_});
  EXPECT_TRUE(lockFreeAtStart_) << "the new build could not take the desktop lock";
  EXPECT_FALSE(desktop_.unlock_);
  EXPECT_EQ(ReadAll(exe_), image_);
  // The backup is named after the build being installed, 50002, although it holds the program that
  // build replaced.
  EXPECT_EQ(ReadAll(rollbackPath(exe_, 50002)), "the old program");
}

TEST_F(DesktopUpdateTest, FailedRelaunchRollsBackAndRetakesTheLock) {
  // The real detached start: the image names an interpreter that does not
  // exist, so the system refuses to start it.
  runtime_.StartProgram = UpdateRuntime().StartProgram;
  placeIncoming(50002, image_);
  UpdateOutcome out = checkUpdatesStartup(desktop_, runtime_);
  EXPECT_FALSE(out.Relaunched);
  ASSERT_TRUE(out.Err.has_value());
  // Only the beginning is compared, because the rest is the system's own reason for refusing the
  // start.
  EXPECT_TRUE(out.Err->message().starts_with("relaunch failed and rolled back: "))
      << out.Err->message();
  EXPECT_NE(out.Err->cause(), nullptr);
  EXPECT_EQ(ReadAll(exe_), "the old program");
  // The program is alone in its folder again: the rollback leaves neither the backup nor a
  // temporary file.
  EXPECT_EQ(listing(install_), std::set<std::string>{"tolvo-v5"});
  // Both halves matter: the desktop must have a release function again, and the lock must really
  // be taken.
  EXPECT_TRUE(desktop_.unlock_);
  EXPECT_TRUE(lockHeld());
}

TEST_F(DesktopUpdateTest, FailedRelaunchWithoutLockEndsTheProgram) {
  std::optional<ledger::ReleaseFunc> thief;
  runtime_.StartProgram = [&](const fs::path&) -> Status {
    auto l = ledger::LockDesktop(data_);  // another copy takes the lock meanwhile
    EXPECT_TRUE(l.has_value());
    thief = *l;
    return Fail("cannot start");
  };
  placeIncoming(50002, image_);
  UpdateOutcome out = checkUpdatesStartup(desktop_, runtime_);
  // Nothing was started, yet Relaunched is true: without the lock this copy must not go on
  // working, so the caller is told to end as after a relaunch. Err still carries both failures.
  EXPECT_TRUE(out.Relaunched);
  ASSERT_TRUE(out.Err.has_value());
  EXPECT_EQ(
      out.Err->message(),
      "relaunch failed (cannot start) and lock re-acquire failed (ledger is locked by another "
      "worker)");
  // The old program is back in place even though the lock was lost.
  EXPECT_EQ(ReadAll(exe_), "the old program");
  (void)(*thief)();
}

TEST_F(DesktopUpdateTest, FailedRelaunchAndFailedRollback) {
  runtime_.StartProgram = [&](const fs::path&) -> Status {
    // Removes the backup between the install and the reported failure, so the rollback has nothing
    // to restore from.
    fs::remove(rollbackPath(exe_, 50002));
    return Fail("cannot start");
  };
  placeIncoming(50002, image_);
  UpdateOutcome out = checkUpdatesStartup(desktop_, runtime_);
  // Unlike the case of the lost lock, this copy holds the lock again and may keep running, so it
  // does not report a relaunch.
  EXPECT_FALSE(out.Relaunched);
  ASSERT_TRUE(out.Err.has_value());
  EXPECT_EQ(
      out.Err->message(),
      "relaunch failed (cannot start) and rollback failed (rollback backup missing or invalid)");
  EXPECT_TRUE(lockHeld());
}

TEST_F(DesktopUpdateTest, ScheduledCheckDecisions) {
  EXPECT_EQ(idleUpdateCheckKey(desktop_, runtime_, false), key_.publicKey);
  // The last argument says that a check is already under way; a second one gets no key and so does
  // not begin.
  EXPECT_FALSE(idleUpdateCheckKey(desktop_, runtime_, true).has_value()) << "one at a time";
  desktop_.selfTest_ = true;
  EXPECT_FALSE(idleUpdateCheckKey(desktop_, runtime_, false).has_value());
  EXPECT_FALSE(checkUpdatesStartup(desktop_, runtime_).Err.has_value());
  desktop_.selfTest_ = false;
  desktop_.busy_ = true;
  EXPECT_FALSE(idleUpdateCheckKey(desktop_, runtime_, false).has_value());
  desktop_.busy_ = false;

  EXPECT_FALSE(finishIdleUpdateCheck(desktop_, Fail("network down"), key_.publicKey, runtime_));
  EXPECT_EQ(desktop_.status_, "Update paused. network down");
  // A default FoundUpdate has Found unset, which means the fetch worked but brought nothing, so
  // the status changes from paused to nothing waiting.
  EXPECT_FALSE(finishIdleUpdateCheck(desktop_, FoundUpdate{}, key_.publicKey, runtime_));
  EXPECT_EQ(desktop_.status_, NoUpdateWaitingStatus());

  // A run started while the fetch was out: the install waits.
  placeIncoming(50002, image_);
  auto found = fetchVerifiedUpdate(Context::Background(), data_, key_.publicKey, runtime_);
  ASSERT_TRUE(found.has_value()) << found.error().message();
  ASSERT_TRUE(found->Found);
  // The entry is added after the fetch has succeeded, so the refusal below can only come from a
  // fresh look at idleness just before installing.
  readyEntry("TEST");
  EXPECT_FALSE(finishIdleUpdateCheck(desktop_, found, key_.publicKey, runtime_));
  EXPECT_EQ(desktop_.status_, "Update paused. update deferred while a run or hold remains open");
  EXPECT_EQ(ReadAll(exe_), "the old program");
}

TEST_F(DesktopUpdateTest, ScheduledCheckInstallsAndRelaunches) {
  placeIncoming(50002, image_);
  auto found = fetchVerifiedUpdate(Context::Background(), data_, key_.publicKey, runtime_);
  ASSERT_TRUE(found.has_value()) << found.error().message();
  EXPECT_TRUE(finishIdleUpdateCheck(desktop_, found, key_.publicKey, runtime_));
  EXPECT_EQ(ReadAll(exe_), image_);
}

TEST_F(DesktopUpdateTest, FeedURLIsTrimmedAndOnlyItsHostIsAllowed) {
  testsupport::HttpsServer server;
  net::ClientOptions options;
  options.ExtraCAFile = server.CAFile();
  auto client = net::Client::New(options);
  ASSERT_TRUE(client.has_value()) << client.error().message();
  runtime_.FeedClient = *client;
  // Blanks and the newline around the address and the slash at its end must all go before the file
  // names are appended. A slash left over would request "/feed//manifest.json", which the loop
  // over the requests below would catch.
  runtime_.Settings.UpdateFeedURL = " " + server.BaseURL() + "/feed/ \n";

  Manifest m = SignedManifest(key_, 50001, "linux", "amd64", image_);
  server.ServeFile("/feed/manifest.json", ManifestBytes(m));
  server.ServeFile("/feed/" + std::string(kImageName), image_);
  UpdateOutcome same = checkUpdatesStartup(desktop_, runtime_);
  EXPECT_FALSE(same.Err.has_value()) << same.Err->message();
  EXPECT_EQ(desktop_.status_, NoUpdateWaitingStatus());
  EXPECT_EQ(server.RequestCount("/feed/manifest.json"), 1u);
  // The manifest alone settles that build 50001 is not newer, so the image is not downloaded.
  EXPECT_EQ(server.RequestCount("/feed/" + std::string(kImageName)), 0u);

  server.ServeFile("/feed/manifest.json",
                   ManifestBytes(SignedManifest(key_, 50002, "linux", "amd64", image_)));
  UpdateOutcome newer = checkUpdatesStartup(desktop_, runtime_);
  EXPECT_TRUE(newer.Relaunched);
  EXPECT_FALSE(newer.Err.has_value()) << newer.Err->message();
  EXPECT_EQ(ReadAll(exe_), image_);
  for (const auto& r : server.Requests()) EXPECT_EQ(r.Path.find("//"), std::string::npos) << r.Path;

  runtime_.Settings.UpdateFeedURL = "http://" + server.BaseURL().substr(8);
  auto plain = fetchVerifiedUpdate(Context::Background(), data_, key_.publicKey, runtime_);
  ASSERT_FALSE(plain.has_value());
  EXPECT_EQ(plain.error().message(), "invalid HTTPS update feed URL");
  // Three slashes leave the host empty although the scheme is right.
  runtime_.Settings.UpdateFeedURL = "https:///feed";
  auto hostless = fetchVerifiedUpdate(Context::Background(), data_, key_.publicKey, runtime_);
  ASSERT_FALSE(hostless.has_value());
  EXPECT_EQ(hostless.error().message(), "invalid HTTPS update feed URL");
}

}  // namespace
}  // namespace tolvo::update
