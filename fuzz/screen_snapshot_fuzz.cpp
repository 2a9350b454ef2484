// libFuzzer target: the one JSON line the capture child prints. The child is
// a script run against another program's automation objects, so its output
// is outside input like any other. Decoding must refuse with its one message
// or give a snapshot that classification can take for either lane.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "terminal/classify.h"
#include "terminal/snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvo::terminal;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto snap = DecodeSnapshot(in);
  if (!snap) {
    FUZZ_REQUIRE(snap.error().message() == "unreadable PCOMM screen snapshot");
    return 0;
  }
  for (std::string_view lane : {"TEST", "FINAL"}) {
    (void)ClassifyScreen(snap->Rows, snap->InputInhibited, snap->InhibitReason, snap->WindowBlocked,
                         lane);
  }
  return 0;
}
