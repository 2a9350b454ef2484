// tolvoctl explains itself: the documented exceptions to "one JSON document
// on standard output".
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/scratch_dir.h"
#include "tolvoctl_run.h"

namespace tolvo {
namespace {

using testing::runTolvoctl;
using testing::ScratchDir;

// These tests run the real tolvoctl in a scratch folder and check its help, version and
// usage-error output together with the exit codes. kVerbs holds the verbs in the order the usage
// must list them, and verbLines extracts that list from the printed text, so a missing, repeated
// or reordered verb fails the comparison. A new verb has to be added here at its place in the
// usage.
const std::vector<std::string> kVerbs = {"preview", "ledger",  "screen", "mail",
                                         "review",  "samples", "update", "read-workbook"};

// verbLines: the lines of the usage that name a verb, in order.
std::vector<std::string> verbLines(const std::string& text) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // A last line without a line break ends at the text's end; pos then moves past size and the
    // loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    for (const std::string& v : kVerbs) {
      // Searching backwards from position 0 can only match at the start, so this is a prefix test.
      // The two leading spaces and the trailing one keep \"review\" from matching a \"preview\"
      // line.
      if (line.rfind("  " + v + " ", 0) == 0) out.push_back(v);
    }
    pos = end + 1;
  }
  return out;
}

TEST(TolvoctlHelp, HelpAndVersionOnStandardOutput) {
  ScratchDir dir;
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    testing::Run r = runTolvoctl(dir.path(), {flag});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.rfind("usage: tolvoctl VERB ...\n", 0), 0u) << r.out;
    EXPECT_EQ(verbLines(r.out), kVerbs) << r.out;
    // What a script must know about exit 1.
    EXPECT_NE(r.out.find("Exit 1 can therefore follow committed work"), std::string::npos);
    EXPECT_NE(r.out.find("partial result on standard"), std::string::npos);
  }
  for (const std::string& verb : kVerbs) {
    for (const char* flag : {"--help", "-h"}) {
      SCOPED_TRACE(verb + " " + flag);
      testing::Run r = runTolvoctl(dir.path(), {verb, flag});
      EXPECT_EQ(r.exitCode, 0);
      EXPECT_EQ(r.err, "");
      EXPECT_EQ(r.out.rfind(verb + ": ", 0), 0u) << r.out;
      // The leading line break requires the usage to start a line of its own, after the verb's
      // description.
      EXPECT_NE(r.out.find("\nusage: tolvoctl " + verb + " "), std::string::npos) << r.out;
      EXPECT_EQ(verbLines(r.out), kVerbs);
    }
  }
  testing::Run version = runTolvoctl(dir.path(), {"--version"});
  EXPECT_EQ(version.exitCode, 0);
#if defined(_WIN32)
  // Only the start is compared; what follows the platform name is left open.
  EXPECT_EQ(version.out.rfind("tolvoctl build 50001 (windows ", 0), 0u) << version.out;
#else
  EXPECT_EQ(version.out.rfind("tolvoctl build 50001 (linux ", 0), 0u) << version.out;
#endif
}

TEST(TolvoctlHelp, UsageErrorsStayOnStandardError) {
  ScratchDir dir;
  // Covers no arguments, an unknown verb, a surplus argument after either form of help, and a flag
  // in the wrong case.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"bogus"}, {"--help", "extra"}, {"--Version"}, {"ledger", "--help", "x"}}) {
    testing::Run r = runTolvoctl(dir.path(), args);
    // The empty argument list has no args[0] to print, hence the check.
    EXPECT_EQ(r.exitCode, 2) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("usage: tolvoctl ", 0), 0u) << r.err;
  }
}

}  // namespace
}  // namespace tolvo
