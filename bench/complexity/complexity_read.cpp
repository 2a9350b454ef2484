// Reads one input with one of the program's parsers of outside input and
// reports the parse's wall time and the process's peak memory, for the
// complexity benchmark (run-complexity):
//
//   complexity_read xlsx|soap|preview FILE
//
// prints "SECONDS PEAK_KB OUTCOME", where OUTCOME is "ok" or the error text.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "ledger/preview.h"
#include "mailbox/records.h"
#include "xlsx/xlsx.h"

namespace {

std::string parse(std::string_view kind, const std::string& bytes) {
  if (kind == "xlsx") {
    auto sheets = tolvo::xlsx::Read(bytes);
    return sheets.has_value() ? "ok" : sheets.error().message();
  }
  if (kind == "soap") {
    auto msg = tolvo::mailbox::decodeMessage(bytes);
    return msg.has_value() ? "ok" : msg.error().message();
  }
  if (kind == "preview") {
    auto p = tolvo::ledger::ParsePreview(bytes);
    if (!p.has_value()) return p.error().message();
    auto valid = tolvo::ledger::ValidatePreview(*p);
    return valid.has_value() ? "ok" : valid.error().message();
  }
  return "unknown kind";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: complexity_read xlsx|soap|preview FILE\n");
    return 2;
  }
  std::ifstream in(argv[2], std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  const std::string bytes = s.str();
  const auto start = std::chrono::steady_clock::now();
  const std::string outcome = parse(argv[1], bytes);
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%.4f %ld %s\n", took.count(), usage.ru_maxrss, outcome.c_str());
  return 0;
}
