// tolvoctl: the support command line over the Tolvo libraries.
//
// Each command group lives in its own cmd_<group>.cpp; adding one is a
// declaration in commands.h and one line in the table below.
#include <exception>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/standard_streams.h"
#include "platform/text_path.h"
#include "tools/cli.h"
#include "tools/commands.h"

namespace tolvo::tools {
namespace {

struct Group {
  std::string_view name;
  int (*run)(std::span<const std::string> args);
};

const Group kGroups[] = {
    {"preview", CmdPreview},
    {"ledger", CmdLedger},
    {"screen", CmdScreen},
    {"mail", CmdMail},
    {"review", CmdReview},
    {"samples", CmdSamples},
    {"update", CmdUpdate},
    {"read-workbook", CmdReadWorkbook},
};

int usage() {
  std::string groups;
  for (const Group& g : kGroups) {
    if (!groups.empty()) groups += '|';
    groups += g.name;
  }
  return Usage("{" + groups + "} ...");
}

int run(std::span<const std::string> args) {
  if (args.empty()) return usage();
  for (const Group& g : kGroups) {
    if (g.name == args[0]) return g.run(args.subspan(1));
  }
  return usage();
}

}  // namespace
}  // namespace tolvo::tools

int main(int argc, char** argv) {
  tolvo::platform::UseBinaryStandardStreams();
  // UTF-8, whatever the system's code page (Windows reads the UTF-16 line).
  std::vector<std::string> args = tolvo::platform::ProgramArguments(argc, argv);
  // Nothing may escape as an exception: a library's throw becomes a failure line.
  try {
    return tolvo::tools::run(args);
  } catch (const std::exception& e) {
    return tolvo::tools::FailWith(e.what());
  } catch (...) {
    return tolvo::tools::FailWith("unexpected failure");
  }
}
