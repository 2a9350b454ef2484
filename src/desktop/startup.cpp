// Start-up: the command line, the data folder, the desktop lock, the update
// gate, and how a failure reaches the user.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "base/encoding.h"
#include "base/strings.h"
#include "desktop/constants.h"
#include "desktop/desktop.h"
#include "ledger/lock.h"
#include "platform/front_request.h"
#include "platform/standard_streams.h"
#include "platform/text_path.h"
#include "platform/user.h"

namespace tolvo::desktop {

namespace fs = std::filesystem;

namespace {

// selfTestFolder is a fresh "tolvo-desktop-check-*" folder in the system's
// temporary folder, owner-only, removed again by its guard.
class selfTestFolder {
 public:
  static Result<fs::path> make() {
    std::error_code ec;
    fs::path base = fs::temp_directory_path(ec);
    if (ec) return Fail(Str("cannot find the temporary folder: ", ec.message()));
    for (int attempt = 0; attempt < 16; ++attempt) {
      Result<std::string> id = NewRandomID();
      if (!id) return Fail(id.error());
      fs::path dir = base / platform::PathFromUTF8(Str("tolvo-desktop-check-", id->substr(0, 12)));
      if (fs::create_directory(dir, ec)) {
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
        return dir;
      }
      if (ec) return Fail(Str("mkdir ", dir.string(), ": ", ec.message()));
    }
    return Fail("cannot create a temporary folder for the desktop check");
  }
};

struct removeOnExit {
  fs::path dir;
  ~removeOnExit() {
    if (dir.empty()) return;
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

}  // namespace

Status runApp(bool selfTest) {
  removeOnExit cleanup;
  // Declared after the folder guard so it is gone before the folder is.
  std::unique_ptr<Toolkit> toolkit;
  fs::path dataDir;
  if (selfTest) {
    Result<fs::path> dir = selfTestFolder::make();
    if (!dir) return Fail(dir.error());
    cleanup.dir = *dir;
    dataDir = *dir;
    toolkit = OpenToolkit(dataDir);
  } else {
    Result<fs::path> dir = platform::UserDataFolder();
    if (!dir) return Fail(dir.error());
    dataDir = *dir;
  }

  Result<ledger::ReleaseFunc> unlock = ledger::LockDesktop(dataDir);
  if (!unlock) {
    // Most often a copy is running already: it is asked to come to the
    // front, and this one still reports why it cannot start.
    if (!selfTest) (void)platform::RequestFront(dataDir, kWindowClass);
    return Fail(unlock.error());
  }

  Desktop desktop(Options{selfTest, dataDir, std::nullopt});
  desktop.unlockDesktop = std::move(*unlock);
  // The running copy's side of that request. The self-test never listens:
  // it runs beside a normal copy and must not take its requests.
  std::unique_ptr<platform::FrontListener> listener;
  if (!selfTest) {
    Result<std::unique_ptr<platform::FrontListener>> made =
        platform::ListenForFront(dataDir, [bell = desktop.win.frontBell()] { bell->Ring(); });
    // Without it a second start still reports the lock; nothing else needs it.
    if (made) listener = std::move(*made);
  }
  auto release = [&desktop] {
    if (desktop.unlockDesktop) {
      // The program is ending either way; the kernel drops the lock with the
      // process, so a failed release changes nothing the user could act on.
      (void)desktop.unlockDesktop();
      desktop.unlockDesktop = nullptr;
    }
  };

  if (!selfTest && desktop.startupUpdateGate()) {
    release();
    return OK();
  }

  Status result = desktop.start();
  release();
  return result;
}

int RunMain(int argc, char** argv) {
  const bool selfTest = argc == 2 && std::strcmp(argv[1], "--self-test") == 0;

  // The self-test never shows anything, so it never needs a display; it makes
  // its toolkit once its temporary folder exists.
  Status ready = PrepareToolkit(selfTest);
  if (!ready) {
    (void)platform::WriteStandardError(ready.error().message() + "\n");
    return 1;
  }
  std::unique_ptr<Toolkit> toolkit;
  if (!selfTest) toolkit = OpenToolkit({});

  Status result = runApp(selfTest);
  if (result) return 0;
  if (selfTest) {
    (void)platform::WriteStandardError(result.error().message() + "\n");
  } else {
    ShowErrorBox(result.error().message());
  }
  return 1;
}

}  // namespace tolvo::desktop
