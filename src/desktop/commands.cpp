// The command table: every (control id, notification) the pages can send,
// and what it starts. Errors of a command go to warn.
#include "base/strings.h"
#include "desktop/constants.h"
#include "desktop/desktop.h"

namespace tolvo::desktop {

void Desktop::action(int id, int code) {
  if (id == 11 && code == LBN_SELCHANGE) {
    win.warn(loadFile(win.index(11)));
    showPage(kReviewPage);
    return;
  }
  if (id == 18 && code == EN_CHANGE) {
    filterRows();
    return;
  }
  if (id == 20 && code == LBN_SELCHANGE) {
    selectLine();
    return;
  }
  if (id == 20 && code == LBN_DBLCLK) {
    inspectRow();
    return;
  }
  if (code != BN_CLICKED) return;
  switch (id) {
    case 1:
      showPage(kReviewPage);
      break;
    case 2:
      showPage(kMailPage);
      break;
    case 3:
      showPage(kTerminalPage);
      break;
    case 4:
      showPage(kLedgerPage);
      break;
    case 5:
      laneSwitch();
      break;
    case 7:
      showPage(kReviewPage);
      break;
    case 10:
      win.warn(openLocal());
      break;
    case 13:
      win.warn(openSample());
      break;
    case 16:
      win.warn(preview());
      break;
    case 19:
      issuesOnly = !issuesOnly;
      filterRows();
      break;
    case 25:
      win.warn(change("edit"));
      break;
    case 26:
      win.warn(change("exclude"));
      break;
    case 27:
      win.warn(change("restore"));
      break;
    case 28:
      inspectRow();
      break;
    case 29:
      history();
      break;
    case 31:
      win.warn(change("map"));
      break;
    case 32:
      showPage(kLedgerPage);
      break;
    case 41:
      reconcile();
      break;
    case 42:
      details();
      break;
    case 43:
      showPage(kLedgerPage);
      break;
    case 44:
      win.popup(updateStatus, MB_ICONINFORMATION);
      break;
    case 46:
      win.warn(clearHoldAction());
      break;
    case 47:
      win.warn(resolveConflictAction());
      break;
    case 52:
      simulate(3);
      break;
    case 53:
      simulate(0);
      break;
    case 65:
      mailAction(false);
      break;
    case 66:
      mailAction(true);
      break;
    case 71:
      terminalCheck();
      break;
    default:
      break;
  }
}

void Desktop::laneSwitch() {
  lane = lane == kLaneTest ? std::string(kLaneFinal) : std::string(kLaneTest);
  book.reset();
  view = review::View{};
  issuesOnly = false;
  showPage(win.page);
}

void Desktop::reconcile() {
  Result<ledger::ReconcileResult> result = store().Reconcile();
  showPage(kLedgerPage);
  if (result) {
    win.notify(Str("  Verified ", result->Reconciled, " matching receipts. ", result->StillHeld,
                   " remain held. No resubmission."));
    return;
  }
  win.warn(result.error());
}

}  // namespace tolvo::desktop
