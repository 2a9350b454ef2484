// libFuzzer target: the preview document, as the ledger receives it from
// review or from a file the support tool is given. Besides never crashing,
// a preview that decodes must survive its own encoding: the ledger pins runs
// by the digest of the re-encoded preview and keeps its rows, so an encoding
// that lost or moved a value, or a second pass that changed the bytes, would
// change what is posted or give one preview two fingerprints.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json.h"
#include "fuzz/fuzz_check.h"
#include "ledger/preview.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvo::ledger;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto preview = ParsePreview(in);
  if (!preview) return 0;
  (void)ValidatePreview(*preview);
  (void)ValidRowForLane("TEST", preview->Rows.empty() ? PreviewRow{} : preview->Rows.front());

  const std::string once = tolvo::json::Encode(ToJSON(*preview));
  auto again = ParsePreview(once);
  FUZZ_REQUIRE(again.has_value());
  FUZZ_REQUIRE(*again == *preview);
  FUZZ_REQUIRE(tolvo::json::Encode(ToJSON(*again)) == once);
  // Validation looks only at the values, so both copies must agree on it.
  FUZZ_REQUIRE(ValidatePreview(*again).has_value() == ValidatePreview(*preview).has_value());
  return 0;
}
