// tolvoctl preview: check a preview document, compute an event key, make the
// preview the desktop would confirm for a workbook's current review.
#include "ledger/event_key.h"
#include "ledger/preview.h"
#include "platform/text_path.h"
#include "platform/user.h"
#include "review/book.h"
#include "review/confirm.h"
#include "review/saved_book.h"
#include "tools/cli.h"
#include "platform/text_path.h"
#include "tools/commands.h"

namespace tolvo::tools {
namespace {

constexpr std::string_view kUsage =
    "preview validate FILE\n"
    "       tolvoctl preview event-key --lane LANE ACCOUNT SERVICE METER PERIOD EVENT\n"
    "       tolvoctl preview make FILE [--lane TEST|FINAL] [--data DIR]\n"
    "       (make reads the saved review of FILE in the desktop's data folder, or DIR, and\n"
    "       changes nothing; without one it previews version 1)";

int validate(std::span<const std::string> args) {
  if (args.size() != 1) return Usage(kUsage);
  auto text = ReadFile(args[0], kPreviewFileLimit, kPreviewTooLarge);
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

// make prints the preview the desktop's confirmation page would hand the
// ledger for the workbook's current review in the lane: the saved review of
// these bytes when there is one, else the new book (version 1). It only
// reads, so "ledger import" and "ledger run" can follow it from a script.
int make(std::span<const std::string> args) {
  auto flags = ParseFlags(args, {"lane", "data"});
  if (!flags || flags->positional.size() != 1) return Usage(kUsage);
  const std::string& file = flags->positional[0];
  const std::string lane = flags->get("lane").value_or(std::string(review::kLaneTest));

  std::filesystem::path data;
  if (auto given = flags->get("data")) {
    data = PathArg(*given);
  } else {
    auto folder = platform::UserDataFolder();
    if (!folder) return FailWith(folder.error());
    data = *folder;
  }
  auto bytes =
      ReadFile(file, static_cast<size_t>(review::kMaxWorkbookBytes), review::kTooLargeMessage);
  if (!bytes) return FailWith(bytes.error());
  auto opened =
      review::Open(*bytes, platform::PathToUTF8(PathArg(file).filename()), lane, review::Link{});
  if (!opened) return FailWith(opened.error());

  review::Book book = std::move(*opened);
  auto saved = review::Load(book.Path(data / review::kSavedBooksFolder));
  if (saved) {
    book = std::move(*saved);
  } else if (!IsNotExist(saved.error())) {
    return FailWith(saved.error());
  }
  auto view = book.Build();
  if (!view) return FailWith(view.error());
  auto confirmed = review::Confirm(*view, platform::UserName());
  if (!confirmed) return FailWith(confirmed.error());
  return PrintJSON(ledger::ToJSON(*confirmed));
}

}  // namespace

std::string_view PreviewForms() { return kUsage; }

int CmdPreview(std::span<const std::string> args) {
  if (args.empty()) return Usage(kUsage);
  if (args[0] == "validate") return validate(args.subspan(1));
  if (args[0] == "event-key") return eventKey(args.subspan(1));
  if (args[0] == "make") return make(args.subspan(1));
  return Usage(kUsage);
}

}  // namespace tolvo::tools
