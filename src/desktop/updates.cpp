// Update scheduling: the start-up gate and the idle check after a run. The
// decisions are the update component's; this file gives them the desktop
// state and the window's worker, queue and message.
#include <cstdlib>

#include "base/context.h"
#include "desktop/desktop.h"
#include "update/desktop_update.h"
#include "update/settings.h"

namespace tolvo::desktop {

namespace {

// The desktop state as the update decisions see it.
class updateView : public update::UpdateDesktop {
 public:
  explicit updateView(Desktop& d) : d_(d) {}
  std::filesystem::path dataDir() const override { return d_.dataDir; }
  bool selfTest() const override { return d_.selfTest; }
  bool busy() const override { return d_.win.busy(); }
  ledger::ReleaseFunc& unlockDesktop() override { return d_.unlockDesktop; }
  void setUpdateStatus(std::string text) override { d_.updateStatus = std::move(text); }

 private:
  Desktop& d_;
};

}  // namespace

Desktop::GateResult Desktop::checkUpdatesStartup() {
  updateView view(*this);
  update::UpdateOutcome out = update::checkUpdatesStartup(view, updates);
  GateResult result;
  result.relaunched = out.Relaunched;
  if (out.Err) result.err = Fail(*out.Err);
  return result;
}

bool Desktop::startupUpdateGate() {
  GateResult gate = checkUpdatesStartup();
  if (gate.relaunched) return true;
  // An update problem never keeps the desktop from starting.
  if (!gate.err) updateStatus = update::PausedUpdateStatus(gate.err.error());
  return false;
}

void Desktop::scheduleIdleUpdateCheck() {
  updateView view(*this);
  std::optional<std::string> key = update::idleUpdateCheckKey(view, updates, updateInFlight);
  if (!key) return;
  updateInFlight = true;
  std::shared_ptr<CompletionQueue> queue = win.updateQueueHandle();
  // The worker gets copies only; the completion runs on the UI thread. Its
  // context is cancelled when the window goes away (endUpdateFetch).
  updateWorker.Start(
      [this, queue, dir = dataDir, key = *key, runtime = updates](const Context& ctx) {
        Result<update::FoundUpdate> fetched = update::fetchVerifiedUpdate(ctx, dir, key, runtime);
        queue->Put([this, fetched = std::move(fetched), key] {
          updateInFlight = false;
          updateView view(*this);
          if (update::finishIdleUpdateCheck(view, fetched, key, updates)) win.Destroy();
        });
      });
}

void Desktop::endUpdateFetch() {
  if (updateWorker.Stop(kUpdateExitWait)) return;
  // The fetch is still inside the TLS library, whose global state the normal
  // way out tears down under it. Nothing else is left to save: the ledger and
  // the reviews are on disk after every step, so end here, skipping the
  // static destructors, and give the lock back first.
  if (unlockDesktop) {
    (void)unlockDesktop();
    unlockDesktop = nullptr;
  }
  std::_Exit(0);
}

}  // namespace tolvo::desktop
