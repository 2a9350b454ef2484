// tolvoctl preview: check a preview document, compute an event key.
#include "ledger/event_key.h"
#include "ledger/preview.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace tolvo::tools {
namespace {

constexpr std::string_view kUsage =
    "preview validate FILE\n"
    "       tolvoctl preview event-key --lane LANE ACCOUNT SERVICE METER PERIOD EVENT";

int validate(std::span<const std::string> args) {
  if (args.size() != 1) return Usage(kUsage);
  auto text = ReadFile(PathArg(args[0]), kPreviewFileLimit, kPreviewTooLarge);
  if (!text) return FailWith(text.error());
  auto preview = ledger::ParsePreview(*text);
  if (!preview) return FailWith(preview.error());
  if (Status st = ledger::ValidatePreview(*preview); !st) return FailWith(st.error());
  json::Value out = json::Value::Object();
  out.set("valid", true);
  return PrintJSON(out);
}

int eventKey(std::span<const std::string> args) {
  auto flags = ParseFlags(args, {"lane"});
  if (!flags) return Usage(kUsage);
  auto lane = flags->get("lane");
  const auto& p = flags->positional;
  if (!lane || p.size() != 5) return Usage(kUsage);
  auto key = ledger::ComputeEventKeyForLane(*lane, p[0], p[1], p[2], p[3], p[4]);
  if (!key) return FailWith(key.error());
  json::Value out = json::Value::Object();
  out.set("eventKey", *key);
  return PrintJSON(out);
}

}  // namespace

std::string_view PreviewForms() { return kUsage; }

int CmdPreview(std::span<const std::string> args) {
  if (args.empty()) return Usage(kUsage);
  if (args[0] == "validate") return validate(args.subspan(1));
  if (args[0] == "event-key") return eventKey(args.subspan(1));
  return Usage(kUsage);
}

}  // namespace tolvo::tools
