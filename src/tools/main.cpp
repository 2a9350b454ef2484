// tolvoctl: the support command line over the Tolvo libraries.
//
// Each verb lives in its own cmd_<verb>.cpp; adding one is two declarations
// in commands.h and one line in the table below.
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/strings.h"
#include "platform/secret_input.h"
#include "platform/standard_streams.h"
#include "platform/text_path.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "update/target.h"

namespace tolvo::tools {
namespace {

struct Verb {
  std::string_view name;
  std::string_view summary;  // one line: what the verb does
  int (*run)(std::span<const std::string> args);
  std::string_view (*forms)();
};

const Verb kVerbs[] = {
    {"preview", "check a preview document, compute an event key, or make the preview of a review",
     CmdPreview, PreviewForms},
    {"ledger", "show, verify, import into, run, reconcile or decide on a ledger store", CmdLedger,
     LedgerForms},
    {"screen", "classify a captured host screen, or observe the host session's screen", CmdScreen,
     ScreenForms},
    {"mail", "list the XLSX attachments of a mailbox folder, or download one", CmdMail, MailForms},
    {"review", "build the review of a workbook: its lines, preview and issue summary", CmdReview,
     ReviewForms},
    {"samples", "write the five built-in sample workbooks into a folder", CmdSamples, SamplesForms},
    {"update", "make a signing key, sign an update image, or verify an update package", CmdUpdate,
     UpdateForms},
    {"read-workbook", "print the sheets of a workbook as the workbook reader reads them",
     CmdReadWorkbook, ReadWorkbookForms},
};

// What every verb shares; scripts depend on the exit codes.
constexpr std::string_view kConventions =
    "Success prints one JSON document on standard output and exits 0. A failure prints one\n"
    "line on standard error and exits 1, also when standard output cannot be written (a full\n"
    "disk, a closed pipe). Exit 1 can therefore follow committed work: \"ledger run\", \"ledger\n"
    "import\", \"ledger clear-hold\" and \"ledger resolve\" may have changed the store; \"ledger\n"
    "status\" shows what it holds. A failed \"ledger run\" prints its partial result on standard\n"
    "output before its error line. A usage error prints the usage on standard error and exits 2.";

bool isHelp(std::string_view a) { return a == "--help" || a == "-h"; }

// verbsText: the usage line, one line per verb, and the conventions.
std::string verbsText() {
  std::string text = "VERB ...\n";
  for (const Verb& v : kVerbs) {
    text += Str("  ", v.name, std::string(15 - v.name.size(), ' '), v.summary, "\n");
  }
  text +=
      Str("tolvoctl VERB --help shows the command lines of one verb; tolvoctl --version shows\n",
          "the build.\n\n", kConventions);
  return text;
}

int run(std::span<const std::string> args) {
  if (args.size() == 1 && isHelp(args[0]))
    return WriteOut(Str("usage: tolvoctl ", verbsText(), "\n"));
  if (args.size() == 1 && args[0] == "--version") {
    return WriteOut(Str("tolvoctl build ", static_cast<long long>(update::kRunningBuild), " (",
                        update::kTargetOS, " ", update::kExpectedArch, ")\n"));
  }
  if (args.empty()) return Usage(verbsText());
  for (const Verb& v : kVerbs) {
    if (v.name != args[0]) continue;
    if (args.size() == 2 && isHelp(args[1])) {
      return WriteOut(Str(v.name, ": ", v.summary, "\nusage: tolvoctl ", v.forms(),
                          "\n\nusage: tolvoctl ", verbsText(), "\n"));
    }
    return v.run(args.subspan(1));
  }
  return Usage(verbsText());
}

}  // namespace
}  // namespace tolvo::tools

int main(int argc, char** argv) {
  // A closed pipe must fail a write (and so exit 1), not kill the process
  // silently with a signal.
  tolvo::platform::IgnoreBrokenPipe();
  tolvo::platform::UseBinaryStandardStreams();
  // UTF-8, whatever the system's code page (Windows reads the UTF-16 line).
  std::vector<std::string> args = tolvo::platform::ProgramArguments(argc, argv);
  // Nothing may escape as an exception: a library's throw becomes a failure line.
  int code = tolvo::tools::kExitFailure;
  try {
    code = tolvo::tools::run(args);
  } catch (const std::exception& e) {
    code = tolvo::tools::FailWith(e.what());
  } catch (...) {
    code = tolvo::tools::FailWith("unexpected failure");
  }
  return tolvo::tools::CloseOut(code);
}
