// The process contract on Windows, against the helper program
// platform_test_child.exe.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "scratch.h"

namespace tolvo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildPath;
using testing::GoneWithin;
using testing::ReadAll;
using testing::ScratchDir;
using testing::WaitForLine;
using testing::WideEnvVar;

// Every item must be ended by a NUL, as the helper program writes them; text after the last NUL is
// dropped. Empty items are kept: "a\0\0" gives "a" and "", which is how an empty argument stays
// visible.
std::vector<std::string> splitNul(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\0') {
      out.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

// Describes a start of the helper program; the first argument picks its mode, the rest belong to
// that mode.
ProcessSpec child(std::vector<std::string> args) {
  ProcessSpec proc;
  proc.Path = ChildPath();
  proc.Args = std::move(args);
  return proc;
}

// The helper appends one process id per line. Reading stops at the first thing that is not a
// number, and empty text gives an empty list.
std::vector<DWORD> pidsIn(const fs::path& p) {
  std::istringstream in(ReadAll(p));
  std::vector<DWORD> pids;
  for (DWORD pid; in >> pid;) pids.push_back(pid);
  return pids;
}

TEST(RunProcess, ArgumentsReachTheChildAsWritten) {
  // Both parsers a Windows program may use (the C runtime's, and
  // CommandLineToArgvW as .NET and PowerShell use) must see the same list.
  ProcessSpec proc = child({});
  // The hard cases are quotes and backslashes: the argument that ends in "space\" needs quotes
  // around it, and its last backslash must be doubled or it would escape the closing quote. The
  // non-ASCII word is split into pieces because a hex escape takes in each hex digit that follows,
  // so "\xaf" directly before "c" would be read as one number.
  std::vector<std::string> args = {"plain",
                                   "two words",
                                   "",
                                   "tab\there",
                                   "quote\"inside",
                                   "\"",
                                   "trailing\\",
                                   "trailing space\\",
                                   "back\\\\slashes\\\"q",
                                   "\\\\server\\share\\",
                                   "$(x) & | < > ^ %PATH% ;",
                                   "line\nbreak",
                                   "\xc3\xbc"
                                   "n"
                                   "\xc3\xaf"
                                   "c"
                                   "\xc3\xb6"
                                   "d"
                                   "\xc3\xa9"
                                   " \xe2\x82\xac"};
  proc.Args = {"args"};
  // The mode word comes first; the helper leaves it out and echoes the arguments after it.
  proc.Args.insert(proc.Args.end(), args.begin(), args.end());
  auto r = RunProcess(Context::Background().WithTimeout(30s), proc);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->ExitCode, 0);
  // The helper puts this byte between its two lists: the C runtime's before it,
  // CommandLineToArgvW's after it. None of the arguments contains it, so the first match is the
  // border.
  size_t mark = r->Output.find('\x01');
  ASSERT_NE(mark, std::string::npos) << r->Output;
  EXPECT_EQ(splitNul(r->Output.substr(0, mark)), args);
  EXPECT_EQ(splitNul(r->Output.substr(mark + 1)), args);
}

TEST(RunProcess, ExtraVariableReplacesTheInheritedOneWhateverItsCase) {
  WideEnvVar replaced(L"TOLVO_TEST_REPLACED", L"inherited");
  WideEnvVar kept(L"TOLVO_TEST_KEPT", L"kept value");
  ProcessSpec proc = child({"env", "TOLVO_TEST_REPLACED", "TOLVO_TEST_KEPT", "TOLVO_TEST_NEW"});
  // Windows names match without regard to case: this must replace, not add.
  proc.Env = {{"Tolvo_Test_Replaced", "mine"}, {"TOLVO_TEST_NEW", "x=y"}};
  auto r = RunProcess(Context::Background().WithTimeout(30s), proc);
  ASSERT_TRUE(r) << r.error().message();
  // Each line is the number of entries with that name, ignoring case, then the value. Adding
  // instead of replacing would give 2 for the first name. "x=y" shows that a value may itself hold
  // an equals sign.
  EXPECT_EQ(r->Output, "1|mine\n1|kept value\n1|x=y\n");
}

