// ScreenSnapshot: the one JSON line the capture script prints.
//
// The file format: docs/formats.md, "Screen capture contract".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tolvo::terminal {

struct ScreenSnapshot {
  // Top first, full width, exactly as read.
  std::vector<std::string> Rows;
  // 1-based, as the session reports them; carried, not classified.
  int64_t CursorRow = 0;
  int64_t CursorCol = 0;
  // The session refuses input, or its state could not be read.
  bool InputInhibited = false;
  // The input-inhibited code: 0 when not inhibited, -1 when unreadable.
  int64_t InhibitReason = 0;
  // The window is disabled, covered by a pop-up, or could not be inspected.
  bool WindowBlocked = false;
};

// The largest snapshot text accepted. The biggest screen the script reads,
// 64 rows of 256 characters each escaped as \uXXXX, stays well below it.
inline constexpr size_t kSnapshotLimit = 1 << 20;

// DecodeSnapshot reads one JSON object with white space around it allowed:
// keys matched without regard to case, unknown keys ignored, a value of the
// wrong type refused, each byte that is not UTF-8 read as U+FFFD. Any failure
// is "unreadable PCOMM screen snapshot".
Result<ScreenSnapshot> DecodeSnapshot(std::string_view text);

}  // namespace tolvo::terminal
