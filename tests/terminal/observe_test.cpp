// ObserveScreen against stand-in PowerShell executables: shell scripts placed
// under a test SystemRoot at the paths the real ones have on Windows.
#include "terminal/observe.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/json.h"
#include "screens.h"
#include "terminal/capture_script.h"
#include "testing/child_process.h"

namespace tolvo::terminal {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ScreenBuilder;

// These tests run ObserveScreen against shell scripts that take the place of PowerShell and check
// which script ran, what it was given, and what came back. The fixture points SystemRoot at a
// scratch tree, install writes a script into it, and each script leaves its arguments and session
// variable under calls before doing its work. A test then compares the returned error and
// observation with those records. In the results, Err tests true on success and holds a message
// otherwise. Scripts must be installed before ObserveScreen is called, since a missing one is
// itself a tested case.
constexpr const char* kCannotRead =
    "cannot read PCOMM. Check that the session is open, signed in and available to HACL automation";
// The SysWOW64 copy is the first one tried and System32 the second, so a test that expects no
// fallback checks that the System32 script left no record.
constexpr const char* kWow = "SysWOW64";
constexpr const char* kNative = "System32";

// Builds the single JSON object a capture prints. The defaults describe a screen open for input
// with the cursor at row 1, column 1, so a case only names what it changes.
std::string snapshotJSON(const std::vector<std::string>& rows, bool inhibited = false, int code = 0,
                         bool blocked = false) {
  json::Value v = json::Value::Object();
  v.set("rows", json::Value::Strings(rows));
  v.set("cursorRow", 1);
  v.set("cursorCol", 1);
  v.set("inputInhibited", inhibited);
  v.set("inhibitReason", code);
  v.set("windowBlocked", blocked);
  return json::Encode(v);
}

// With the lookup labels below it, this title yields the summary kReady in the TEST lane. The same
// screen in the FINAL lane is refused, which the lane mismatch case relies on.
const std::string kLookupTitle = "RK417P      Meter reading lookup";
const std::string kReady = "RK417P lookup prompt ready. Read-only check complete.";

class ObserveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/tolvo-observe-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    root_ = dir_ / "Windows";
    fs::create_directories(root_);
    fs::create_directories(dir_ / "calls");
    setenv("SystemRoot", root_.c_str(), 1);
    // An inherited value the child must not see.
    setenv("TOLVO_PCOMM_SESSION", "Z", 1);
  }
  void TearDown() override {
    unsetenv("SystemRoot");
    unsetenv("TOLVO_PCOMM_SESSION");
    fs::remove_all(dir_);
  }

  // Mirrors the path below SystemRoot where ObserveScreen looks. A change to either side makes
  // every script look missing and turns successes into kCannotRead.
  fs::path exePath(const std::string& folder) const {
    return root_ / folder / "WindowsPowerShell" / "v1.0" / "powershell.exe";
  }
  // The records live outside root_, so they can be cleared or inspected without touching the
  // installed scripts.
  fs::path callFile(const std::string& folder, const std::string& ext) const {
    return dir_ / "calls" / (folder + "." + ext);
  }

  // Installs a stand-in that records its arguments and session variable,
  // then runs `body`.
  void install(const std::string& folder, const std::string& body) {
    fs::path exe = exePath(folder);
    fs::create_directories(exe.parent_path());
    // The recording commands come before the body, so a body that exits, hangs or kills itself
    // still leaves its records. Arguments are NUL-terminated to keep spaces and line breaks inside
    // one argument intact. /proc/$$/environ shows the environment the shell was started with, so
    // the env file holds what the parent passed on.
    std::ofstream(exe) << "#!/bin/sh\n"
                       << "printf '%s\\0' \"$@\" > '" << callFile(folder, "args").string() << "'\n"
                       << "tr '\\0' '\\n' < /proc/$$/environ | grep '^TOLVO_PCOMM_SESSION=' > '"
                       << callFile(folder, "env").string() << "'\n"
                       << body << "\n";
    // The stream above is a temporary, closed at the end of its statement, so the script is
    // complete before it becomes executable.
    fs::permissions(exe, fs::perms::owner_all);
  }
  // A stand-in that prints the snapshot text and exits 0.
  void installPrinting(const std::string& folder, const std::string& text) {
    // The text goes through a file and cat, so its quotes and line ends reach standard output
    // without any shell quoting.
    fs::path file = dir_ / (folder + ".out");
    std::ofstream(file, std::ios::binary) << text;
    install(folder, "cat '" + file.string() + "'");
  }
  // The shell creates the args file when it opens the redirection, so existence alone proves that
  // the script started, whatever it did afterwards.
  bool called(const std::string& folder) const { return fs::exists(callFile(folder, "args")); }

  fs::path dir_;
  fs::path root_;
};

