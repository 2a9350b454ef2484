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
#include "xlsx/xlsx.h"

namespace tolvo::tools {
namespace {

// readBounded reads at most `limit` bytes, so an oversize file costs no more
// than that and still reaches the reader's own size check.
Result<std::string> readBounded(std::string_view path, size_t limit) {
  auto f = platform::InputFile::Open(PathArg(path));
  if (!f) return Fail(f.error());
  std::string data;
  char chunk[1 << 16];
  while (data.size() < limit) {
    size_t want = std::min(sizeof chunk, limit - data.size());
    Result<size_t> n = f->Read(chunk, want);
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    data.append(chunk, *n);
  }
  return data;
}

// SheetsWriter writes the document in the indented form of json::EncodeIndent,
// streamed: a 20,000-row workbook would otherwise be held a second time as a
// JSON tree and a third time as one output string.
class SheetsWriter {
 public:
  // write returns kExitOK, or kExitFailure when stdout failed (reported once).
  int write(const std::vector<xlsx::Sheet>& sheets) {
    buf_ += "{\n  \"sheets\": [";
    for (size_t i = 0; i < sheets.size(); ++i) {
      const xlsx::Sheet& s = sheets[i];
      buf_ += i ? ",\n    {\n      \"name\": " : "\n    {\n      \"name\": ";
      json::AppendString(buf_, s.Name);
      buf_ += ",\n      \"rows\": [";
      for (size_t k = 0; k < s.Rows.size(); ++k) {
        const xlsx::Row& r = s.Rows[k];
        buf_ += k ? ",\n        {\n          \"index\": " : "\n        {\n          \"index\": ";
        buf_ += std::to_string(r.Index);
        buf_ += ",\n          \"cells\": ";
        strings(r.Cells);
        buf_ += ",\n          \"warnings\": ";
        strings(r.Warnings);
        buf_ += "\n        }";
        if (buf_.size() > (1 << 16) && flush() != kExitOK) return kExitFailure;
      }
      buf_ += s.Rows.empty() ? "]\n    }" : "\n      ]\n    }";
    }
    buf_ += sheets.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return flush();
  }

 private:
  void strings(const std::vector<std::string>& items) {
    if (items.empty()) {
      buf_ += "[]";
      return;
    }
    buf_ += '[';
    for (size_t i = 0; i < items.size(); ++i) {
      buf_ += i ? ",\n            " : "\n            ";
      json::AppendString(buf_, items[i]);
    }
    buf_ += "\n          ]";
  }
  int flush() {
    int code = WriteOut(buf_);
    buf_.clear();
    return code;
  }
  std::string buf_;
};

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
  return SheetsWriter().write(sheets.value());
}

}  // namespace tolvo::tools
