// The terminal page against stand-in capture executables placed where the
// check looks for PowerShell under SystemRoot.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <fstream>

#include "base/json.h"
#include "desktop/constants.h"
#include "fixture.h"

namespace tolvo::desktop {
namespace {

namespace fs = std::filesystem;
using testing::DesktopTest;

// Builds the JSON that a capture prints for a screen of 24 rows by 80 columns with the lookup
// prompt ready. The program name is the part the lane check compares.
std::string readyScreen(const std::string& program) {
  std::vector<std::string> rows(24, std::string(80, ' '));
  // Rows are numbered from 1 as on the screen, so row 22 goes to index 21. The resize pads or cuts
  // the text to keep every row at 80 characters.
  auto put = [&](size_t n, std::string text) {
    text.resize(80, ' ');
    rows[n - 1] = text;
  };
  put(1, "  " + program + "      Meter reading lookup");
  put(22, " Service type....  EL    Meter number....  M-4471    Month..  03");
  json::Value v = json::Value::Object();
  v.set("rows", json::Value::Strings(rows));
  v.set("cursorRow", 1);
  v.set("cursorCol", 1);
  v.set("inputInhibited", false);
  v.set("inhibitReason", 0);
  v.set("windowBlocked", false);
  return json::Encode(v);
}

class TerminalPageTest : public DesktopTest {
 protected:
  // A stand-in PowerShell (the first one the check tries) running `body`.
  void standIn(const std::string& body) {
    fs::path exe = tmp / "Windows" / "SysWOW64" / "WindowsPowerShell" / "v1.0" / "powershell.exe";
    fs::create_directories(exe.parent_path());
    std::ofstream(exe) << "#!/bin/sh\n" << body << "\n";
    // The script has to be executable, and a newly written file is not.
    fs::permissions(exe, fs::perms::owner_all);
  }
  // The screen goes through a file and cat, so the quotes in the JSON need no escaping in the
  // shell script.
  void printing(const std::string& text) {
    std::ofstream(tmp / "screen.json") << text << "\n";
    standIn("cat '" + (tmp / "screen.json").string() + "'");
  }
  // The check runs as a background job, so results may be read only after waitIdle.
  void check() {
    click(kCheckScreenButton);
    waitIdle();
  }
};

TEST_F(TerminalPageTest, ExpectedProgramFollowsTheLane) {
  click(kNavTerminal);
  EXPECT_EQ(d->win.read(kCheckResult), "Expected program     RK417P");
  EXPECT_EQ(d->win.read(kSessionEdit), "A");
  click(kLaneButton);
  EXPECT_EQ(d->win.page, kTerminalPage);
  // The switch changes the expected program in place, without leaving the terminal page: RK417P
  // belongs to TEST and RK482P to FINAL.
  EXPECT_EQ(d->win.read(kCheckResult), "Expected program     RK482P");
  click(kLaneButton);
  EXPECT_EQ(d->win.read(kCheckResult), "Expected program     RK417P");
}

TEST_F(TerminalPageTest, VerifiedScreenShowsItsSummary) {
  printing(readyScreen("RK417P"));
  click(kNavTerminal);
  type(kSessionEdit, " b ");
  check();
  EXPECT_EQ(d->win.read(kCheckResult), "RK417P lookup prompt ready. Read-only check complete.");
  EXPECT_EQ(status(), "  No terminal input was sent.");
  // The spaces around the letter are dropped, but its case is kept.
  EXPECT_EQ(d->session, "b");
  EXPECT_TRUE(boxes.empty());
}

TEST_F(TerminalPageTest, FailuresShowInTheResultLineAndTheLetterIsKept) {
  click(kNavTerminal);
  // Two letters are refused, yet the text stays in the field so that the user can correct it.
  type(kSessionEdit, "AB");
  check();
  EXPECT_EQ(d->win.read(kCheckResult), "Check failed. use a single PCOMM session letter");
  EXPECT_EQ(status(), "  No terminal input was sent.");
  EXPECT_TRUE(boxes.empty());
  click(kLaneButton);  // kept across a lane switch and a rebuild
  click(kNavWorkbooks);
  click(kNavTerminal);
  EXPECT_EQ(d->win.read(kSessionEdit), "AB");

  type(kSessionEdit, "A");
  check();  // no PowerShell under SystemRoot at all
  EXPECT_EQ(d->win.read(kCheckResult),
            "Check failed. cannot read PCOMM. Check that the session is open, signed in and "
            "available to HACL automation");

  // The lane button was clicked once above, so the lane is FINAL. A screen that passes in TEST
  // must be refused here.
  printing(readyScreen("RK417P"));
  check();  // still on FINAL, which expects the other program
  EXPECT_EQ(d->lane, "FINAL");
  EXPECT_EQ(d->win.read(kCheckResult), "Check failed. screen RK417P differs from FINAL lane");
}

TEST_F(TerminalPageTest, BusyJobRefusesClicksKeysAndClosingUntilItEnds) {
  fs::path go = tmp / "go";
  std::ofstream(tmp / "screen.json") << readyScreen("RK417P") << "\n";
  standIn("while [ ! -e '" + go.string() + "' ]; do sleep 0.05; done; cat '" +
          (tmp / "screen.json").string() + "'");
  click(kNavTerminal);
  click(kCheckScreenButton);
  // The checks below mean something only while the job is running, so the test stops here if it is
  // not.
  ASSERT_TRUE(d->win.busy());
  EXPECT_EQ(status(), "  Reading 24x80 screen state of your selected PCOMM session\u2026");
  for (int id : {1, 2, 3, 4, 5, 70, 71}) EXPECT_FALSE(enabled(id)) << id;
  click(kNavWorkbooks);
  EXPECT_EQ(d->win.page, kTerminalPage);
  // Closing is refused, not queued: the window stays and the status line gives the reason.
  EXPECT_FALSE(closeWindow());
  EXPECT_EQ(status(), "Wait for the active operation to finish.");

  // Creating the file lets the script print its screen and end. After that the same controls, page
  // changes and closing must work again.
  std::ofstream(go) << "";
  waitIdle();
  EXPECT_EQ(d->win.read(kCheckResult), "RK417P lookup prompt ready. Read-only check complete.");
  for (int id : {1, 2, 3, 4, 5, 70, 71}) EXPECT_TRUE(enabled(id)) << id;
  click(kNavWorkbooks);
  EXPECT_EQ(d->win.page, kReviewPage);
  EXPECT_TRUE(closeWindow());
}

}  // namespace
}  // namespace tolvo::desktop
