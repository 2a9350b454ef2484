/*
 * Runs tolvoctl's preview event-key and preview validate commands and checks the exit code and
 * both output streams. The contract tested is 0 with an indented JSON document on standard output,
 * 1 with a message on standard error for data that is refused, and 2 with the usage text for a
 * malformed command line. The validate test writes a preview built in memory to a scratch folder,
 * and the command then reads it back from there.
 */
#include <fcntl.h>
#include <gtest/gtest.h>

#include <fstream>

#include "base/json.h"
#include "ledger/event_key.h"
#include "ledger/preview.h"
#include "testing/scratch_dir.h"
#include "tolvoctl_run.h"

namespace tolvo {
namespace {

using testing::runTolvoctl;
using testing::ScratchDir;

// The key is computed from the row's own fields under the same lane as the preview, so the
// document agrees with itself. Changing the lane or an identity field afterwards without
// recomputing the key breaks that agreement.
ledger::Preview onePreview() {
  ledger::Preview p;
  p.Lane = "FINAL";
  p.Mode = "OFFLINE PREVIEW ONLY";
  p.Source = {"march.xlsx", std::string(64, 'a')};
  p.Revision = 1;
  p.Counts = {0, 2, 1, 1};
  ledger::PreviewRow r;
  r.SourceCell = "Sheet1!F2";
  r.Account = "00000001";
  r.Service = "0301";
  r.Meter = "MTR0001";
  r.Period = "2026-11";
  r.Event = "REGULAR";
  r.Reading = "5000";
  r.EventKey =
      *ledger::ComputeEventKeyForLane("FINAL", r.Account, r.Service, r.Meter, r.Period, r.Event);
  p.Rows.push_back(r);
  return p;
}

TEST(TolvoctlPreview, EventKeyPrintsOneIndentedDocument) {
  ScratchDir dir;
  // An empty --lane value is accepted and yields SIMULATED and DEMO in the key. This differs from
  // leaving the option out, which is a usage error.
  auto r = runTolvoctl(dir.path(), {"preview", "event-key", "--lane", "", "00000001", "0301",
                                    "MTR0001", "2026-11", "REGULAR"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\n  \"eventKey\": "
            "\"[\\\"1\\\",\\\"SIMULATED\\\",\\\"DEMO\\\",\\\"00000001\\\",\\\"0301\\\","
            "\\\"MTR0001\\\",\\\"2026-11\\\",\\\"REGULAR\\\"]\"\n}\n");
  EXPECT_EQ(r.err, "");

  // The option may stand between the positional arguments, and " final " still ends up as FINAL in
  // the key.
  auto lane = runTolvoctl(
      dir.path(), {"preview", "event-key", "a", "s", "--lane", " final ", "m", "2026-11", "e"});
  EXPECT_EQ(lane.exitCode, 0) << lane.err;
  EXPECT_NE(lane.out.find("FINAL"), std::string::npos) << lane.out;

  // Five positionals are present, so the command line is well formed; the empty service is refused
  // as data, with exit 1 rather than 2.
  auto empty = runTolvoctl(
      dir.path(), {"preview", "event-key", "--lane", "TEST", "a", "", "m", "2026-11", "e"});
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err,
            "eventKey components (channel, env, account, service, meter, period, event) must be "
            "non-empty\n");
}

TEST(TolvoctlPreview, ValidateAcceptsAndRejectsWithTheMessage) {
  ScratchDir dir;
  ledger::Preview p = onePreview();
  // The temporary stream closes at the end of the statement, so the whole file is on disk before
  // the command opens it.
  std::ofstream(dir / "good.json") << json::EncodeIndent(ledger::ToJSON(p));
  auto good = runTolvoctl(dir.path(), {"preview", "validate", (dir / "good.json").string()});
  EXPECT_EQ(good.exitCode, 0) << good.err;
  EXPECT_EQ(good.out, "{\n  \"valid\": true\n}\n");

  p.Lane = "TEST";  // the row's key carries FINAL
  std::ofstream(dir / "bad.json") << json::EncodeIndent(ledger::ToJSON(p));
  auto bad = runTolvoctl(dir.path(), {"preview", "validate", (dir / "bad.json").string()});
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "invalid key, cell, identity or reading on eligible row 1\n");

  auto missing = runTolvoctl(dir.path(), {"preview", "validate", (dir / "absent.json").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no such file or directory"), std::string::npos) << missing.err;

  std::ofstream(dir / "broken.json") << "{\"mode\":";
  auto broken = runTolvoctl(dir.path(), {"preview", "validate", (dir / "broken.json").string()});
  EXPECT_EQ(broken.exitCode, 1);
  // Exactly one newline means the parse failure is reported as a single line.
  EXPECT_EQ(std::count(broken.err.begin(), broken.err.end(), '\n'), 1) << broken.err;
}

TEST(TolvoctlPreview, UsageErrorsExitTwo) {
  ScratchDir dir;
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"nonsense"},
      {"preview"},
      {"preview", "frobnicate"},
      {"preview", "validate"},
      {"preview", "validate", "a", "b"},
      {"preview", "event-key", "a", "s", "m", "2026-11", "e"},  // no --lane
      {"preview", "event-key", "--lane", "TEST", "a", "s", "m", "2026-11"},
      {"preview", "event-key", "--colour", "x", "a", "s", "m", "2026-11", "e"},
      {"preview", "event-key", "a", "s", "m", "2026-11", "e", "--lane"},
  };
  for (const auto& args : cases) {
    auto r = runTolvoctl(dir.path(), args);
    std::string joined;
    // Names the failing case, since the loop shares its expectations.
    for (const auto& a : args) joined += a + " ";
    EXPECT_EQ(r.exitCode, 2) << joined;
    EXPECT_EQ(r.out, "") << joined;
    EXPECT_TRUE(r.err.starts_with("usage: tolvoctl ")) << joined << r.err;
  }
}

}  // namespace
}  // namespace tolvo
