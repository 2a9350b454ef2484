// tolvoctl ledger: inspect and recover a ledger store without the desktop.
//
// Every subcommand runs the store's own operations, so a store in use by the
// desktop answers "ledger is locked by another worker" and nothing here can
// bypass a check the desktop would make. Decisions are recorded under the
// platform user name, or "local-reviewer".
#include <cstdint>

#include "base/strings.h"
#include "ledger/preview.h"
#include "ledger/store.h"
#include "platform/user.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace tolvo::tools {
namespace {

// Usage puts "usage: tolvoctl " in front, so the first form omits the program name. The later
// forms carry it after seven spaces, the width of "usage: ", to line up.
constexpr std::string_view kUsage =
    "ledger status DIR\n"
    "       tolvoctl ledger verify DIR\n"
    "       tolvoctl ledger show DIR\n"
    "       tolvoctl ledger import DIR PREVIEW.json\n"
    "       tolvoctl ledger run DIR PREVIEW.json [--limit N]\n"
    "       tolvoctl ledger reconcile DIR\n"
    "       tolvoctl ledger clear-hold DIR EVENT-KEY --note TEXT\n"
    "       tolvoctl ledger resolve DIR EVENT-KEY --decision D --note TEXT";

// Reads at most 64 << 20 bytes (67,108,864) and hands read and parse errors back unprinted, so
// import and run each report them through FailWith.
Result<ledger::Preview> readPreview(const std::string& path) {
  auto text = ReadFile(path, kPreviewFileLimit, kPreviewTooLarge);
  if (!text) return Fail(text.error());
  return ledger::ParsePreview(*text);
}

int status(std::span<const std::string> args) {
  if (args.size() != 1) return Usage(kUsage);
  auto s = ledger::NewStore(PathArg(args[0])).Status();
  if (!s) return FailWith(s.error());
  return PrintJSON(ToJSON(*s));
}

// The check is the Snapshot call itself: its content is dropped and success alone gives
// "verified": true. A failure goes to stderr with exit 1, so false is never printed.
int verify(std::span<const std::string> args) {
  if (args.size() != 1) return Usage(kUsage);
  auto snap = ledger::NewStore(PathArg(args[0])).Snapshot();
  if (!snap) return FailWith(snap.error());
  json::Value out = json::Value::Object();
  out.set("verified", true);
  return PrintJSON(out);
}

// State and receipts come from one Snapshot call rather than two separate reads of the store.
int show(std::span<const std::string> args) {
  if (args.size() != 1) return Usage(kUsage);
  auto snap = ledger::NewStore(PathArg(args[0])).Snapshot();
  if (!snap) return FailWith(snap.error());
  json::Value out = json::Value::Object();
  out.set("state", ToJSON(snap->State));
  out.set("receipts", ToJSON(snap->Receipts));
  return PrintJSON(out);
}

int import(std::span<const std::string> args) {
  if (args.size() != 2) return Usage(kUsage);
  // The preview is read and parsed before the store is opened for the import, so a bad document
  // ends the command without reaching Import.
  auto preview = readPreview(args[1]);
  if (!preview) return FailWith(preview.error());
  auto r = ledger::NewStore(PathArg(args[0])).Import(std::move(*preview));
  if (!r) return FailWith(r.error());
  json::Value out = json::Value::Object();
  out.set("runId", r->RunID);
  out.set("new", r->New);
  out.set("unchanged", r->Unchanged);
  out.set("conflicts", r->Conflicts);
  out.set("held", r->Held);
  return PrintJSON(out);
}

int run(std::span<const std::string> args) {
  auto flags = ParseFlags(args, {"limit"});
  if (!flags || flags->positional.size() != 2) return Usage(kUsage);
  // Without --limit the store receives 0, exactly as with "--limit 0". Text that ParseInt64
  // rejects is a usage error, exit 2, before any file is read.
  int64_t limit = 0;
  if (auto given = flags->get("limit"); given && !ParseInt64(*given, limit)) return Usage(kUsage);
  auto preview = readPreview(flags->positional[1]);
  if (!preview) return FailWith(preview.error());
  // Filled through a pointer because RunReviewed returns only a Status; this way the counts
  // survive a run that fails partway.
  ledger::RunResult result;
  Status st = ledger::NewStore(PathArg(flags->positional[0])).RunReviewed(limit, *preview, &result);
  if (!st) {
    // What the run did before it stopped matters for recovery: print it too.
    if (result.Attempted > 0) PrintJSON(ToJSON(result));
    // The exit code is 1 even when the partial result was printed, so a script can find JSON on
    // stdout together with a failure. When nothing was attempted, stdout stays empty.
    return FailWith(st.error());
  }
  return PrintJSON(ToJSON(result));
}

int reconcile(std::span<const std::string> args) {
  if (args.size() != 1) return Usage(kUsage);
  auto r = ledger::NewStore(PathArg(args[0])).Reconcile();
  if (!r) return FailWith(r.error());
  json::Value out = json::Value::Object();
  out.set("heldSeen", r->HeldSeen);
  out.set("reconciled", r->Reconciled);
  out.set("stillHeld", r->StillHeld);
  out.set("keys", json::Value::Strings(r->Keys));
  return PrintJSON(out);
}

// Builds the answer shared by clear-hold and resolve. Call it only after the store has accepted
// the decision, with the same key and operator the store was given, since the output states them
// as done.
json::Value decided(const std::string& key, std::string_view action, const std::string& op) {
  json::Value out = json::Value::Object();
  out.set("eventKey", key);
  out.set("action", action);
  out.set("operator", op);
  return out;
}

int clearHold(std::span<const std::string> args) {
  // Options may stand before, between or after the positionals: "DIR KEY --note T" and "--note T
  // DIR KEY" give the same result. An event key that starts with a dash has to follow "--", or
  // ParseFlags takes it for an option.
  auto flags = ParseFlags(args, {"note"});
  if (!flags || flags->positional.size() != 2) return Usage(kUsage);
  auto note = flags->get("note");
  // Only an absent note is a usage error; an empty one, as in --note "", goes on to the store.
  if (!note) return Usage(kUsage);
  const std::string op = platform::UserName();
  // Refers into flags, which must outlive its uses below.
  const std::string& key = flags->positional[1];
  Status st = ledger::NewStore(PathArg(flags->positional[0])).ClearNoWriteHold(key, op, *note);
  if (!st) return FailWith(st.error());
  return PrintJSON(decided(key, ledger::kActionClearNoWriteHold, op));
}

int resolve(std::span<const std::string> args) {
  auto flags = ParseFlags(args, {"decision", "note"});
  if (!flags || flags->positional.size() != 2) return Usage(kUsage);
  auto decision = flags->get("decision");
  auto note = flags->get("note");
  // Both options must be present, but the decision's text is not checked here; it goes to
  // ResolveConflict as typed.
  if (!decision || !note) return Usage(kUsage);
  const std::string op = platform::UserName();
  const std::string& key = flags->positional[1];
  Status st =
      ledger::NewStore(PathArg(flags->positional[0])).ResolveConflict(key, *decision, op, *note);
  if (!st) return FailWith(st.error());
  // Anything other than kDecisionRequeue is reported as kActionKeepExisting, so this belongs after
  // the success check. If the store learns a third decision, it needs its own case here.
  std::string_view action =
      *decision == ledger::kDecisionRequeue ? ledger::kActionRequeue : ledger::kActionKeepExisting;
  return PrintJSON(decided(key, action, op));
}

}  // namespace

// The view points at a string literal, so it stays valid for the whole program.
std::string_view LedgerForms() { return kUsage; }

int CmdLedger(std::span<const std::string> args) {
  // Has to come first, since args[0] and subspan(1) need at least one element. The handlers get
  // the arguments without the subcommand: for "show D", rest holds just "D", and args[0] inside
  // show is the directory.
  if (args.empty()) return Usage(kUsage);
  const std::string& sub = args[0];
  auto rest = args.subspan(1);
  if (sub == "status") return status(rest);
  if (sub == "verify") return verify(rest);
  if (sub == "show") return show(rest);
  if (sub == "import") return import(rest);
  if (sub == "run") return run(rest);
  if (sub == "reconcile") return reconcile(rest);
  if (sub == "clear-hold") return clearHold(rest);
  if (sub == "resolve") return resolve(rest);
  return Usage(kUsage);
}

}  // namespace tolvo::tools
