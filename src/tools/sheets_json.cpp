#include "tools/sheets_json.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <string>

#include "base/json.h"
#include "base/json_plain.h"

namespace tolvo::tools {
namespace {

constexpr size_t kFlushBytes = size_t{1} << 16;
// The buffer holds a flush's worth and the room one more piece may ask for
// past the flush mark before the row ends.
constexpr size_t kBufferBytes = 2 * kFlushBytes;
// Texts up to this size are written straight into the buffer; longer ones
// (and every text with a byte to check or replace) go through
// json::AppendString. A row's texts are mostly a few bytes each.
constexpr size_t kDirectText = 1024;

// SheetsWriter writes through a cursor into a buffer it owns: every piece
// asks for its room once and is then written with plain stores, so a cell
// costs a few moves instead of a string append per piece.
class SheetsWriter {
 public:
  explicit SheetsWriter(const std::function<bool(std::string_view)>& sink)
      : sink_(sink), buf_(new char[kBufferBytes]) {}

  bool write(const std::vector<xlsx::Sheet>& sheets) {
    put("{\n  \"sheets\": [");
    for (size_t i = 0; i < sheets.size(); ++i) {
      const xlsx::Sheet& s = sheets[i];
      if (i) {
        put(",\n    {\n      \"name\": ");
      } else {
        put("\n    {\n      \"name\": ");
      }
      if (!text(s.Name)) return false;
      put(",\n      \"rows\": [");
      for (size_t k = 0; k < s.Rows.size(); ++k) {
        const xlsx::Row& r = s.Rows[k];
        if (k) {
          put(",\n        {\n          \"index\": ");
        } else {
          put("\n        {\n          \"index\": ");
        }
        appendInt(r.Index);
        put(",\n          \"cells\": ");
        if (!strings(r.Cells)) return false;
        put(",\n          \"warnings\": ");
        if (!strings(r.Warnings)) return false;
        put("\n        }");
        if (used_ >= kFlushBytes && !flush()) return false;
        if (failed_) return false;
      }
      if (s.Rows.empty()) {
        put("]\n    }");
      } else {
        put("\n      ]\n    }");
      }
    }
    if (sheets.empty()) {
      put("]\n}\n");
    } else {
      put("\n  ]\n}\n");
    }
    return !failed_ && flush();
  }

 private:
  // room makes sure n more bytes fit behind the cursor, handing the buffer
  // to the sink first when they do not; no piece asks for more than the
  // buffer holds.
  void room(size_t n) {
    if (kBufferBytes - used_ < n && !flush()) failed_ = true;
  }

  // put appends a fixed piece of the layout, copied with its known length.
  template <size_t N>
  void put(const char (&piece)[N]) {
    constexpr size_t n = N - 1;
    room(n);
    std::memcpy(buf_.get() + used_, piece, n);
    used_ += n;
  }

  void appendInt(int64_t v) {
    room(24);
    char* p = buf_.get() + used_;
    used_ = static_cast<size_t>(std::to_chars(p, p + 24, v).ptr - buf_.get());
  }

  // text writes one JSON string exactly as json::AppendString does. The
  // usual short text without a byte to check is escaped straight into the
  // buffer; anything else is encoded by AppendString and copied.
  bool text(std::string_view s) {
    if (s.size() <= kDirectText) {
      room(json::QuotedPlainRoom(s.size()));
      if (char* end = json::WriteQuotedPlain(buf_.get() + used_, s)) {
        used_ = static_cast<size_t>(end - buf_.get());
        return true;
      }
    }
    slow_.clear();
    json::AppendString(slow_, s);
    if (slow_.size() <= kBufferBytes) {
      room(slow_.size());
      std::memcpy(buf_.get() + used_, slow_.data(), slow_.size());
      used_ += slow_.size();
    } else if (flush() && !sink_(slow_)) {
      // A text larger than the buffer goes to the sink as it is.
      failed_ = true;
    }
    return !failed_;
  }

  bool strings(const std::vector<std::string>& items) {
    if (items.empty()) {
      put("[]");
      return true;
    }
    put("[\n            ");
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) put(",\n            ");
      if (!text(items[i])) return false;
    }
    put("\n          ]");
    return true;
  }

  // flush hands the buffer to the sink. The buffer is emptied even when the
  // sink refuses (or refused before), so room() always leaves the room it
  // promises and a piece written after a refusal stays inside the buffer.
  bool flush() {
    const bool ok = !failed_ && (used_ == 0 || sink_(std::string_view(buf_.get(), used_)));
    used_ = 0;
    if (!ok) failed_ = true;
    return ok;
  }

  const std::function<bool(std::string_view)>& sink_;
  std::unique_ptr<char[]> buf_;  // kBufferBytes
  size_t used_ = 0;
  bool failed_ = false;  // the sink refused a piece: nothing more is handed to it
  std::string slow_;     // a text encoded by json::AppendString
};

}  // namespace

bool WriteSheetsJSON(const std::vector<xlsx::Sheet>& sheets,
                     const std::function<bool(std::string_view)>& sink) {
  return SheetsWriter(sink).write(sheets);
}

}  // namespace tolvo::tools
