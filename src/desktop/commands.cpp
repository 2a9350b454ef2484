// The command table: every (control id, notification) the pages can send,
// and what it starts. Errors of a command go to warn.
#include "base/strings.h"
#include "desktop/constants.h"
#include "desktop/desktop.h"

namespace tolvo::desktop {

// Handles the list and edit notifications first, each as an exact pair of id and code. What
// remains is treated as a button click and dispatched on the id alone.
void Desktop::action(int id, int code) {
  if (id == kSavedList && code == kSelectionChanged) {
    // The selected index is read and its file loaded before showPage switches to the review page.
    win.warn(loadFile(win.index(kSavedList)));
    showPage(kReviewPage);
    return;
  }
  if (id == kFilterEdit && code == kTextChanged) {
    filterRows();
    return;
  }
  if (id == kRowsList && code == kSelectionChanged) {
    selectLine();
    return;
  }
  if (id == kRowsList && code == kDoubleClicked) {
    inspectRow();
    return;
  }
  // Drops other notifications, such as a selection change in a list without a rule above. Without
  // this test, a notification from a button id with another code would start its command.
  if (code != kClicked) return;
  switch (id) {
    case kNavWorkbooks:
      showPage(kReviewPage);
      break;
    case kNavMail:
      showPage(kMailPage);
      break;
    case kNavTerminal:
      showPage(kTerminalPage);
      break;
    case kNavLedger:
      showPage(kLedgerPage);
      break;
    case kLaneButton:
      laneSwitch();
      break;
    case kBackToReview:
      showPage(kReviewPage);
      break;
    case kOpenXlsxButton:
      win.warn(openLocal());
      break;
    case kOpenSampleButton:
      win.warn(openSample());
      break;
    case kPreviewButton:
      win.warn(preview());
      break;
    case kFilterIssuesButton:
      issuesOnly = !issuesOnly;
      filterRows();
      break;
    case kSaveEditButton:
      // Edit, exclude, restore and map share one method; the word passed tells it which change to
      // make.
      win.warn(change("edit"));
      break;
    case kExcludeButton:
      win.warn(change("exclude"));
      break;
    case kRestoreButton:
      win.warn(change("restore"));
      break;
    case kSourceCellsButton:
      inspectRow();
      break;
    case kHistoryButton:
      history();
      break;
    case kMapSectionButton:
      win.warn(change("map"));
      break;
    case kInspectLedgerButton:
      showPage(kLedgerPage);
      break;
    case kReconcileButton:
      reconcile();
      break;
    case kDetailsButton:
      details();
      break;
    case kRefreshButton:
      showPage(kLedgerPage);
      break;
    case kUpdateStatusButton:
      win.popup(updateStatus, kBoxInformation);
      break;
    case kClearHoldButton:
      win.warn(clearHoldAction());
      break;
    case kResolveConflictButton:
      win.warn(resolveConflictAction());
      break;
    case kSimulateNext3Button:
      // Both simulation buttons share one method: this one passes 3, the one for all passes 0.
      simulate(3);
      break;
    case kSimulateAllButton:
      simulate(0);
      break;
    case kStopRunButton:
      stopRun();
      break;
    case kFindAttachmentsButton:
      mailAction(false);
      // Finding and importing attachments also share a method, told apart by the flag: false
      // finds, true imports.
      break;
    case kImportAttachmentButton:
      mailAction(true);
      break;
    case kCheckScreenButton:
      terminalCheck();
      break;
    default:
      break;
  }
}

// Returns true when the key has been used up and false when it has no meaning for the focused
// control or the current page.
bool Desktop::shortcut(Shortcut key, int focusedId) {
  switch (key) {
    case Shortcut::kEnter:
      switch (focusedId) {
        case kFilterEdit:
          // Enter in the filter moves to the first remaining row. With an empty list nothing is
          // selected, but the key still counts as handled.
          if (win.count(kRowsList) > 0) {
            win.selectAt(kRowsList, 0);
            selectLine();
          }
          return true;
        case kReadingEdit:
        case kReasonEdit:
        case kReviewNoteEdit:
          // Keys go through action as if the button had been clicked, so a shortcut and its button
          // run the same code and report errors the same way.
          action(kSaveEditButton, kClicked);
          return true;
        case kColumnOrderEdit:
          action(kMapSectionButton, kClicked);
          return true;
        case kMailServerEdit:
        case kMailAddressEdit:
        case kMailPasswordEdit:
        case kMailFolderEdit:
          // Enter in any of the four mail fields only searches; importing needs its own button.
          action(kFindAttachmentsButton, kClicked);
          return true;
        case kSessionEdit:
          action(kCheckScreenButton, kClicked);
          return true;
        case kAuditNoteEdit:
          return true;  // a ledger decision is never one key away
        default:
          return false;
      }
    case Shortcut::kOpenFile:
      if (win.page != kReviewPage) return false;
      action(kOpenXlsxButton, kClicked);
      return true;
    case Shortcut::kFind:
      if (win.page != kReviewPage) return false;
      win.focus(kFilterEdit);
      return true;
    case Shortcut::kRefresh:
      if (win.page == kLedgerPage) {
        action(kRefreshButton, kClicked);
        return true;
      }
      // Relies on the page numbers running without a gap from the review page to the terminal
      // page. Pages outside that range, except the ledger handled above, ignore the key.
      if (win.page >= kReviewPage && win.page <= kTerminalPage) {
        showPage(win.page);
        return true;
      }
      return false;
  }
  // Every case above returns, so this is reached only for a key value that has no case.
  return false;
}

void Desktop::laneSwitch() {
  // A lane other than the test lane switches to test. The loaded workbook, its view and the issue
  // filter are cleared before the page is shown again, so nothing from the old lane is carried
  // into the new one.
  lane = lane == kLaneTest ? std::string(kLaneFinal) : std::string(kLaneTest);
  book.reset();
  view = review::View{};
  issuesOnly = false;
  showPage(win.page);
}

void Desktop::reconcile() {
  // Reconciling comes before showPage, so the ledger page is shown after the store has done its
  // work. The page is shown on failure too, and only then is the outcome reported.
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
