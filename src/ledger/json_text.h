// The documents' strings, written fast (internal).
//
// Most texts of a store are short printable ASCII, with quotes inside every
// event key; AppendJSONText writes those itself and hands everything else to
// base's one encoder, so its output is always exactly json::AppendString's.
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"
#include "base/json_plain.h"
#include "base/strings.h"

namespace tolvo::ledger {

// AppendJSONText writes exactly what json::AppendString writes.
inline void AppendJSONText(std::string& out, std::string_view s) {
  // One growth for the worst case of a plain text, then one pass.
  const size_t at = out.size();
  ResizeForOverwrite(out, at + json::QuotedPlainRoom(s.size()));
  char* end = json::WriteQuotedPlain(out.data() + at, s);
  if (end == nullptr) {
    out.resize(at);
    json::AppendString(out, s);
    return;
  }
  out.resize(static_cast<size_t>(end - out.data()));
}

}  // namespace tolvo::ledger
