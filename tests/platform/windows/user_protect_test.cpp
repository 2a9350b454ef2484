#include "platform/user_protect.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "scratch.h"

namespace tolvo::platform {
namespace {

constexpr std::string_view kContext = "TOLVO5DP1";

// CryptProtectData called directly, as another Windows installation of the
// program would.
std::string protectDirectly(std::string_view plain) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  if (!::CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, 1, &out)) return "";
  std::string blob(reinterpret_cast<char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return blob;
}

std::string unprotectDirectly(std::string_view blob, bool& ok) {
  DATA_BLOB in{static_cast<DWORD>(blob.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
  DATA_BLOB out{};
  ok = ::CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 1, &out) != 0;
  if (!ok) return "";
  std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return plain;
}

TEST(UserProtect, RoundTripKeepsEveryByte) {
  const std::string plain = std::string("state\0with nul and \xff bytes\r\n", 29);
  auto blob = ProtectForUser(plain, kContext);
  ASSERT_TRUE(blob) << blob.error().message();
  EXPECT_FALSE(blob->empty());
  EXPECT_EQ(blob->find("state"), std::string::npos);  // not stored in clear
  auto back = UnprotectForUser(*blob, kContext);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, plain);

  auto one = ProtectForUser("x", kContext);
  ASSERT_TRUE(one);
  EXPECT_EQ(*UnprotectForUser(*one, kContext), "x");
}

// Records must be interchangeable with other Windows installations: the
// blob is exactly a CryptProtectData blob, with no entropy or description.
TEST(UserProtect, BlobIsPlainDpapiBothWays) {
  auto blob = ProtectForUser("saved book", kContext);
  ASSERT_TRUE(blob);
  // A DPAPI blob starts with version 1 and the provider GUID
  // df9d8cd0-1501-11d1-8c7a-00c04fc297eb (Wine writes a format of its own).
  const std::string header(
      "\x01\x00\x00\x00\xd0\x8c\x9d\xdf\x01\x15\xd1\x11\x8c\x7a\x00\xc0"
      "\x4f\xc2\x97\xeb",
      20);
  if (!testing::UnderWine()) {
    EXPECT_EQ(blob->substr(0, header.size()), header);
  }
  bool ok = false;
  EXPECT_EQ(unprotectDirectly(*blob, ok), "saved book");
  EXPECT_TRUE(ok);

  std::string theirs = protectDirectly("ledger state");
  ASSERT_FALSE(theirs.empty());
  auto mine = UnprotectForUser(theirs, kContext);
  ASSERT_TRUE(mine) << mine.error().message();
  EXPECT_EQ(*mine, "ledger state");
}

TEST(UserProtect, DamagedOrCutBlobIsRefused) {
  auto blob = ProtectForUser("ledger state of some length", kContext);
  ASSERT_TRUE(blob);
  std::vector<size_t> offsets = {0, 5};
  // Windows authenticates every byte; Wine's blob of its own leaves some
  // fields unchecked.
  if (!testing::UnderWine()) {
    offsets.push_back(blob->size() / 2);
    offsets.push_back(blob->size() - 1);
  }
  for (size_t offset : offsets) {
    std::string damaged = *blob;
    damaged[offset] = static_cast<char>(damaged[offset] ^ 0x01);
    auto got = UnprotectForUser(damaged, kContext);
    ASSERT_FALSE(got) << offset;
    EXPECT_FALSE(got.error().message().empty()) << offset;
  }
  for (size_t keep : {size_t{0}, size_t{10}, blob->size() - 1}) {
    EXPECT_FALSE(UnprotectForUser(std::string_view(*blob).substr(0, keep), kContext)) << keep;
  }
  auto garbage = UnprotectForUser("{\"not\":\"a blob\"}", kContext);
  ASSERT_FALSE(garbage);
}

}  // namespace
}  // namespace tolvo::platform
