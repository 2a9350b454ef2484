// Start-up: the command line, the self-test's temporary folder, the desktop
// lock and the data folder. The program itself runs as a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "desktop/desktop.h"
#include "fixture.h"
#include "ledger/lock.h"
#include "platform/front_request.h"

namespace tolvo::desktop {
namespace {

namespace fs = std::filesystem;
using testing::MakeTempDir;

// An exit of -1 means that the child did not end normally, for example by a signal. 127 means that
// the program could not be started at all.
struct Outcome {
  int exit = -1;
  std::string out;
  std::string err;
};

// A file that cannot be opened reads as empty text.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// runTolvo starts the program with exactly the environment given.
Outcome runTolvo(const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const fs::path& scratch) {
  // Output goes to files, not pipes, so a child that prints a lot cannot block on a full pipe
  // while the parent sits in waitpid.
  fs::path out = scratch / "stdout", err = scratch / "stderr";
  std::vector<std::string> argvS = {TOLVO_DESKTOP_BINARY};
  argvS.insert(argvS.end(), args.begin(), args.end());
  std::vector<std::string> envS;
  for (const auto& [k, v] : env) envS.push_back(k + "=" + v);
  pid_t pid = fork();
  if (pid == 0) {
    // The scratch folder is shared by several runs in one test, so the output of the run before
    // must be cut off.
    int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(o, 1);
    dup2(e, 2);
    // These arrays point into argvS and envS, which must stay unchanged until execve. Both must
    // end with a null pointer.
    std::vector<char*> a, v;
    for (auto& s : argvS) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : envS) v.push_back(s.data());
    v.push_back(nullptr);
    execve(a[0], a.data(), v.data());
    // Reached only when execve fails. _exit skips the exit handlers and buffered output that the
    // child copied from the test program.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  Outcome r;
  r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = slurp(out);
  r.err = slurp(err);
  return r;
}

bool emptyDir(const fs::path& p) { return fs::is_empty(p); }

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = MakeTempDir("tolvo-startup-test-");
    // The scratch folder is apart from tmp so that the captured output does not spoil the checks
    // that tmp is empty.
    for (const char* d : {"tmp", "data", "config", "home", "scratch"})
      fs::create_directory(root / d);
    // This map only reaches the child process. It names no display, which is why a normal start
    // fails in the tests below.
    env = {{"TMPDIR", (root / "tmp").string()},
           {"XDG_DATA_HOME", (root / "data").string()},
           {"XDG_CONFIG_HOME", (root / "config").string()},
           {"HOME", (root / "home").string()},
           {"USER", "clerk.one"},
           {"PATH", "/usr/bin:/bin"}};
  }
  void TearDown() override { fs::remove_all(root); }
  Outcome run(const std::vector<std::string>& args) {
    return runTolvo(args, env, root / "scratch");
  }

  fs::path root;
  std::map<std::string, std::string> env;
};

