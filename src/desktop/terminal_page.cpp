// The terminal page (page 3): the read-only host screen check. Nothing is
// ever typed into the host session.
#include "base/context.h"
#include "base/utf8.h"
#include "desktop/desktop.h"
#include "terminal/observe.h"

namespace tolvo::desktop {

// Builds the page from stored desktop state: the edit is refilled from session, which
// terminalCheck saves, and the expected program follows the current lane. kCheckResult opens with
// that expectation until a check overwrites it, so rebuilding the page brings the expectation
// back.
void Desktop::terminalPage() {
  win.label(kNoId, "AS/400    /    Read-only screen check", 20, 119, 1090, 44, 2);
  win.label(kNoId,
            "Open your authorized IBM Personal Communications session and navigate to the "
            "relevant lookup screen. This check reads only the title area. It cannot send "
            "keystrokes or submit readings.",
            20, 177, 1030, 64, 0);
  win.label(kNoId, "Session letter", 20, 264, 160, 25, 1);
  win.edit(kSessionEdit, session, 20, 291, 135, false);
  win.btn(kCheckScreenButton, "Check active screen", 175, 288, 212, 34);
  win.label(kCheckResult, "Expected program     " + std::string(ExpectedProgram(lane)), 20, 365,
            1100, 54, 5);
  win.label(kNoId,
            "Matching a title does not confirm the screen layout. Posting remains unavailable "
            "until the layout, field meanings and success evidence are validated on the "
            "authorized workstation.",
            20, 445, 1000, 90, 0);
}

// Works in two halves: a worker thread observes the screen, then the completion it returns writes
// the summary or the error on the UI thread.
void Desktop::terminalCheck() {
  session = win.text(kSessionEdit);
  win.job("  Reading 24x80 screen state of your selected PCOMM session\u2026",
          [this, letter = session, lane = lane]() -> Completion {
            // Uses the letter and lane copied when the job began. The captured this is only for
            // the completion, because a job's work must not touch desktop state.
            terminal::ScreenCheck check =
                terminal::ObserveScreen(Context::Background(), letter, lane);
            return [this, check = std::move(check)] {
              if (!check.Err) {
                win.set(kCheckResult, "Check failed. " + check.Err.error().message());
              } else {
                win.set(kCheckResult, check.Obs.Summary);
              }
              win.notify("  No terminal input was sent.");
            };
          });
}

}  // namespace tolvo::desktop
