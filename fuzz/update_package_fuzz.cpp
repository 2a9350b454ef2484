// libFuzzer target: the manifest parser and both image-header readers take
// bytes from the network or the incoming folder. None may crash, hang or read
// out of bounds, whatever the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/image_format.h"
#include "update/manifest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)tolvo::update::ParseManifest(in);
  (void)tolvo::update::checkDuplicateKeys(in);
  (void)tolvo::update::ParsePE(in);
  (void)tolvo::update::ParseELF(in);
  return 0;
}
