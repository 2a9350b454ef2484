// ObserveScreen on Windows against stand-in PowerShell executables: copies of
// platform_test_child.exe placed under a test SystemRoot at the paths the real
// ones have, told by TOLVO_TEST_STANDIN how to behave.
#include "terminal/observe.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "scratch.h"
#include "screens.h"
#include "terminal/capture_script.h"

namespace tolvo::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScreenBuilder;
using tolvo::testing::ChildPath;
using tolvo::testing::GoneWithin;
using tolvo::testing::ReadAll;
using tolvo::testing::ScratchDir;
using tolvo::testing::WideEnvVar;

// Expected when no executable delivers a screen: both exit with a failure, neither is installed,
// or both hang.
constexpr const char* kCannotRead =
    "cannot read PCOMM. Check that the session is open, signed in and available to HACL automation";
const std::string kReady = "RK417P lookup prompt ready. Read-only check complete.";

// The text a successful capture prints, with a trailing CRLF that the reader has to accept.
std::string readySnapshot() {
  json::Value v = json::Value::Object();
  v.set("rows", json::Value::Strings(
                    ScreenBuilder().title("RK417P      Meter reading lookup").lookup().rows()));
  v.set("cursorRow", 1);
  v.set("cursorCol", 1);
  v.set("inputInhibited", false);
  v.set("inhibitReason", 0);
  v.set("windowBlocked", false);
  return json::Encode(v) + "\r\n";
}

// Member order matters: root_ and the variables are built from dir_, and destruction in reverse
// order restores the environment before dir_ goes. With SystemRoot pointing into dir_, a test sees
// just the executables it installs.
class ObserveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With an empty path the files below would land in the current folder; a fatal failure here
    // also skips the test body.
    ASSERT_FALSE(dir_.path().empty());
    fs::create_directories(root_);
    std::ofstream(dir_ / "ready.json", std::ios::binary) << readySnapshot();
    // A valid snapshot behind a warning line, so the output as a whole is not JSON.
    std::ofstream(dir_ / "garbage.txt", std::ios::binary) << "WARNING: x\r\n" << readySnapshot();
  }

  // copy_file throws if the target exists, so a folder can be installed once until root_ is
  // cleared.
  void install(const char* folder) {
    fs::path exe = root_ / folder / "WindowsPowerShell" / "v1.0" / "powershell.exe";
    fs::create_directories(exe.parent_path());
    fs::copy_file(ChildPath(), exe);
  }
  // What the stand-in in `folder` received: its arguments, then the session.
  std::vector<std::string> call(const char* folder) const {
    std::string s = ReadAll(dir_ / (std::string("report.") + folder));
    std::vector<std::string> out;
    if (s.empty()) return out;
    std::istringstream in(s);
    // Each part ends in a NUL: "a\0\0b\0" gives "a", "" and "b", so empty arguments are kept and
    // the last NUL adds no entry.
    for (std::string part; std::getline(in, part, '\0');) out.push_back(part);
    return out;
  }
  std::wstring file(const char* name) const { return (dir_ / name).native(); }

  ScratchDir dir_;
  fs::path root_ = dir_ / "Windows";
  WideEnvVar systemRoot_{L"SystemRoot", root_.native()};
  // An inherited value the child must not see.
  WideEnvVar session_{L"TOLVO_PCOMM_SESSION", L"Z"};
  WideEnvVar report_{L"TOLVO_TEST_STANDIN_REPORT", (dir_ / "report").native()};
};

TEST_F(ObserveTest, ChildGetsTheCaptureArgumentsAndOnlyTheChosenSession) {
  install("SysWOW64");
  install("System32");
  // The part before "|" is for SysWOW64, the part after it for System32. Here the second would
  // fail if it were asked.
  WideEnvVar behaviour(L"TOLVO_TEST_STANDIN", L"json:" + file("ready.json") + L"|exit:1");
  ScreenCheck got = ObserveScreen(Context::Background(), " b ", "TEST");
  ASSERT_TRUE(got.Err) << got.Err.error().message();
  EXPECT_EQ(got.Obs.Summary, kReady);
  // Comparing the whole list also catches an extra argument or the inherited session Z; " b " has
  // to arrive trimmed and in upper case.
  std::vector<std::string> want = CaptureArguments();
  want.push_back("session=B");
  EXPECT_EQ(call("SysWOW64"), want);
  EXPECT_TRUE(call("System32").empty());
}

