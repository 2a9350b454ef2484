// The update decisions of the desktop: when to look for a signed update,
// where, and what to do with one (install, relaunch, roll back when the new
// build cannot be started). The window wiring (the scheduled worker, its
// one-slot queue and message) belongs to the desktop; everything it decides
// is here, reading the desktop's state only through UpdateDesktop.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "ledger/lock.h"
#include "net/client.h"
#include "update/settings.h"

namespace tolvo::update {

// The desktop state the update decisions read and write. The desktop
// implements it over its own state; every call comes on the UI thread.
class UpdateDesktop {
 public:
  virtual ~UpdateDesktop() = default;
  // dataDir: the per-user data folder.
  virtual std::filesystem::path dataDir() const = 0;
  // selfTest: the run is the built-in self-test (updates never run then).
  virtual bool selfTest() const = 0;
  // busy: a background job is running.
  virtual bool busy() const = 0;
  // unlockDesktop: the release of the desktop lock, empty when none is held.
  // The update code calls and clears it before a relaunch and stores a new
  // one after re-taking the lock.
  virtual ledger::ReleaseFunc& unlockDesktop() = 0;
  // setUpdateStatus sets the text of the "Update status" command.
  virtual void setUpdateStatus(std::string text) = 0;
};

// How the update decisions reach the world beyond the desktop state. The
// defaults are the real program's; tests replace what they must.
struct UpdateRuntime {
  UpdateSettings Settings = BuildSettings();
  // The path of the running program's image.
  std::function<Result<std::filesystem::path>()> ExecutablePath;
  // Starts the program at the path, without arguments, without waiting.
  std::function<Status(const std::filesystem::path&)> StartProgram;
  // FOR TESTS ONLY: the client the feed is fetched with (one trusting a test
  // CA). The desktop leaves it absent, so the strict default client is used.
  std::optional<net::Client> FeedClient;
  // The deadline of one whole feed fetch.
  std::chrono::seconds FetchTimeout{60};

  UpdateRuntime();
};

inline constexpr std::string_view kDeferredMessage =
    "update deferred while a run or hold remains open";

// parsePublisherKey decodes the release key: nullopt when none is configured,
// "invalid release key" unless it is standard Base64 of exactly 32 bytes.
Result<std::optional<std::string>> parsePublisherKey(const UpdateSettings& settings);

// isIdleForUpdate: no job is busy and neither lane's ledger ("TEST", then
// "FINAL", under dataDir/simulation) has an entry that is HELD or READY.
// A ledger error is returned unchanged.
Result<bool> isIdleForUpdate(const UpdateDesktop& desktop);

struct FoundUpdate {
  bool Found = false;
  std::string ManifestBytes;
  std::string Image;
};

// fetchVerifiedUpdate looks for a verified package newer than this build:
// with a feed URL (trimmed, trailing "/" removed) it fetches F/manifest.json
// and F/<image name> from the feed's host alone, within the runtime's fetch
// deadline (a build that is not newer is "nothing found"); without one it reads
// dataDir/incoming/manifest.json and the image beside it, where a stale
// package is an error. Safe to run on a worker: it touches no desktop state.
Result<FoundUpdate> fetchVerifiedUpdate(const Context& ctx, const std::filesystem::path& dataDir,
                                        std::string_view key, const UpdateRuntime& runtime);

// The result of a step that may end the program: Relaunched means a new
// build was started (or the lock was lost) and this process must end now,
// whether or not Err is set.
struct UpdateOutcome {
  bool Relaunched = false;
  std::optional<Error> Err;
};

// applyVerifiedUpdateIfIdle checks idleness again, installs the package over
// the running executable, releases the desktop lock and starts the new build.
// If it cannot be started the old build is rolled back and the lock re-taken.
UpdateOutcome applyVerifiedUpdateIfIdle(UpdateDesktop& desktop, std::string_view manifestBytes,
                                        std::string_view image, std::string_view key,
                                        const UpdateRuntime& runtime);

// checkUpdatesStartup is the start-up gate, run after the desktop lock is
// taken and before the window opens (never in the self-test). On an error the
// caller sets the status to PausedUpdateStatus(err) and opens the window;
// when Relaunched it ends the program at once.
UpdateOutcome checkUpdatesStartup(UpdateDesktop& desktop, const UpdateRuntime& runtime,
                                  const Context& ctx = Context::Background());

// The scheduled check after a simulated run that was not blocked, in two
// halves around the desktop's worker:
//
// idleUpdateCheckKey decides on the UI thread whether a check starts (not in
// the self-test, none in flight, a valid key, idle) and returns the key the
// worker fetches with (fetchVerifiedUpdate with a copy of dataDir).
std::optional<std::string> idleUpdateCheckKey(const UpdateDesktop& desktop,
                                              const UpdateRuntime& runtime, bool updateInFlight);
// finishIdleUpdateCheck runs the completion on the UI thread after the
// desktop has cleared its in-flight flag: it records the status and installs a
// found package. True means relaunched: the desktop destroys its window.
bool finishIdleUpdateCheck(UpdateDesktop& desktop, const Result<FoundUpdate>& fetched,
                           std::string_view key, const UpdateRuntime& runtime);

}  // namespace tolvo::update