// Comparing the encoded form checks all the serialized fields at once, so a failure that leaks a
// program name or a partial summary is caught too.
bool isBareUnknown(const Observation& o) {
  return json::Encode(ToJSON(o)) ==
         R"({"program":"","state":"UNKNOWN","evidenceVerified":false,"summary":""})";
}

TEST_F(ObserveTest, ChildGetsTheCaptureArgumentsAndOnlyTheChosenSession) {
  installPrinting(kWow, snapshotJSON(ScreenBuilder().title(kLookupTitle).lookup().rows()) + "\n");
  // If the second location were wrongly used, this output could not pass as a screen, and its args
  // file would show the call.
  installPrinting(kNative, "garbage");
  ScreenCheck got = ObserveScreen(Context::Background(), " b ", "TEST");
  ASSERT_TRUE(got.Err) << got.Err.error().message();
  EXPECT_EQ(got.Obs.Summary, kReady);

  std::vector<std::string> args =
      tolvo::testing::SplitNul(tolvo::testing::ReadAll(callFile(kWow, "args")));
  // Stops the test here on a wrong count, because the indexing below would otherwise read past the
  // end.
  ASSERT_EQ(args.size(), 4u);
  EXPECT_EQ(args[0], "-NoProfile");
  EXPECT_EQ(args[1], "-NonInteractive");
  EXPECT_EQ(args[2], "-Command");
  EXPECT_EQ(args[3], CaptureScript());
  // The whole file is compared, so this proves three things: \" b \" was trimmed and upper-cased
  // to B, the inherited Z is gone, and the variable is not present twice.
  EXPECT_EQ(tolvo::testing::ReadAll(callFile(kWow, "env")), "TOLVO_PCOMM_SESSION=B\n");
  EXPECT_FALSE(called(kNative));
}

