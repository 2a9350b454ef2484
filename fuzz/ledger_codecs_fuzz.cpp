// libFuzzer target: the ledger's table-driven decoders and encoders against
// the codecs they replaced (tests/ledger/legacy_codec.cpp), over state,
// receipt store and preview documents. Any difference in acceptance, error
// message, decoded records or written bytes is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "codec_diff.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string diff = tolvo::ledger::testing::CompareCodecs(text);
  if (!diff.empty()) {
    std::fprintf(stderr, "codecs disagree: %s\n", diff.c_str());
    std::abort();
  }
  return 0;
}
