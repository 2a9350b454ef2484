// tolvoctl never reports success when its output is lost: a full device, a
// pipe nobody reads, a closed standard output.
#if !defined(_WIN32)
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/strings.h"
#include "ledger_previews.h"
#include "testing/scratch_dir.h"
#include "tolvoctl_run.h"

namespace tolvo {
namespace {

using testing::ScratchDir;

// Where the child's standard output (or error) goes.
enum class Sink { File, FullDevice, ClosedPipe, Closed };

// runInto runs tolvoctl with stdout (and, when `errTo` says so, stderr) on
// the sink; otherwise stderr is captured.
testing::Run runInto(const ScratchDir& dir, Sink outTo, std::vector<std::string> args,
                     Sink errTo = Sink::File) {
  std::vector<int> opened;
  auto descriptor = [&](Sink sink) {
    int fd = -1;
    if (sink == Sink::FullDevice) fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
    if (sink == Sink::ClosedPipe) {
      // The reading end is closed before the child starts, so its first
      // write fails with EPIPE (or raises SIGPIPE).
      int fds[2];
      if (pipe2(fds, O_CLOEXEC) == 0) {
        close(fds[0]);
        fd = fds[1];
      }
    }
    if (fd >= 0) opened.push_back(fd);
    return fd;
  };
  testing::Streams streams;
  streams.Out = descriptor(outTo);
  streams.Err = descriptor(errTo);
  streams.CloseOut = outTo == Sink::Closed;
  streams.CloseErr = errTo == Sink::Closed;
  testing::Run r = testing::runTolvoctl(dir.path(), std::move(args), streams);
  for (int fd : opened) close(fd);
  return r;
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
      testing::Run o = runInto(dir, s.out, args);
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
  std::ofstream(preview, std::ios::binary) << json::EncodeIndent(ToJSON(testing::ThreeRows("a")));

  ASSERT_EQ(runInto(dir, Sink::File, {"ledger", "import", store, preview}).exitCode, 0);
  testing::Run o = runInto(dir, Sink::FullDevice, {"ledger", "run", store, preview});
  EXPECT_EQ(o.exitCode, 1);
  EXPECT_EQ(o.err, "cannot write standard output: no space left on device\n");
  // The work is on disk; exit 1 said only that its report was lost.
  testing::Run status = testing::runTolvoctl(dir.path(), {"ledger", "status", store});
  ASSERT_EQ(status.exitCode, 0) << status.err;
  auto doc = json::Parse(status.out);
  ASSERT_TRUE(doc.has_value()) << status.out;
  EXPECT_EQ(doc->find("Committed")->integer(), 3);
}

}  // namespace
}  // namespace tolvo
#endif