TEST_F(ObserveTest, ChildOutcomes) {
  const std::string ready = snapshotJSON(ScreenBuilder().title(kLookupTitle).lookup().rows());
  struct Case {
    std::string name;
    std::optional<std::string> first;   // script body, or no executable
    // The fallback in System32. Having no value means no file is installed, which differs from a
    // script that runs and fails.
    std::optional<std::string> second;  // "SNAPSHOT" prints `ready`
    std::string lane;
    std::string error;    // empty: a verified screen
    std::string summary;  // expected summary; empty for a bare UNKNOWN
    // Tells a fallback that ran and failed from one that was absent: \"both fail\" and \"none
    // present\" give the same message and differ only here.
    bool secondCalled;
  };
  const std::string snap = "SNAPSHOT";
  // The rows fix when the second location is tried: after exit 1, death by a signal or a missing
  // executable. Exit 6 and unreadable output with exit 0 are final answers, even when a good
  // snapshot waits in System32. For example, 3000000 zero bytes followed by exit 0 end as an
  // unreadable snapshot, with no second call.
  const Case cases[] = {
      {"snapshot", snap, std::nullopt, "TEST", "", kReady, false},
      {"exit 6 stops", "exit 6", snap, "TEST", "unsupported PCOMM screen geometry", "", false},
      {"exit 6 after output", "echo '" + ready + "'; exit 6", snap, "TEST",
       "unsupported PCOMM screen geometry", "", false},
      {"first location fails", "echo 'not registered' >&2; exit 1", snap, "TEST", "", kReady, true},
      {"first location missing", std::nullopt, snap, "TEST", "", kReady, true},
      {"garbage stops", "echo 'hello {'", snap, "TEST", "unreadable PCOMM screen snapshot", "",
       false},
      {"nothing printed", "true", snap, "TEST", "unreadable PCOMM screen snapshot", "", false},
      {"text before the line", "echo 'WARNING: x'; echo '" + ready + "'", snap, "TEST",
       "unreadable PCOMM screen snapshot", "", false},
      {"flood then exit 0", "head -c 3000000 /dev/zero", snap, "TEST",
       "unreadable PCOMM screen snapshot", "", false},
      {"noise on standard error", "echo noise >&2; echo '" + ready + "'", std::nullopt, "TEST", "",
       kReady, false},
      {"killed by a signal", "kill -KILL $$", snap, "TEST", "", kReady, true},
      {"both fail", "exit 1", "exit 255", "TEST", kCannotRead, "", true},
      {"none present", std::nullopt, std::nullopt, "TEST", kCannotRead, "", false},
      {"lane mismatch", snap, std::nullopt, "FINAL", "screen RK417P differs from FINAL lane",
       "screen RK417P differs from FINAL lane", false},
      {"window blocked",
       "echo '" +
           snapshotJSON(ScreenBuilder().title(kLookupTitle).lookup().rows(), false, 0, true) + "'",
       std::nullopt, "TEST", "Blocked: PCOMM window is disabled or obscured by a modal dialog.",
       "Blocked: PCOMM window is disabled or obscured by a modal dialog.", false},
      {"27 rows by 132",
       "echo '" +
           snapshotJSON(
               ScreenBuilder(27, 132).title(kLookupTitle).lookup().row(27, "Data updated").rows()) +
           "'",
       std::nullopt, "TEST", "", kReady, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Scripts and records are both wiped for each case. A leftover script would fill a slot meant
    // to be empty, and a leftover args file would make called report an earlier run.
    fs::remove_all(root_);
    fs::remove_all(dir_ / "calls");
    fs::create_directories(root_);
    fs::create_directories(dir_ / "calls");
    const std::pair<const char*, const std::optional<std::string>*> slots[] = {
        {kWow, &c.first}, {kNative, &c.second}};
    for (const auto& [folder, body] : slots) {
      if (!body->has_value()) continue;
      if (**body == snap) {
        installPrinting(folder, ready);
      } else {
        install(folder, **body);
      }
    }
    // The full attempt time: a stand-in on a loaded machine may be slow to start.
    ScreenCheck got = ObserveScreen(Context::Background(), "A", c.lane);
    if (c.error.empty()) {
      EXPECT_TRUE(got.Err) << got.Err.error().message();
    } else {
      ASSERT_FALSE(got.Err);
      EXPECT_EQ(got.Err.error().message(), c.error);
    }
    // Checked apart from the error because the two can occur together: a lane mismatch or a
    // blocked window is an error that still carries its text as the summary.
    if (c.summary.empty()) {
      EXPECT_TRUE(isBareUnknown(got.Obs)) << json::Encode(ToJSON(got.Obs));
    } else {
      EXPECT_EQ(got.Obs.Summary, c.summary);
    }
    EXPECT_EQ(called(kNative), c.secondCalled);
  }
}

TEST_F(ObserveTest, SessionLetter) {
  installPrinting(kWow, snapshotJSON(ScreenBuilder().title(kLookupTitle).lookup().rows()));
  struct Case {
    std::string session;
    std::string letter;  // empty: refused
  };
  // Upper case is Unicode's: the dotless i and the long s are I and S; the
  // Kelvin sign is upper case already and no letter from A to Z.
  const Case cases[] = {
      {" b ", "B"}, {"B", "B"},          {"\tz\n", "Z"},    {"a", "A"},
      {"AB", ""},   {"a b", ""},         {"1", ""},         {"", ""},
      {"   ", ""},  {"\xc3\xa9", ""},    {"\xc3\x89", ""},  {"@", ""},
      {"[", ""},    {" \xc4\xb1 ", "I"}, {"\xc5\xbf", "S"}, {"\xe2\x84\xaa", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.session);
    auto letter = SessionLetter(c.session);
    // Accepted letters are checked on the conversion alone. Only refused ones go on to
    // ObserveScreen, to show that the same message comes back before a process starts.
    if (!c.letter.empty()) {
      ASSERT_TRUE(letter);
      EXPECT_EQ(*letter, c.letter);
      continue;
    }
    ASSERT_FALSE(letter);
    EXPECT_EQ(letter.error().message(), "use a single PCOMM session letter");
    // Clears any record so that called speaks for this case alone. Removing a file that does not
    // exist is not an error.
    fs::remove(callFile(kWow, "args"));
    ScreenCheck got = ObserveScreen(Context::Background(), c.session, "TEST");
    ASSERT_FALSE(got.Err);
    EXPECT_EQ(got.Err.error().message(), "use a single PCOMM session letter");
    EXPECT_TRUE(isBareUnknown(got.Obs));
    EXPECT_FALSE(called(kWow)) << "no process may start for a refused letter";
  }
}

TEST_F(ObserveTest, HungChildrenAreKilledAtTheirDeadline) {
  // Long enough for a loaded machine to start the stand-ins, let the hung ones
  // write their process ids and let the printing one finish within it.
  const auto deadline = 2s;
  // Every hung process appends its id here across both halves of the test, so the last loop can
  // check them all together.
  fs::path pids = dir_ / "pids";
  // The hung stand-in starts a grandchild that must die with it.
  const std::string hang =
      "sleep 60 & echo $! >> '" + pids.string() + "'; echo $$ >> '" + pids.string() + "'; sleep 60";
  // The shell and its background sleep each write an id, so every attempt on this script adds two
  // lines.
  install(kWow, hang);
  installPrinting(kNative, snapshotJSON(ScreenBuilder().title(kLookupTitle).lookup().rows()));

  auto start = std::chrono::steady_clock::now();
  ScreenCheck got = ObserveScreen(Context::Background(), "A", "TEST", deadline);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(got.Err) << got.Err.error().message();
  EXPECT_EQ(got.Obs.Summary, kReady);
  // The first script never ends by itself, so a shorter time would mean it was abandoned before
  // its deadline. The 10 s above it allow for a slow machine.
  EXPECT_GE(took, deadline);
  EXPECT_LT(took, deadline + 10s);

  // Both hang (one floods while it hangs): the check still ends, after both attempts.
  install(kNative, "echo $$ >> '" + pids.string() + "'; exec yes flood");
  start = std::chrono::steady_clock::now();
  got = ObserveScreen(Context::Background(), "A", "TEST", deadline);
  took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got.Err);
  EXPECT_EQ(got.Err.error().message(), kCannotRead);
  EXPECT_TRUE(isBareUnknown(got.Obs));
  // Each attempt gets the full deadline rather than a share of it, so two hung attempts take at
  // least 2 * 2 s = 4 s.
  EXPECT_GE(took, 2 * deadline);
  EXPECT_LT(took, 2 * deadline + 10s);

  std::istringstream in(tolvo::testing::ReadAll(pids));
  int count = 0;
  for (pid_t pid; in >> pid; ++count) {
    // A killed process can linger in /proc for a moment, so each id is polled for up to 5 s before
    // it counts as a survivor.
    auto until = std::chrono::steady_clock::now() + 5s;
    while (!tolvo::testing::Gone(pid) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(tolvo::testing::Gone(pid)) << "process " << pid << " outlived its attempt";
  }
  // Two ids from the first check, two from the second check's first attempt and one from the flood
  // make 5. A lower count would mean a script never got far enough to be tested.
  EXPECT_EQ(count, 5);
}

TEST_F(ObserveTest, NoSystemRootOrCancelledCheckStartsNothing) {
  installPrinting(kWow, snapshotJSON(ScreenBuilder().title(kLookupTitle).lookup().rows()));

  unsetenv("SystemRoot");
  ScreenCheck got = ObserveScreen(Context::Background(), "A", "TEST");
  ASSERT_FALSE(got.Err);
  EXPECT_EQ(got.Err.error().message(), kCannotRead);
  // Set but empty is a separate case from unset, and both must end in the same error.
  setenv("SystemRoot", "", 1);
  got = ObserveScreen(Context::Background(), "A", "TEST");
  ASSERT_FALSE(got.Err);
  EXPECT_EQ(got.Err.error().message(), kCannotRead);
  EXPECT_FALSE(called(kWow));

  // The root is valid again and holds a working script, so the cancelled context is the only thing
  // left that can stop the check.
  setenv("SystemRoot", root_.c_str(), 1);
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  got = ObserveScreen(cancelled, "A", "TEST");
  ASSERT_FALSE(got.Err);
  EXPECT_EQ(got.Err.error().message(), kCannotRead);
  EXPECT_FALSE(called(kWow));
}

// The Windows build hands the script over as one command-line argument; with
// no double quote and no line break in it, no quoting rule can split it.
TEST(CaptureScriptTest, OneLineWithoutDoubleQuotes) {
  std::string_view s = CaptureScript();
  EXPECT_EQ(s.find('"'), std::string_view::npos);
  EXPECT_EQ(s.find('\n'), std::string_view::npos);
  EXPECT_EQ(s.find('\r'), std::string_view::npos);
}

}  // namespace
}  // namespace tolvo::terminal
