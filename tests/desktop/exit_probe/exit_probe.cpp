// A desktop that is closed while its scheduled update fetch is in flight,
// run as a process of its own so the test sees how the process ends.
//
//   desktop_exit_probe DATA_DIR FEED_URL CA_FILE CLOSE_AFTER_MS [stubborn]
//
// It starts the real window (offscreen), schedules the idle update check
// against the feed, and destroys the window CLOSE_AFTER_MS later; then it
// leaves the way the program does. With "stubborn" the fetch is replaced by
// work that ignores its cancellation. Standard output gets one line: whether
// a fetch was in flight at the close, and the monotonic clock then (ns).
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/encoding.h"
#include "desktop/desktop.h"
#include "ledger/lock.h"

using namespace tolvo;

int main(int argc, char** argv) {
  if (argc < 5) return 2;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::filesystem::path dataDir = argv[1];
  const bool stubborn = argc > 5 && std::string(argv[5]) == "stubborn";
  std::unique_ptr<desktop::Toolkit> toolkit = desktop::OpenToolkit(dataDir);

  update::UpdateRuntime rt;
  rt.Settings.ReleasePublicKey = Base64Encode(std::string(32, '\x07'));
  rt.Settings.UpdateFeedURL = argv[2];
  Result<net::Client> client = net::Client::New({.ExtraCAFile = argv[3]});
  if (!client) return 3;
  rt.FeedClient = *client;

  Result<ledger::ReleaseFunc> lock = ledger::LockDesktop(dataDir);
  if (!lock) return 4;
  desktop::Desktop d(desktop::Options{false, dataDir, desktop::WorkArea{0, 0, 1182, 789}, rt, ""});
  d.unlockDesktop = std::move(*lock);

  const int closeAfter = std::atoi(argv[4]);
  QTimer::singleShot(0, [&] {
    if (stubborn) {
      d.updateWorker.Start(
          [](const Context&) { std::this_thread::sleep_for(std::chrono::seconds(20)); });
    } else {
      d.scheduleIdleUpdateCheck();
    }
    QTimer::singleShot(closeAfter, [&] {
      bool inFlight = d.updateWorker.running();
      auto now = std::chrono::steady_clock::now().time_since_epoch();
      std::printf("%d %lld\n", inFlight ? 1 : 0,
                  static_cast<long long>(
                      std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
      std::fflush(stdout);
      d.win.Destroy();
    });
  });
  Status ran = d.start();
  if (d.unlockDesktop) (void)d.unlockDesktop();
  return ran ? 0 : 5;
}
