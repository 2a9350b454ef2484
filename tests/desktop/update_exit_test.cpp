// Closing the window while a scheduled update fetch is in flight: the
// process ends cleanly and promptly, however far the fetch has got. Each
// close is a process of its own (desktop_exit_probe) against a feed that
// answers slowly. TOLVO_EXIT_CLOSES sets how many closes the random test
// makes (the long form by hand: 400).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "fixture.h"
#include "https_server.h"

namespace tolvo::desktop {
namespace {

namespace fs = std::filesystem;

struct Ended {
  int status = -1;         // as waitpid gives it
  bool inFlight = false;   // a fetch was running at the close
  double exitSeconds = 0;  // from the close to the end of the process
};

class UpdateExitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp = testing::MakeTempDir("tolvo-exit-test-");
    setenv("XDG_CONFIG_HOME", (tmp / "config").c_str(), 1);
    setenv("HOME", (tmp / "home").c_str(), 1);
    // The feed never answers in time: every close finds the fetch running.
    feed.HandleAll([this](const httplib::Request&, httplib::Response& res) {
      feed.SleepOrStop(std::chrono::seconds(3));
      res.status = 404;
    });
  }
  void TearDown() override {
    feed.Stop();
    std::error_code ec;
    fs::remove_all(tmp, ec);
  }

  Ended closeAfter(int ms, bool stubborn = false) {
    fs::path dir = tmp / ("desk-" + std::to_string(run++));
    fs::create_directories(dir);
    std::string cmd = std::string(TOLVO_EXIT_PROBE) + " " + dir.string() + " " + feed.BaseURL() +
                      "/feed " + feed.CAFile() + " " + std::to_string(ms) +
                      (stubborn ? " stubborn" : "") + " 2>&1";
    Ended out;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    int inFlight = 0;
    long long closedAt = 0;
    char line[512];
    std::string rest;
    while (std::fgets(line, sizeof line, p) != nullptr) {
      if (closedAt == 0 && std::sscanf(line, "%d %lld", &inFlight, &closedAt) == 2) continue;
      rest += line;  // anything else (a sanitizer report) is shown on failure
    }
    out.status = pclose(p);
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    out.inFlight = inFlight == 1;
    out.exitSeconds =
        (std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() - closedAt) / 1e9;
    if (!rest.empty()) ADD_FAILURE() << "probe said: " << rest;
    return out;
  }

  fs::path tmp;
  testsupport::HttpsServer feed;
  int run = 0;
};

TEST_F(UpdateExitTest, ClosingAtRandomMomentsOfAFetchEndsCleanlyWithinTheLimit) {
  int closes = 30;
  if (const char* n = std::getenv("TOLVO_EXIT_CLOSES")) closes = std::atoi(n);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> moment(0, 60);
  double slowest = 0;
  for (int i = 0; i < closes; ++i) {
    int ms = moment(random);
    Ended e = closeAfter(ms);
    ASSERT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0)
        << "close " << i << " at " << ms << " ms: status " << e.status;
    ASSERT_TRUE(e.inFlight) << "close " << i << " at " << ms << " ms found no fetch running";
    ASSERT_LT(e.exitSeconds, 2.5) << "close " << i << " at " << ms << " ms";
    slowest = std::max(slowest, e.exitSeconds);
  }
  std::printf("%d closes, slowest exit %.3f s\n", closes, slowest);
}

TEST_F(UpdateExitTest, AFetchThatIgnoresTheCancelEndsTheProcessAfterTheWait) {
  Ended e = closeAfter(20, true);
  ASSERT_TRUE(WIFEXITED(e.status)) << e.status;
  EXPECT_EQ(WEXITSTATUS(e.status), 0);
  EXPECT_TRUE(e.inFlight);
  EXPECT_GE(e.exitSeconds, 2.0);
  EXPECT_LT(e.exitSeconds, 2.5);
}

}  // namespace
}  // namespace tolvo::desktop
