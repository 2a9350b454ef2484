#include "tools/sheets_json.h"

#include <charconv>
#include <cstring>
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

  // put appends a fixed piece of the layout. Its length is known here, so
  // the copy is a few moves instead of a call per piece: pieces come between
  // every two cells. The buffer keeps room past the flush mark (see the
  // constructor), so it seldom has to grow here.
  template <size_t N>
  void put(const char (&piece)[N]) {
    constexpr size_t n = N - 1;
    const size_t at = buf_.size();
    buf_.resize_and_overwrite(at + n, [&](char* p, size_t size) {
      std::memcpy(p + at, piece, n);
      return size;
    });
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
        if (k) {
          put(",\n        {\n          \"index\": ");
        } else {
          put("\n        {\n          \"index\": ");
        }
        appendInt(r.Index);
        put(",\n          \"cells\": ");
        strings(r.Cells);
        put(",\n          \"warnings\": ");
        strings(r.Warnings);
        put("\n        }");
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
      put("[]");
      return;
    }
    put("[\n            ");
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) put(",\n            ");
      json::AppendString(buf_, items[i]);
    }
    put("\n          ]");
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