TEST(RunProcess, InvalidSpecsStartNothing) {
  ScratchDir dir;
  fs::path marker = dir / "started";
  // Six copies of a valid start, each then spoiled in one way. The "touch" mode writes the marker
  // file as its first act, so the marker's absence shows that neither call started the helper.
  std::vector<ProcessSpec> procs(6, child({"touch", marker.string()}));
  procs[0].Path = "";
  // The explicit length of 3 keeps the NUL inside the string; built from the bare literal, it
  // would end after "a" and be valid.
  procs[1].Args.push_back(std::string("a\0b", 3));
  procs[2].Env = {{"A=B", "c"}};
  procs[3].Env = {{"", "c"}};
  procs[4].Path = "C:\\has\"quote.exe";
  procs[5].Args.push_back("\xff not utf-8");
  for (const auto& proc : procs) {
    EXPECT_FALSE(RunProcess(Context::Background(), proc));
    EXPECT_FALSE(StartDetached(proc));
  }
  // Starting is asynchronous, so a process started by mistake gets a moment to write its marker
  // before the check.
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(marker));
}

TEST(RunProcess, ExitOutcomes) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string output;
  };
  // The "exit" mode prints its optional third word and ends with the given code. A non-zero code
  // is still a successful run, and the output written before it is kept.
  const Case cases[] = {
      {{"exit", "0", "out\n"}, 0, "out\n"},
      {{"exit", "6"}, 6, ""},
      {{"exit", "42", "partial"}, 42, "partial"},
      // Standard error is not captured; standard input is the null device.
      {{"streams"}, 0, "out\ndone\n"},
  };
  for (const auto& c : cases) {
    auto r = RunProcess(Context::Background().WithTimeout(30s), child(c.args));
    ASSERT_TRUE(r) << c.args[0] << ": " << r.error().message();
    EXPECT_EQ(r->ExitCode, c.exitCode) << c.args[0];
    // Zero here goes with a child that ended by itself.
    EXPECT_EQ(r->TermSignal, 0) << c.args[0];
    EXPECT_EQ(r->Output, c.output) << c.args[0];
  }
}

TEST(RunProcess, HiddenWindowIsAskedFor) {
  ProcessSpec proc = child({"console"});
  proc.HideWindow = true;
  auto r = RunProcess(Context::Background().WithTimeout(30s), proc);
  ASSERT_TRUE(r) << r.error().message();
  // No console window, and a hidden show state for any window it makes.
  EXPECT_EQ(r->Output, "nowindow|" + std::to_string(SW_HIDE) + "\n");
}

TEST(RunProcess, OutputIsBoundedAndTheChildIsDrainedToItsEnd) {
  struct Case {
    size_t written;
    bool truncated;
  };
  const size_t limit = 4096;
  // The sizes sit around the limit: 4095 and 4096 bytes fit whole, 4097 is the first to be cut.
  // The last is far more than a pipe holds, so the child can only finish if the reader goes on
  // emptying the pipe after the limit is reached.
  const Case cases[] = {{limit - 1, false}, {limit, false}, {limit + 1, true}, {50'000'000, true}};
  for (const auto& c : cases) {
    ProcessSpec proc = child({"flood", std::to_string(c.written)});
    proc.OutputLimit = limit;
    auto r = RunProcess(Context::Background().WithTimeout(120s), proc);
    ASSERT_TRUE(r) << c.written << ": " << r.error().message();
    // The exit code proves the child was never stalled on a full pipe.
    EXPECT_EQ(r->ExitCode, 3) << c.written;
    // What is kept is the start of the output, at most 4096 bytes; the rest is read and thrown
    // away.
    EXPECT_EQ(r->Output, std::string(std::min(c.written, limit), 'x')) << c.written;
    EXPECT_EQ(r->OutputTruncated, c.truncated) << c.written;
  }
}

TEST(RunProcess, DeadlineEndsAHungChild) {
  ScratchDir dir;
  fs::path pids = dir / "pids";
  auto start = std::chrono::steady_clock::now();
  auto r = RunProcess(Context::Background().WithTimeout(2s), child({"hang", pids.string()}));
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), kDeadlineExceeded)) << r.error().message();
  // The helper sleeps for 60 seconds, so returning within 15 means the call did not wait for it to
  // finish. The bound is well above the 2 second deadline to allow for a loaded machine.
  EXPECT_LT(took, 15s);
  for (DWORD pid : pidsIn(pids)) EXPECT_TRUE(GoneWithin(pid, 5s)) << "left process " << pid;
}