TEST_F(StartupTest, SelfTestPassesSilentlyTwiceAndLeavesNoFolder) {
  // The second round would trip over anything the first left behind.
  for (int i = 0; i < 2; ++i) {
    Outcome r = run({"--self-test"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(emptyDir(root / "tmp"));
  }
  // The user's data folder was never touched.
  EXPECT_TRUE(emptyDir(root / "data"));
}

TEST_F(StartupTest, SelfTestRunsBesideANormalCopyHoldingTheUserLock) {
  // The test process itself plays the running copy. The lock lies under the user's data folder, so
  // the self-test can pass only by working somewhere else.
  Result<ledger::ReleaseFunc> held = ledger::LockDesktop(root / "data" / "Tolvo-v5" / "Desktop");
  ASSERT_TRUE(held) << held.error().message();
  Outcome r = run({"--self-test"});
  EXPECT_EQ(r.exit, 0) << r.err;
  EXPECT_TRUE((*held)());
}

TEST_F(StartupTest, FailingSelfTestPrintsOneLineExitsOneAndLeavesNoFolder) {
  // Nothing can be protected for the user when their key folder cannot exist.
  std::ofstream(root / "config-file") << "x";
  // The path names an ordinary file, so no folder can be created below it.
  env["XDG_CONFIG_HOME"] = (root / "config-file").string();
  Outcome r = run({"--self-test"});
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.out, "");
  ASSERT_FALSE(r.err.empty());
  // The first newline must be the last character, which means exactly one line. The check for
  // empty text has to come first: there find gives npos, size() - 1 wraps to the same value, and
  // the comparison would pass.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_TRUE(emptyDir(root / "tmp"));
}

TEST_F(StartupTest, OnlyTheExactSingleArgumentRunsTheSelfTest) {
  // Any other command line starts the desktop, which needs a display here.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--self-test", "extra"}, {"--Self-Test"}, {"--self-test "}, {}}) {
    Outcome r = run(args);
    EXPECT_EQ(r.exit, 1);
    // This message shows that the argument was not taken for the self-test, be it for a second
    // argument, a capital letter or a trailing space.
    EXPECT_EQ(r.err, "cannot create desktop window: no display available\n");
    EXPECT_TRUE(emptyDir(root / "tmp"));
  }
}

// These tests call runApp inside the test process, so the environment has to be changed for the
// process itself and put back afterwards.
class RunAppTest : public StartupTest {
 protected:
  void SetUp() override {
    StartupTest::SetUp();
    for (const auto& [k, v] : env) {
      const char* old = std::getenv(k.c_str());
      // Keeps a variable that was unset apart from one that was set but empty, so that TearDown
      // can restore either.
      saved[k] = old ? std::optional<std::string>(old) : std::nullopt;
      setenv(k.c_str(), v.c_str(), 1);
    }
  }
  void TearDown() override {
    for (const auto& [k, v] : saved) {
      if (v) {
        setenv(k.c_str(), v->c_str(), 1);
      } else {
        unsetenv(k.c_str());
      }
    }
    StartupTest::TearDown();
  }
  std::map<std::string, std::optional<std::string>> saved;
};

TEST_F(RunAppTest, DataFolderMustBeAbsolute) {
  setenv("XDG_DATA_HOME", "relative/data", 1);
  // HOME is made relative too, so that no fallback from XDG_DATA_HOME can give an absolute folder.
  // Both names are in env, so TearDown restores them.
  setenv("HOME", "relative-home", 1);
  Status s = runApp(false);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "Windows local application data folder is unavailable");
}

TEST_F(RunAppTest, SecondCopyEndsAtOnceWithTheLockError) {
  fs::path desk = root / "data" / "Tolvo-v5" / "Desktop";
  Result<ledger::ReleaseFunc> held = ledger::LockDesktop(desk);
  ASSERT_TRUE(held);
  Status s = runApp(false);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "ledger is locked by another worker");
  // Nothing else was created beside the lock.
  EXPECT_EQ(std::distance(fs::directory_iterator(desk), fs::directory_iterator()), 1);
  EXPECT_TRUE((*held)());
}

TEST_F(RunAppTest, SecondCopyAsksTheRunningCopyToComeForward) {
  fs::path desk = root / "data" / "Tolvo-v5" / "Desktop";
  Result<ledger::ReleaseFunc> held = ledger::LockDesktop(desk);
  ASSERT_TRUE(held);
  // Declared before the listener, so it outlives the callback that refers to it. It is atomic
  // because the callback may run on another thread.
  std::atomic<int> asked{0};
  Result<std::unique_ptr<platform::FrontListener>> running =
      platform::ListenForFront(desk, [&] { ++asked; });
  ASSERT_TRUE(running);
  Status s = runApp(false);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().message(), "ledger is locked by another worker");
  // The request arrives on its own time. The loop waits up to 500 times 10 ms, five seconds, and
  // stops at the first one.
  for (int i = 0; i < 500 && asked.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(asked.load(), 1);
  EXPECT_TRUE((*held)());
}

}  // namespace
}  // namespace tolvo::desktop
