#include "tools/sheets_json.h"

#include <charconv>
#include <string>

#include "base/json.h"

namespace tolvo::tools {
namespace {

constexpr size_t kFlushBytes = size_t{1} << 16;

class SheetsWriter {
 public:
  explicit SheetsWriter(const std::function<bool(std::string_view)>& sink) : sink_(sink) {
    // One allocation for the whole run: a row never adds more than a few
    // kilobytes past the flush mark before the flush.
    buf_.reserve(2 * kFlushBytes);
  }

  bool write(const std::vector<xlsx::Sheet>& sheets) {
    buf_ += "{\n  \"sheets\": [";
    for (size_t i = 0; i < sheets.size(); ++i) {
      const xlsx::Sheet& s = sheets[i];
      buf_ += i ? ",\n    {\n      \"name\": " : "\n    {\n      \"name\": ";
      json::AppendString(buf_, s.Name);
      buf_ += ",\n      \"rows\": [";
      for (size_t k = 0; k < s.Rows.size(); ++k) {
        const xlsx::Row& r = s.Rows[k];
        buf_ += k ? ",\n        {\n          \"index\": " : "\n        {\n          \"index\": ";
        appendInt(r.Index);
        buf_ += ",\n          \"cells\": ";
        strings(r.Cells);
        buf_ += ",\n          \"warnings\": ";
        strings(r.Warnings);
        buf_ += "\n        }";
        if (buf_.size() >= kFlushBytes && !flush()) return false;
      }
      buf_ += s.Rows.empty() ? "]\n    }" : "\n      ]\n    }";
    }
    buf_ += sheets.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return flush();
  }

 private:
  void appendInt(int64_t v) {
    char digits[24];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v);
    buf_.append(digits, static_cast<size_t>(end - digits));
  }

  void strings(const std::vector<std::string>& items) {
    if (items.empty()) {
      buf_ += "[]";
      return;
    }
    buf_ += "[\n            ";
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) buf_ += ",\n            ";
      json::AppendString(buf_, items[i]);
    }
    buf_ += "\n          ]";
  }

  bool flush() {
    const bool ok = sink_(buf_);
    buf_.clear();
    return ok;
  }

  const std::function<bool(std::string_view)>& sink_;
  std::string buf_;
};

}  // namespace

bool WriteSheetsJSON(const std::vector<xlsx::Sheet>& sheets,
                     const std::function<bool(std::string_view)>& sink) {
  return SheetsWriter(sink).write(sheets);
}

}  // namespace tolvo::tools
