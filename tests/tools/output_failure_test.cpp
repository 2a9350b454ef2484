// tolvoctl never reports success when its output is lost: a full device, a
// pipe nobody reads, a closed standard output.
#if !defined(_WIN32)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/json.h"
#include "base/strings.h"
#include "ledger/event_key.h"
#include "ledger/preview.h"
#include "testing/scratch_dir.h"
#include "tolvoctl_run.h"

namespace tolvo {
namespace {

using testing::ScratchDir;
using testing::slurpFile;

// Where the child's standard output (or error) goes.
enum class Sink { File, FullDevice, ClosedPipe, Closed };

struct Outcome {
  int exitCode = -1;
  std::string err;
};

// runInto runs tolvoctl with stdout (and, when `errTo` says so, stderr) on
// the sink; stderr otherwise goes to a file that is read back.
Outcome runInto(const ScratchDir& dir, Sink outTo, std::vector<std::string> args,
                Sink errTo = Sink::File) {
  args.insert(args.begin(), TOLVOCTL_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string errPath = (dir / "stderr").string();
  const std::string outPath = (dir / "stdout").string();
  int pipeFDs[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  auto place = [&](Sink sink, int fd, const std::string& file) {
    switch (sink) {
      case Sink::File:
        posix_spawn_file_actions_addopen(&actions, fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        break;
      case Sink::FullDevice:
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/full", O_WRONLY, 0);
        break;
      case Sink::ClosedPipe:
        // The reading end is closed before the child starts, so its first
        // write fails with EPIPE (or would raise SIGPIPE).
        if (pipeFDs[0] < 0 && pipe(pipeFDs) == 0) close(pipeFDs[0]);
        posix_spawn_file_actions_adddup2(&actions, pipeFDs[1], fd);
        break;
      case Sink::Closed:
        posix_spawn_file_actions_addclose(&actions, fd);
        break;
    }
  };
  place(outTo, 1, outPath);
  place(errTo, 2, errPath);
  Outcome o;
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (pipeFDs[1] >= 0) close(pipeFDs[1]);
  if (rc != 0) return o;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) {
    // A death by signal (SIGPIPE) is no exit code at all.
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  if (errTo == Sink::File) o.err = slurpFile(errPath);
  return o;
}

ledger::Preview twoRows() {
  ledger::Preview p;
  p.Operator = "clerk";
  p.Lane = "TEST";
  p.Mode = std::string(ledger::kPreviewMode);
  p.Source = {"march.xlsx", Sha256Hex("march")};
  p.Revision = 1;
  for (int i = 0; i < 2; ++i) {
    ledger::PreviewRow r;
    r.SourceCell = Str("Sheet1!F", i + 2);
    r.Account = Str("1000000", i);
    r.Service = "0301";
    r.Meter = Str("MTR", i);
    r.Period = "2026-11";
    r.Event = "REGULAR";
    r.Reading = Str(5000 + i);
    r.EventKey =
        *ledger::ComputeEventKeyForLane("TEST", r.Account, r.Service, r.Meter, r.Period, r.Event);
    p.Rows.push_back(r);
  }
  p.Counts = {0, 2, 2, 0};
  return p;
}

TEST(TolvoctlOutput, LostOutputIsAFailureWithOneLine) {
  ScratchDir dir;
  testing::UserHome home{dir.path()};
  ASSERT_EQ(runInto(dir, Sink::File, {"samples", (dir / "samples").string()}).exitCode, 0);
  const std::string workbook = (dir / "samples" / "05-sections.xlsx").string();
  const std::vector<std::vector<std::string>> commands = {
      {"--help"},
      {"--version"},
      {"samples", (dir / "again").string()},
      {"read-workbook", workbook},
      {"review", workbook},
      {"ledger", "status", (dir / "store").string()},
  };
  struct Sinks {
    Sink out;
    const char* want;
  };
  for (const Sinks& s :
       {Sinks{Sink::FullDevice, "no space left on device"}, Sinks{Sink::ClosedPipe, "broken pipe"},
        Sinks{Sink::Closed, "bad file descriptor"}}) {
    for (const auto& args : commands) {
      SCOPED_TRACE(args[0] + " " + s.want);
      Outcome o = runInto(dir, s.out, args);
      EXPECT_EQ(o.exitCode, 1);
      EXPECT_EQ(o.err, Str("cannot write standard output: ", s.want, "\n"));
    }
  }
  // The same, with nowhere to say why: still exit 1.
  for (Sink err : {Sink::FullDevice, Sink::ClosedPipe, Sink::Closed}) {
    EXPECT_EQ(runInto(dir, Sink::FullDevice, {"--help"}, err).exitCode, 1);
  }
  // Output that is written keeps exit 0, and a usage error its 2.
  EXPECT_EQ(runInto(dir, Sink::File, {"--help"}).exitCode, 0);
  EXPECT_EQ(runInto(dir, Sink::FullDevice, {"no-such-verb"}).exitCode, 2);
}

TEST(TolvoctlOutput, ARunWhoseOutputIsLostStillCommitsAndSaysSo) {
  ScratchDir dir;
  testing::UserHome home{dir.path()};
  const std::string store = (dir / "store").string();
  const std::string preview = (dir / "p.json").string();
  std::ofstream(preview, std::ios::binary) << json::EncodeIndent(ToJSON(twoRows()));

  ASSERT_EQ(runInto(dir, Sink::File, {"ledger", "import", store, preview}).exitCode, 0);
  Outcome o = runInto(dir, Sink::FullDevice, {"ledger", "run", store, preview});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err, "cannot write standard output: no space left on device\n");
  // The work is on disk; exit 1 said only that its report was lost.
  testing::Run status = testing::runTolvoctl(dir.path(), {"ledger", "status", store});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  auto doc = json::Parse(status.out);
  ASSERT_TRUE(doc.has_value()) << status.out;
  EXPECT_EQ(doc->find("Committed")->integer(), 2);
}

}  // namespace
}  // namespace tolvo
#endif
