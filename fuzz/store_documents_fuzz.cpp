// libFuzzer target: the two documents of a ledger store, "state.json" and
// "receipts.json". The input is the state text, a NUL byte, then the receipt
// store text (without a NUL both take the whole input).
//
// A document that decodes must load back to itself once written, value for
// value and byte for byte: the state
// is verified against the digest of its re-encoded form on every operation,
// so a save whose text decoded to something else would corrupt the store it
// was meant to protect. The state also goes through verification twice, as
// read and with its digest made to fit, so the checks behind the digest are
// reached; one that passes is saved with the input's receipt store into a
// real store folder and loaded through the whole operation frame.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/json.h"
#include "fuzz/fuzz_check.h"
#include "ledger/encode.h"
#include "ledger/private_file.h"
#include "ledger/records.h"
#include "ledger/store.h"
#include "ledger/store_internal.h"

namespace {

using namespace tolvo::ledger;

// The identity the seeds carry; the store folder's "simulation.id" holds it.
constexpr std::string_view kFuzzStoreID = "00112233445566778899aabbccddeeff";

const Store& fuzzStore() {
  static const Store store = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path root =
        std::filesystem::path(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") /
        ("tolvo-fuzz-store-" + std::to_string(getpid()));
    std::filesystem::create_directories(root / "config");
    std::filesystem::create_directories(root / "store");
    // The protected records need a user key; keep it away from the real one.
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    std::ofstream(root / "store" / "simulation.id") << kFuzzStoreID;
    return NewStore(root / "store");
  }();
  return store;
}

std::string stateText(const LedgerState& s) {
  std::string text;
  EncodeStateFile(s, nullptr, text);
  return text;
}

std::string receiptsText(const ReceiptStore& r) {
  std::string text;
  EncodeReceiptsFile(r, nullptr, text);
  return text;
}

void state(std::string_view in) {
  auto doc = tolvo::json::Parse(in);
  if (!doc) return;
  auto decoded = StateFromJSON(*doc);
  if (!decoded) return;
  const Store& store = fuzzStore();
  (void)verifyState(store, *decoded);

  LedgerState fitted = *decoded;
  fitted.Digest = stateDigest(fitted);
  const std::string once = stateText(fitted);
  auto reread = tolvo::json::Parse(once);
  FUZZ_REQUIRE(reread.has_value());
  auto again = StateFromJSON(*reread);
  FUZZ_REQUIRE(again.has_value());
  FUZZ_REQUIRE(*again == fitted);
  FUZZ_REQUIRE(stateText(*again) == once);
  FUZZ_REQUIRE(stateDigest(*again) == fitted.Digest);
  (void)verifyState(store, fitted);
}

void receipts(std::string_view in) {
  auto doc = tolvo::json::Parse(in);
  if (!doc) return;
  auto decoded = ReceiptsFromJSON(*doc);
  if (!decoded) return;
  const std::string once = receiptsText(decoded->Store);
  auto reread = tolvo::json::Parse(once);
  FUZZ_REQUIRE(reread.has_value());
  auto again = ReceiptsFromJSON(*reread);
  FUZZ_REQUIRE(again.has_value());
  FUZZ_REQUIRE(again->Store == decoded->Store);
  FUZZ_REQUIRE(receiptsText(again->Store) == once);
}

// The whole load: a state that verifies, the receipt store exactly as given.
void frame(std::string_view stateIn, std::string_view receiptsIn) {
  auto doc = tolvo::json::Parse(stateIn);
  if (!doc) return;
  auto decoded = StateFromJSON(*doc);
  if (!decoded) return;
  decoded->Digest = stateDigest(*decoded);
  const Store& store = fuzzStore();
  if (!verifyState(store, *decoded)) return;
  if (receiptsIn.empty()) return;  // a record cannot be empty
  if (!SavePrivate(store.Dir / kStateFile, stateText(*decoded))) return;
  if (!SavePrivate(store.Dir / kReceiptsFile, receiptsIn)) return;
  auto snap = store.Snapshot();
  if (snap) FUZZ_REQUIRE(snap->State == *decoded);
  (void)store.Status();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t nul = in.find('\0');
  const std::string_view stateIn = nul == std::string_view::npos ? in : in.substr(0, nul);
  const std::string_view receiptsIn = nul == std::string_view::npos ? in : in.substr(nul + 1);
  state(stateIn);
  receipts(receiptsIn);
  frame(stateIn, receiptsIn);
  return 0;
}
