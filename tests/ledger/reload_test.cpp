// The digest is taken over the state as decoded, written again: whatever a
// save writes must load back to a state with the same digest, or the store
// would refuse its own file.
#include <gtest/gtest.h>

#include "ledger/encode.h"
#include "store_fixture.h"

namespace tolvo::ledger::testing {
namespace {

class Reload : public StoreTest {};

TEST_F(Reload, TextsOfEveryByteLoadBackAndVerify) {
  const Preview p = preview(rows(2));
  mustImport(p);
  LedgerState s = mustSnapshot().State;
  std::string bytes;
  for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  // Invalid UTF-8 is written as U+FFFD and read back as that character,
  // which is written the same way again; escapes come back as what they
  // stand for.
  for (auto& [key, e] : s.Entries) {
    e.SourceName = bytes;
    e.Account = "\xFF\xC3(\xE2\x80\xA8\xE2\x80\xA9\xEF\xBF\xBD<&>";
    e.Reading = bytes + "\xC3";
    e.PayloadHash = ComputePayloadHash(key, e.Reading, e.Reason, e.ReviewNote);
  }
  s.Runs[0].Operator = bytes;
  s.Runs[0].Manifest[0].ReviewNote = bytes;
  s.Resolutions.push_back({p.Rows[0].EventKey, "a", "op", bytes, "", "\x80", "t"});
  int64_t saves = 0;
  ASSERT_TRUE(saveState(store, s, saves));
  auto loaded = loadState(store);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(loaded->Digest, s.Digest);
  EXPECT_EQ(loaded->Entries.begin()->second.Account,
            "\xEF\xBF\xBD\xEF\xBF\xBD(\xE2\x80\xA8\xE2\x80\xA9\xEF\xBF\xBD<&>");
}

}  // namespace
}  // namespace tolvo::ledger::testing