// The end of the context (the deadline takes the same way) kills the whole
// tree. The context ends once every process has reported in, so a slow start
// under load cannot make the test pass without anything to kill.
TEST(RunProcess, ContextEndKillsTheChildAndEverythingItStarted) {
  ScratchDir dir;
  fs::path pids = dir / "pids";
  // The count is the number of process ids the mode writes before it hangs or floods. "tree"
  // writes the grandchild's id and then its own, hence 2.
  struct Case {
    const char* mode;
    size_t processes;
  } cases[] = {
      {"tree", 2},  // a grandchild that hangs too
      // Closing its output does not let a hung child escape.
      {"closed", 1},
      {"floodforever", 1},
  };
  for (const auto& c : cases) {
    // Ids left from the previous mode would satisfy the watcher at once, and the context would end
    // before the new child had reported.
    fs::remove(pids);
    ProcessSpec proc = child({c.mode, pids.string()});
    proc.OutputLimit = 1024;
    // The timeout is only a backstop for a child that never reports. It also makes Done true,
    // which lets the watcher leave its loop.
    Context ctx = Context::Background().WithTimeout(60s).WithCancel();
    // RunProcess blocks this thread, so the cancel has to come from another one. The watcher uses
    // the context, the path and the case by reference, so it must be joined before they go out of
    // scope.
    std::thread watcher([&] {
      while (pidsIn(pids).size() < c.processes && !ctx.Done()) std::this_thread::sleep_for(10ms);
      ctx.Cancel();
    });
    auto r = RunProcess(ctx, proc);
    // The join comes before the assertions: a failed ASSERT returns from the test, and destroying
    // a thread that is still joinable ends the whole program.
    watcher.join();
    ASSERT_FALSE(r) << c.mode;
    // kCanceled, not the deadline error, shows that the watcher ended the run and not the 60
    // second backstop.
    EXPECT_TRUE(Is(r.error(), kCanceled)) << c.mode << ": " << r.error().message();
    auto found = pidsIn(pids);
    EXPECT_EQ(found.size(), c.processes) << c.mode;
    for (DWORD pid : found) EXPECT_TRUE(GoneWithin(pid, 5s)) << c.mode << " left process " << pid;
  }
}

TEST(RunProcess, LeftoversOfAFinishedChildDoNotHoldTheCall) {
  ScratchDir dir;
  fs::path pids = dir / "pids";
  auto start = std::chrono::steady_clock::now();
  // The "leave" child exits at once, but its grandchild inherits the output pipe and sleeps for 60
  // seconds. A call that read until the pipe closed would wait for the grandchild, which the time
  // check below would notice.
  auto r = RunProcess(Context::Background().WithTimeout(30s), child({"leave", pids.string()}));
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  EXPECT_EQ(r->ExitCode, 0);
  EXPECT_EQ(r->Output, "early\n");
  auto found = pidsIn(pids);
  ASSERT_EQ(found.size(), 1u);
  // The helper writes 0 when it could not start the grandchild; without this check there would be
  // no real process to look for.
  ASSERT_NE(found[0], 0u) << "the grandchild did not start";
  // Returning early is not enough: the leftover grandchild must have been ended as well.
  EXPECT_TRUE(GoneWithin(found[0], 5s)) << "left process " << found[0];
}

TEST(RunProcess, Cancellation) {
  ScratchDir dir;
  fs::path marker = dir / "started";
  ProcessSpec proc = child({"touch", marker.string()});

  // First half: the context is already over before the call, so the answer must be kCanceled with
  // no process started.
  Context done = Context::Background().WithCancel();
  done.Cancel();
  auto r = RunProcess(done, proc);
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), kCanceled)) << r.error().message();
  std::this_thread::sleep_for(200ms);
  EXPECT_FALSE(fs::exists(marker)) << "a done context must start nothing";

  Context ctx = Context::Background().WithCancel();
  // Second half: the cancel arrives while the call is running. Half a second gives the child time
  // to start, so a live process is normally there to be ended.
  std::thread canceller([&] {
    std::this_thread::sleep_for(500ms);
    ctx.Cancel();
  });
  auto start = std::chrono::steady_clock::now();
  r = RunProcess(ctx, proc);
  canceller.join();
  ASSERT_FALSE(r);
  EXPECT_TRUE(Is(r.error(), kCanceled)) << r.error().message();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
  // "touch" writes its process id into the marker, so the same file now serves as the list of
  // processes to look for.
  for (DWORD pid : pidsIn(marker)) EXPECT_TRUE(GoneWithin(pid, 5s));
}

