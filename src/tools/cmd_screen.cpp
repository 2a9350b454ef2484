// tolvoctl screen: classify a captured host screen, or capture and classify
// the screen of a PCOMM session. Both print the observation; a screen that is
// not verified also fails with the check's error.
#include "base/context.h"
#include "terminal/classify.h"
#include "terminal/observe.h"
#include "terminal/snapshot.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace tolvo::tools {
namespace {

constexpr std::string_view kUsage =
    "screen classify FILE --lane LANE\n"
    "       tolvoctl screen observe [--session LETTER] --lane LANE";

int report(const terminal::ScreenCheck& check) {
  PrintJSON(terminal::ToJSON(check.Obs));
  if (!check.Err) return FailWith(check.Err.error());
  return kExitOK;
}

int classify(std::span<const std::string> args) {
  auto flags = ParseFlags(args, {"lane"});
  if (!flags) return Usage(kUsage);
  auto lane = flags->get("lane");
  if (!lane || flags->positional.size() != 1) return Usage(kUsage);
  // A larger snapshot is one the reader would refuse anyway.
  auto text =
      ReadFile(flags->positional[0], terminal::kSnapshotLimit, "unreadable PCOMM screen snapshot");
  if (!text) return FailWith(text.error());
  auto snap = terminal::DecodeSnapshot(*text);
  if (!snap) return FailWith(snap.error());
  return report(terminal::ClassifyScreen(snap->Rows, snap->InputInhibited, snap->InhibitReason,
                                         snap->WindowBlocked, *lane));
}

int observe(std::span<const std::string> args) {
  auto flags = ParseFlags(args, {"session", "lane"});
  if (!flags || !flags->positional.empty()) return Usage(kUsage);
  auto lane = flags->get("lane");
  if (!lane) return Usage(kUsage);
  std::string session = flags->get("session").value_or("A");
  return report(terminal::ObserveScreen(Context::Background(), session, *lane));
}

}  // namespace

std::string_view ScreenForms() { return kUsage; }

int CmdScreen(std::span<const std::string> args) {
  if (args.empty()) return Usage(kUsage);
  if (args[0] == "classify") return classify(args.subspan(1));
  if (args[0] == "observe") return observe(args.subspan(1));
  return Usage(kUsage);
}

}  // namespace tolvo::tools
