/*
 * Runs real shell scripts through RunProcess, which waits and collects output, and StartDetached,
 * which lets the process go on by itself. The scripts report what they received by printing it or
 * writing files in a per-test folder, and the tests check arguments, environment, exit results,
 * output limits, deadlines and cancellation. Process ids written by the scripts let the tests
 * confirm that nothing is left running.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/child_process.h"

namespace tolvo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits for a file another process writes, complete once it ends in "\n".
std::string waitForFile(const fs::path& p, std::chrono::milliseconds limit) {
  // The steady clock keeps the limit right even if the system time is changed during the wait.
  auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    std::string s = tolvo::testing::ReadAll(p);
    if (!s.empty() && s.back() == '\n') return s;
    // On timeout the partial or empty text is returned, so the caller's checks fail with what was
    // there.
    if (std::chrono::steady_clock::now() > until) return s;
    std::this_thread::sleep_for(10ms);
  }
}

// Gives each test a fresh folder, which is also where its scripts, marker files and reports go.
class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/tolvo-process-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes an executable shell script and returns its path.
  std::string script(const std::string& name, const std::string& body) {
    fs::path p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\n" << body << "\n";
    // The owner's execute bit is needed for the script to be started directly through its "#!"
    // line.
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }

  fs::path dir_;
};

TEST_F(ProcessTest, ArgumentsReachTheChildAsWrittenWithoutAShell) {
  ProcessSpec proc;
  // printf repeats its format for each argument and ends each with a NUL. Spaces, line breaks and
  // the empty argument therefore come back distinct, which a newline separator could not show.
  proc.Path = script("args.sh", "printf '%s\\0' \"$@\"");
  proc.Args = {"plain", "two words", "", "$(touch pwned)", "a;b|c&&d", "*", "'\"\\", "line\nbreak"};
  auto r = RunProcess(Context::Background(), proc);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->ExitCode, 0);
  EXPECT_EQ(tolvo::testing::SplitNul(r->Output), proc.Args);
  // If a shell had expanded "$(touch pwned)", the file would appear in the child's working folder;
  // both likely places are checked.
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
}

TEST_F(ProcessTest, ExtraVariableReplacesTheInheritedOne) {
  setenv("TOLVO_TEST_REPLACED", "inherited", 1);
  setenv("TOLVO_TEST_KEPT", "kept value", 1);
  ProcessSpec proc;
  proc.Path = script("env.sh",
                     // The shell itself would hide a duplicate: read what exec handed over.
                     "tr '\\0' '\\n' < /proc/$$/environ | grep -c '^TOLVO_TEST_REPLACED='\n"
                     "printf '%s|%s|%s\\n' \"$TOLVO_TEST_REPLACED\" \"$TOLVO_TEST_KEPT\" "
                     "\"$TOLVO_TEST_NEW\"");
  // A value may itself contain "=": only the first one in an environment entry separates the name,
  // so "x=y" arrives whole.
  proc.Env = {{"TOLVO_TEST_REPLACED", "mine"}, {"TOLVO_TEST_NEW", "x=y"}};
  auto r = RunProcess(Context::Background(), proc);
  unsetenv("TOLVO_TEST_REPLACED");
  unsetenv("TOLVO_TEST_KEPT");
  ASSERT_TRUE(r) << r.error().message();
  // The leading 1 is grep's count of entries for the replaced name, so the inherited entry is gone
  // and not merely shadowed.
  EXPECT_EQ(r->Output, "1\nmine|kept value|x=y\n");
}

// The four specs are an empty path, an argument with a NUL inside, a variable name containing "=",
// and an empty variable name. exec would cut the argument to "a" and read "A=B" plus "c" as
// variable A with value "B=c", so each must be refused before a process starts.
TEST_F(ProcessTest, InvalidSpecsStartNothing) {
  std::string marker = (dir_ / "started").string();
  std::string path = script("marker.sh", "touch '" + marker + "'");
  std::vector<ProcessSpec> procs(4);
  procs[0].Path = "";
  procs[1].Path = path;
  procs[1].Args = {std::string("a\0b", 3)};
  procs[2].Path = path;
  procs[2].Env = {{"A=B", "c"}};
  procs[3].Path = path;
  procs[3].Env = {{"", "c"}};
  for (const auto& proc : procs) {
    EXPECT_FALSE(RunProcess(Context::Background(), proc));
    EXPECT_FALSE(StartDetached(proc));
  }
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ProcessTest, ExitOutcomes) {
  struct Case {
    std::string body;
    int exitCode;
    int signal;
    std::string output;
  };
  // Only standard output is collected, so "err" is absent from the first result. A child ended by
  // a signal has no exit code: ExitCode is -1 and TermSignal holds the signal.
  const Case cases[] = {
      {"echo out; echo err >&2", 0, 0, "out\n"},
      {"exit 6", 6, 0, ""},
      {"printf partial; exit 42", 42, 0, "partial"},
      {"kill -TERM $$", -1, SIGTERM, ""},
      // Standard input is the null device: a child that reads it ends at once.
      {"cat; echo done", 0, 0, "done\n"},
  };
  int i = 0;
  for (const auto& c : cases) {
    ProcessSpec proc;
    proc.Path = script("case" + std::to_string(i++) + ".sh", c.body);
    // The timeout turns a child that hangs, for example on its standard input, into a failure
    // instead of a stuck test run.
    auto r = RunProcess(Context::Background().WithTimeout(20s), proc);
    ASSERT_TRUE(r) << c.body << ": " << r.error().message();
    EXPECT_EQ(r->ExitCode, c.exitCode) << c.body;
    EXPECT_EQ(r->TermSignal, c.signal) << c.body;
    EXPECT_EQ(r->Output, c.output) << c.body;
  }
}

TEST_F(ProcessTest, OutputIsBoundedAndTheChildIsDrainedToItsEnd) {
  struct Case {
    size_t written;
    bool truncated;
  };
  const size_t limit = 4096;
  // The sizes sit one below, at and one above the limit, since exactly 4096 bytes must not count
  // as truncated. 50 million bytes is far more than a pipe holds, so head could not reach "exit 3"
  // unless the reader kept discarding the excess.
  const Case cases[] = {{limit - 1, false}, {limit, false}, {limit + 1, true}, {50'000'000, true}};
  for (const auto& c : cases) {
    ProcessSpec proc;
    proc.Path = script("flood.sh", "head -c " + std::to_string(c.written) + " /dev/zero; exit 3");
    proc.OutputLimit = limit;
    auto r = RunProcess(Context::Background().WithTimeout(60s), proc);
    ASSERT_TRUE(r) << c.written << ": " << r.error().message();
    // The exit code proves the child was never stalled on a full pipe.
    EXPECT_EQ(r->ExitCode, 3) << c.written;
    EXPECT_EQ(r->Output.size(), std::min(c.written, limit)) << c.written;
    EXPECT_EQ(r->OutputTruncated, c.truncated) << c.written;
  }
}

TEST_F(ProcessTest, DeadlineKillsTheChildAndEverythingItStarted) {
  struct Case {
    std::string name;
    std::string body;
  };
  std::string pids = (dir_ / "pids").string();
  // The first script records both its background sleep and itself, so killing only the direct
  // child would leave a recorded process alive. In the last one exec keeps the shell's process id,
  // so the recorded id is that of yes.
  const Case cases[] = {
      {"hang", "sleep 30 & echo $! >> '" + pids + "'; echo $$ >> '" + pids + "'; sleep 30"},
      // Closing its output does not let a hung child escape the deadline.
      {"closed", "echo $$ >> '" + pids + "'; exec >&-; sleep 30"},
      {"flood", "echo $$ >> '" + pids + "'; exec yes flood"},
  };
  for (const auto& c : cases) {
    // The scripts append, so ids from the previous case must go first.
    fs::remove(pids);
    ProcessSpec proc;
    proc.Path = script(c.name + ".sh", c.body);
    proc.OutputLimit = 1024;
    // Taken before the context is made, so the elapsed time cannot come out shorter than the
    // deadline.
    auto start = std::chrono::steady_clock::now();
    // Long enough for a loaded machine to start the shell and let it write
    // its process ids before the deadline, which the checks below rely on.
    const auto deadline = 2s;
    auto r = RunProcess(Context::Background().WithTimeout(deadline), proc);
    auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(r) << c.name;
    EXPECT_TRUE(Is(r.error(), kDeadlineExceeded)) << c.name << ": " << r.error().message();
    EXPECT_GE(took, deadline) << c.name;
    EXPECT_LT(took, deadline + 10s) << c.name;
    std::istringstream in(tolvo::testing::ReadAll(pids));
    int count = 0;
    for (pid_t pid; in >> pid; ++count) {
      EXPECT_TRUE(tolvo::testing::GoneWithin(pid, 5s)) << c.name << " left process " << pid;
    }
    // Without this, an empty id file would let the loop above pass without checking a process.
    EXPECT_GE(count, 1) << c.name;
  }
}

// RunProcess must not wait for end of file on the pipe, which here comes only after 30 s. It
// returns once the child itself has ended, keeps what was printed until then, and the leftover job
// is gone soon after.
TEST_F(ProcessTest, LeftoversOfAFinishedChildDoNotHoldTheCall) {
  std::string pidFile = (dir_ / "grandchild").string();
  ProcessSpec proc;
  // The background job keeps the output pipe open after the child exits.
  proc.Path = script("leave.sh", "(sleep 30; echo late) & echo $! > '" + pidFile + "'; echo early");
  auto start = std::chrono::steady_clock::now();
  auto r = RunProcess(Context::Background().WithTimeout(30s), proc);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(r->ExitCode, 0);
  EXPECT_EQ(r->Output, "early\n");
  // The script writes the id before it exits, so the file is complete here; stoi stops at the line
  // break.
  EXPECT_TRUE(tolvo::testing::GoneWithin(std::stoi(tolvo::testing::ReadAll(pidFile)), 5s));
}

TEST_F(ProcessTest, Cancellation) {
  std::string marker = (dir_ / "started").string();
  ProcessSpec proc;
  proc.Path = script("slow.sh", "touch '" + marker + "'; sleep 30");

  Context done = Context::Background().WithCancel();
  done.Cancel();
  auto r = RunProcess(done, proc);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), kCanceled)) << r.error().message();
  EXPECT_FALSE(fs::exists(marker)) << "a done context must start nothing";

  // The second half cancels a child already under way: it would sleep for 30 s, so returning
  // within 10 s shows that the cancel ended the wait.
  Context ctx = Context::Background().WithCancel();
  std::thread canceller([&] {
    std::this_thread::sleep_for(200ms);
    ctx.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  r = RunProcess(ctx, proc);
  // Joined before the first ASSERT, because a failed ASSERT returns from the test and destroying a
  // thread still joinable ends the program.
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), kCanceled)) << r.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
}

TEST_F(ProcessTest, StartFailures) {
  ProcessSpec missing;
  missing.Path = (dir_ / "missing").string();
  auto r = RunProcess(Context::Background(), missing);
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsNotExist(r.error())) << r.error().message();
  // A detached start must also report a failed exec to the caller, although it does not wait for
  // the process to finish.
  auto d = StartDetached(missing);
  ASSERT_FALSE(d);
  EXPECT_TRUE(IsNotExist(d.error())) << d.error().message();

  ProcessSpec notExecutable;
  notExecutable.Path = (dir_ / "plain.txt").string();
  std::ofstream(notExecutable.Path) << "#!/bin/sh\necho hi\n";
  // Read and write without execute: the "#!" line alone must not make the file runnable. This
  // holds for root as well, since exec needs at least one execute bit.
  fs::permissions(notExecutable.Path, fs::perms::owner_read | fs::perms::owner_write);
  r = RunProcess(Context::Background(), notExecutable);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message().find("permission denied"), std::string::npos)
      << r.error().message();
  EXPECT_FALSE(StartDetached(notExecutable));
}

TEST_F(ProcessTest, DetachedStartOutlivesTheCallInASessionOfItsOwn) {
  fs::path report = dir_ / "report";
  fs::path release = dir_ / "release";
  // A descriptor opened without close-on-exec (as a lock file might be) must
  // not reach the detached process. A high number keeps clear of the shell's own.
  constexpr int kLeaked = 37;
  int opened = ::open((dir_ / "held").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(opened, 0);
  // dup2 leaves close-on-exec off on the new descriptor, so 37 would be inherited unless
  // StartDetached closes it.
  ASSERT_EQ(::dup2(opened, kLeaked), kLeaked);
  ::close(opened);
  ProcessSpec proc;
  // The script writes its report to a temporary name and renames it, so the waiting test cannot
  // read half of it. Fields 4, 6 and 1 of /proc/PID/stat are parent, session and process id;
  // splitting on blanks works because the script's name has none. It then waits for the release
  // file for at most 600 rounds of 0.05 s, about 30 s.
  proc.Path =
      script("detached.sh", "if [ -e /proc/$$/fd/" + std::to_string(kLeaked) +
                                " ]; then fd=leaked; else fd=closed; fi\n"
                                "out=\"$1\"\n"
                                "{ printf '%s|%s|%s|' \"$2\" \"$TOLVO_TEST_DETACHED\" \"$fd\"\n"
                                "  awk '{print $4, $6, $1}' /proc/$$/stat; } > \"$out.tmp\"\n"
                                "mv \"$out.tmp\" \"$out\"\n"
                                // Bounded, so a failed test leaves nothing running.
                                "i=0; while [ ! -e \"$3\" ] && [ $i -lt 600 ]; do\n"
                                "  sleep 0.05; i=$((i+1)); done");
  proc.Args = {report.string(), "two words", release.string()};
  proc.Env = {{"TOLVO_TEST_DETACHED", "yes"}};
  auto st = StartDetached(proc);
  ::close(kLeaked);
  ASSERT_TRUE(st) << st.error().message();
  std::string got = waitForFile(report, 10s);
  // Released before the checks, so a failing one does not keep the script waiting.
  std::ofstream(release) << "go\n";

  // Fields: argument, variable, the descriptor, then parent, session and its own id.
  std::istringstream in(got);
  std::string arg, env, fds;
  std::getline(in, arg, '|');
  std::getline(in, env, '|');
  std::getline(in, fds, '|');
  pid_t parent = 0, session = 0, detached = 0;
  in >> parent >> session >> detached;
  // It ends once released; the folder it watches goes when the test ends.
  EXPECT_TRUE(detached > 0 && tolvo::testing::GoneWithin(detached, 10s)) << got;
  EXPECT_EQ(arg, "two words");
  EXPECT_EQ(env, "yes");
  EXPECT_EQ(fds, "closed");
  // A parent other than this process means the caller has no child to reap, and a separate session
  // keeps the process out of the caller's terminal signals.
  EXPECT_NE(parent, getpid());
  EXPECT_NE(session, getsid(0));
}

}  // namespace
}  // namespace tolvo::platform