TEST(RunProcess, StartFailures) {
  ScratchDir dir;
  ProcessSpec missing;
  missing.Path = (dir / "missing.exe").string();
  auto r = RunProcess(Context::Background(), missing);
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsNotExist(r.error())) << r.error().message();
  // The message carries the path as it was given, after the word "start".
  EXPECT_EQ(r.error().message(), "start " + missing.Path + ": no such file or directory");
  auto d = StartDetached(missing);
  ASSERT_FALSE(d);
  EXPECT_TRUE(IsNotExist(d.error())) << d.error().message();

  // No search path: a bare name is not looked for on PATH or in the
  // system folder.
  ProcessSpec bare;
  bare.Path = "cmd.exe";
  r = RunProcess(Context::Background(), bare);
  ASSERT_FALSE(r);
  EXPECT_TRUE(IsNotExist(r.error())) << r.error().message();

  ProcessSpec notProgram;
  notProgram.Path = (dir / "text.exe").string();
  // This file exists but is no program, so the failure must not be reported as "not exist". The
  // temporary stream closes the file before the start is tried.
  std::ofstream(notProgram.Path) << "echo hi\r\n";
  r = RunProcess(Context::Background(), notProgram);
  ASSERT_FALSE(r);
  EXPECT_FALSE(IsNotExist(r.error())) << r.error().message();
  EXPECT_FALSE(StartDetached(notProgram));
}

// An inheritable handle of ours must not reach a child: each one gets its
// three standard handles and nothing else.
TEST(RunProcess, OnlyTheStandardHandlesAreInherited) {
  // TRUE makes the event inheritable; otherwise it would stay out of the child anyway and the test
  // would prove nothing.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE event = ::CreateEventW(&sa, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // An inherited handle has the same value in the child as in the parent, so the number is all the
  // child needs to look for it.
  auto value = std::to_string(reinterpret_cast<uintptr_t>(event));
  auto r = RunProcess(Context::Background().WithTimeout(30s), child({"handle", value}));
  ::CloseHandle(event);
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(r->Output, "closed\n");
}

TEST(StartDetached, OutlivesTheCallWithoutConsoleOrOurHandles) {
  ScratchDir dir;
  fs::path report = dir / "report";
  fs::path release = dir / "release";
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE event = ::CreateEventW(&sa, TRUE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  // The order matters to the helper: the report file, the release file, a word with a space to
  // check quoting, and the handle's value.
  ProcessSpec proc = child({"detached", report.string(), release.string(), "two words",
                            std::to_string(reinterpret_cast<uintptr_t>(event))});
  proc.Env = {{"TOLVO_TEST_DETACHED", "yes"}};
  // The event stays open until this returns, because inheritance is settled while the process is
  // being created.
  auto st = StartDetached(proc);
  ::CloseHandle(event);
  ASSERT_TRUE(st) << st.error().message();
  std::string got = WaitForLine(report, 20s);
  // Fields: the word, the handle, console window and show state, variable.
  std::istringstream in(got);
  // The fields are read in the order the helper joins them with "|". The show state is read only
  // to step over it; the variable comes last and takes the rest of the line.
  std::string word, handle, window, show, env;
  std::getline(in, word, '|');
  std::getline(in, handle, '|');
  std::getline(in, window, '|');
  std::getline(in, show, '|');
  std::getline(in, env);
  EXPECT_EQ(word, "two words") << got;
  EXPECT_EQ(handle, "closed") << got;
  EXPECT_EQ(window, "nowindow") << got;
  EXPECT_EQ(env, "yes") << got;
  // Still running after the call returned: it answers the release.
  std::ofstream(release) << "go\n";
  // The helper polls for the release file 3000 times with 10 ms pauses, about 30 seconds at least,
  // so it is still listening throughout this 20 second wait if the release comes promptly.
  auto until = std::chrono::steady_clock::now() + 20s;
  while (ReadAll(report).find("released") == std::string::npos &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_NE(ReadAll(report).find("released"), std::string::npos);
}

}  // namespace
}  // namespace tolvo::platform
