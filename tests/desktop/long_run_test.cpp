// A long simulated run: its progress in the status line, the safe stop
// between a commit and the next intent, and closing the window during it.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <regex>

#include "desktop/constants.h"
#include "fixture.h"

namespace tolvo::desktop {
namespace {

using testing::DesktopTest;

constexpr int kClean = 0;  // a hundred eligible rows

class LongRunTest : public DesktopTest {
 protected:
  void startFullRun() {
    openSample(kClean);
    click(kPreviewButton);
    click(kSimulateAllButton);
    ASSERT_TRUE(d->win.busy());
  }
  // Runs the event loop until the status line shows progress.
  void waitProgress() {
    QElapsedTimer t;
    t.start();
    while (!status().starts_with("  Simulating ") && d->win.busy() && t.elapsed() < 60000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    ASSERT_TRUE(status().starts_with("  Simulating ")) << status();
  }
  // Nothing is held between intent and commit, and the counts add up.
  void expectNothingInFlight(int64_t committed) {
    Result<ledger::LedgerSnapshot> snap = d->store().Snapshot();
    ASSERT_TRUE(snap);
    for (const auto& [key, e] : snap->State.Entries) {
      EXPECT_NE(e.State, ledger::kHeld) << key;
    }
    Result<ledger::LedgerStatus> s = d->store().Status();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Committed, committed);
    EXPECT_EQ(s->Receipts, committed);
  }
};

TEST_F(LongRunTest, ProgressCountsIntentsOfTheApprovedEventsAndLeavesBusyAlone) {
  startFullRun();
  const std::regex shape("  Simulating ([0-9]+) of 100\u2026");
  std::vector<std::string> seen;
  int last = 0;
  QElapsedTimer t;
  t.start();
  while (d->win.busy() && t.elapsed() < 120000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    std::string s = status();
    if (!d->win.busy() || (!seen.empty() && s == seen.back())) continue;
    if (s.starts_with("  Simulating ")) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(s, m, shape)) << s;
      int n = std::stoi(m[1]);
      EXPECT_GT(n, last);  // the latest value only, never an older one
      last = n;
      seen.push_back(s);
      // A shown progress text leaves the job running and the page disabled.
      EXPECT_TRUE(d->win.busy());
      EXPECT_FALSE(enabled(kBackToReview));
    }
  }
  double seconds = t.elapsed() / 1000.0;
  ASSERT_FALSE(seen.empty());
  EXPECT_LE(seen.size(), static_cast<size_t>(seconds * 4) + 1) << seconds << " s";
  EXPECT_EQ(status(),
            "  Verified 100 new simulated readings. Check holds, exclusions and duplicate events "
            "below.");
  expectNothingInFlight(100);
}

TEST_F(LongRunTest, StopAfterThisEventEndsBetweenCommitAndNextIntent) {
  startFullRun();
  EXPECT_TRUE(enabled(kStopRunButton));  // the one control left enabled
  EXPECT_FALSE(enabled(kSimulateNext3Button));
  waitProgress();
  click(kSimulateNext3Button);  // refused while the run goes on
  click(kStopRunButton);
  waitIdle();
  Result<ledger::LedgerStatus> s = d->store().Status();
  ASSERT_TRUE(s);
  ASSERT_GT(s->Committed, 0);
  ASSERT_LT(s->Committed, 100);
  EXPECT_EQ(status(), "  Stopped after " + std::to_string(s->Committed) +
                          " simulated readings. Nothing is left in flight.");
  EXPECT_EQ(d->win.page, kLedgerPage);
  expectNothingInFlight(s->Committed);

  // The rest runs to the end when asked again.
  click(kNavWorkbooks);
  click(kPreviewButton);
  click(kSimulateAllButton);
  waitIdle();
  expectNothingInFlight(100);
}

TEST_F(LongRunTest, ClosingDuringARunAsksAndClosesOnceTheRunHasStopped) {
  startFullRun();
  waitProgress();
  answers = {false};
  EXPECT_FALSE(closeWindow());
  ASSERT_EQ(questions(), (std::vector<std::string>{"Stop after the current reading and close?"}));
  EXPECT_EQ(boxes.back().flags, kQuestionFlags);  // No is the default
  EXPECT_TRUE(d->win.busy());

  answers = {true};
  closeWindow();
  QElapsedTimer t;
  t.start();
  while (d->win.exists() && t.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  EXPECT_FALSE(d->win.exists());
  Result<ledger::LedgerStatus> s = d->store().Status();
  ASSERT_TRUE(s);
  EXPECT_LT(s->Committed, 100);
  expectNothingInFlight(s->Committed);
}

}  // namespace
}  // namespace tolvo::desktop
