#include "ledger/store.h"
#include "platform/text_path.h"
#include "update/desktop_update.h"

namespace tolvo::update {

Result<bool> isIdleForUpdate(const UpdateDesktop& desktop) {
  if (desktop.busy()) return false;
  for (std::string_view lane : {std::string_view("TEST"), std::string_view("FINAL")}) {
    // An open run (READY) or an unresolved hold (HELD) in either lane keeps
    // the program as it is until someone settles it.
    ledger::Store store =
        ledger::NewStore(desktop.dataDir() / "simulation" / platform::PathFromUTF8(lane));
    auto snap = store.Snapshot();
    if (!snap) return Fail(snap.error());
    for (const auto& [key, entry] : snap->State.Entries) {
      if (entry.State == ledger::kHeld || entry.State == ledger::kReady) return false;
    }
  }
  return true;
}

}  // namespace tolvo::update
