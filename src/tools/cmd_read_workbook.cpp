// tolvoctl read-workbook FILE: the workbook reader's view of a file, as JSON.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/strings.h"
#include "platform/plain_file.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "tools/sheets_json.h"
#include "xlsx/xlsx.h"

namespace tolvo::tools {
namespace {

// readBounded reads at most `limit` bytes, so an oversize file costs no more
// than that and still reaches the reader's own size check.
Result<std::string> readBounded(std::string_view path, size_t limit) {
  auto f = platform::InputFile::Open(PathArg(path));
  if (!f) return Fail(f.error());
  // Read straight into a buffer of the file's size (a file that grows meanwhile
  // still only gets the limit), so the bytes are written once, not copied
  // through every doubling of a growing text.
  size_t room = limit;
  if (auto look = f->Look(); look && look->Size >= 0) {
    room = std::min(limit, static_cast<size_t>(look->Size) + 1);
  }
  std::string data;
  ResizeForOverwrite(data, room);
  size_t got = 0;
  for (;;) {
    if (got == data.size()) {
      if (got >= limit) break;
      ResizeForOverwrite(data, std::min(limit, 2 * got + (1 << 16)));
    }
    Result<size_t> n = f->Read(data.data() + got, data.size() - got);
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    got += *n;
  }
  data.resize(got);
  return data;
}

}  // namespace

std::string_view ReadWorkbookForms() { return "read-workbook FILE"; }

int CmdReadWorkbook(std::span<const std::string> args) {
  if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
    return Usage(ReadWorkbookForms());
  }
  auto bytes = readBounded(args[0], static_cast<size_t>(xlsx::kMaxInputBytes) + 1);
  if (!bytes.has_value()) return FailWith(bytes.error());
  auto sheets = xlsx::Read(bytes.value());
  if (!sheets.has_value()) return FailWith(sheets.error());
  int code = kExitOK;
  WriteSheetsJSON(sheets.value(), [&code](std::string_view piece) {
    code = WriteOut(piece);
    return code == kExitOK;
  });
  return code;
}

}  // namespace tolvo::tools
