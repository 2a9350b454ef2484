// Size limits shared by several components.
#pragma once

#include <cstdint>

namespace tolvo {

// A workbook is at most 12 MiB however it arrives: a local file, a mail
// attachment, or the original of a saved review. Each component that meets
// one checks this bound with its own message.
inline constexpr int64_t kWorkbookLimit = 12 * 1024 * 1024;

}  // namespace tolvo