TEST_F(ObserveTest, Outcomes) {
  struct Case {
    const char* name;
    bool wowInstalled;
    std::wstring behaviour;
    std::string error;  // empty: the ready screen
    bool nativeCalled;
  };
  const std::wstring ready = L"json:" + file("ready.json");
  // Exit codes 1, 2 and 3 let the search go on to System32, while 6 or unreadable output ends it
  // even though a ready screen waits there. "first missing" also shows that behaviours go by
  // folder and not by call order: System32 still takes the second one.
  const Case cases[] = {
      {"first fails", true, L"exit:1|" + ready, "", true},
      {"first missing", false, L"exit:1|" + ready, "", true},
      {"geometry stops", true, L"exit:6|" + ready, "unsupported PCOMM screen geometry", false},
      {"unreadable stops", true, L"json:" + file("garbage.txt") + L"|" + ready,
       "unreadable PCOMM screen snapshot", false},
      {"both fail", true, L"exit:2|exit:3", kCannotRead, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leftovers would mislead the next case: an old SysWOW64 copy would undo "first missing", and
    // an old report would count as a call.
    fs::remove_all(root_);
    fs::remove(dir_ / "report.SysWOW64");
    fs::remove(dir_ / "report.System32");
    if (c.wowInstalled) install("SysWOW64");
    install("System32");
    WideEnvVar behaviour(L"TOLVO_TEST_STANDIN", c.behaviour);
    ScreenCheck got = ObserveScreen(Context::Background(), "A", "TEST");
    if (c.error.empty()) {
      ASSERT_TRUE(got.Err) << got.Err.error().message();
      EXPECT_EQ(got.Obs.Summary, kReady);
    } else {
      ASSERT_FALSE(got.Err);
      EXPECT_EQ(got.Err.error().message(), c.error);
      EXPECT_EQ(got.Obs.State, ScreenState::Unknown);
    }
    EXPECT_EQ(!call("System32").empty(), c.nativeCalled);
  }
}

TEST_F(ObserveTest, NoPowerShellAtAll) {
  ScreenCheck got = ObserveScreen(Context::Background(), "A", "TEST");
  ASSERT_FALSE(got.Err);
  EXPECT_EQ(got.Err.error().message(), kCannotRead);
}

// A hung capture is killed at the attempt's deadline together with what it
// started, and the next executable gets its own attempt.
TEST_F(ObserveTest, HungCapturesAreKilledWithTheirChildren) {
  install("SysWOW64");
  install("System32");
  WideEnvVar behaviour(L"TOLVO_TEST_STANDIN", L"tree:" + file("pids") + L"|hang:" + file("pids"));
  auto start = std::chrono::steady_clock::now();
  ScreenCheck got = ObserveScreen(Context::Background(), "A", "TEST", 8s);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got.Err);
  EXPECT_EQ(got.Err.error().message(), kCannotRead);
  // Two attempts of 8s each come to 16s, so 30s leaves room for a slow machine and still catches a
  // hang.
  EXPECT_LT(took, 30s);
  EXPECT_FALSE(call("SysWOW64").empty());
  EXPECT_FALSE(call("System32").empty());
  std::istringstream in(ReadAll(dir_ / "pids"));
  int count = 0;
  // A killed process may take a moment to disappear, hence the wait of up to 5s for each.
  for (DWORD pid; in >> pid; ++count) EXPECT_TRUE(GoneWithin(pid, 5s)) << "left process " << pid;
  // Without the count, an empty pids file would pass the loop above unnoticed.
  EXPECT_EQ(count, 3);  // the tree's two, the hung one
}

}  // namespace
}  // namespace tolvo::terminal
