/*
 * Checks the encryption of small data for the current user: ProtectForUser makes or reads a key
 * file in the configuration folder and returns a sealed blob, and UnprotectForUser opens it again
 * with the same key and context. The tests change the blob, the context, the key file or its
 * permissions one at a time and expect an error, not altered text. Each test gets its own home
 * folder, so the user's real key is not touched.
 */
#include "platform/user_protect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "testing/scratch_dir.h"

namespace tolvo::platform {
namespace {

using testing::EnvVar;
using testing::ScratchDir;
using testing::UserHome;

constexpr std::string_view kContext = "TOLVO5DP1";
// 29 bytes in all, so a blob is that much longer than its plaintext, and a shorter one cannot be
// valid.
constexpr size_t kOverhead = 1 + 12 + 16;  // version, nonce, tag

mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// The order of the members matters: home and keyFolder are built from dir, so dir must be declared
// first, and it is destroyed last.
class UserProtectTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  UserHome home{dir.path()};
  std::filesystem::path keyFolder = dir / "config" / "tolvo-v5";
};

TEST_F(UserProtectTest, RoundTripCreatesOwnerOnlyKeyOnFirstUse) {
  EXPECT_FALSE(std::filesystem::exists(keyFolder));
  // The length is given because the text holds a NUL; 27 is its 26 bytes plus the literal's
  // closing zero. The blob is then 27 + 29 = 56 bytes.
  const std::string plain = std::string("state\0with nul and \xff bytes", 27);
  auto blob = ProtectForUser(plain, kContext);
  ASSERT_TRUE(blob) << blob.error().message();
  EXPECT_EQ(blob->size(), plain.size() + kOverhead);
  EXPECT_EQ(blob->find("state"), std::string::npos);  // not stored in clear
  EXPECT_EQ(modeOf(keyFolder), 0700u);
  EXPECT_EQ(modeOf(keyFolder / "user.key"), 0600u);
  EXPECT_EQ(std::filesystem::file_size(keyFolder / "user.key"), 32u);

  auto back = UnprotectForUser(*blob, kContext);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, plain);

  // A fresh nonce every time: the same plaintext never gives the same blob.
  auto again = ProtectForUser(plain, kContext);
  ASSERT_TRUE(again);
  EXPECT_NE(*again, *blob);
}

// An empty text and texts around the sizes where a buffer outgrows its
// built-in room still come back whole.
TEST_F(UserProtectTest, ShortTextsRoundTrip) {
  for (size_t n : {0, 1, 2, 3, 16, 17}) {
    const std::string plain(n, 'p');
    auto blob = ProtectForUser(plain, kContext);
    ASSERT_TRUE(blob) << n << ": " << blob.error().message();
    EXPECT_EQ(blob->size(), n + kOverhead) << n;
    auto back = UnprotectForUser(*blob, kContext);
    ASSERT_TRUE(back) << n << ": " << back.error().message();
    EXPECT_EQ(*back, plain);
  }
}

TEST_F(UserProtectTest, DamagedBlobOrOtherContextIsRefused) {
  auto blob = ProtectForUser("ledger state", kContext);
  ASSERT_TRUE(blob);
  // For the 12 bytes of "ledger state" the blob has 41: version at 0, nonce at 1 to 12, ciphertext
  // at 13 to 24 and tag at 25 to 40. One offset is taken from each part.
  struct Case {
    const char* name;
    size_t offset;
  } flips[] = {
      {"version", 0},
      {"nonce", 5},
      {"ciphertext", 13},
      {"tag", blob->size() - 1},
  };
  for (const auto& c : flips) {
    std::string damaged = *blob;
    // XOR with 1 is sure to change the byte, which writing a fixed value would not be.
    damaged[c.offset] = static_cast<char>(damaged[c.offset] ^ 0x01);
    auto got = UnprotectForUser(damaged, kContext);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), "the data is invalid") << c.name;
  }
  // Lengths 28, 40 and 0: one too short to hold the fixed parts, one missing its last tag byte,
  // and an empty one.
  for (std::string_view cut :
       {std::string_view(*blob).substr(0, kOverhead - 1),
        std::string_view(*blob).substr(0, blob->size() - 1), std::string_view()}) {
    EXPECT_FALSE(UnprotectForUser(cut, kContext)) << cut.size();
  }
  // The context is not stored as readable proof of origin but takes part in the check, so data
  // sealed for one purpose cannot be opened for another.
  auto other = UnprotectForUser(*blob, "TOLVO5DP2");
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().message(), "the data is invalid");
}

TEST_F(UserProtectTest, BlobOfAnotherKeyIsRefused) {
  auto blob = ProtectForUser("saved book", kContext);
  ASSERT_TRUE(blob);
  // Another user: another configuration folder, so another key.
  EnvVar otherUser("XDG_CONFIG_HOME", (dir / "other-config").string());
  // Without this call the second folder would have no key, and the refusal below would come from
  // the missing file instead of the wrong key.
  auto mine = ProtectForUser("x", kContext);  // makes the other user's key
  ASSERT_TRUE(mine);
  auto got = UnprotectForUser(*blob, kContext);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "the data is invalid");
}

// A new key could not open the old blob, so reading must fail and leave no file behind; only
// protecting creates a key.
TEST_F(UserProtectTest, MissingKeyIsNotCreatedByReading) {
  auto blob = ProtectForUser("x", kContext);
  ASSERT_TRUE(blob);
  std::filesystem::remove(keyFolder / "user.key");
  EXPECT_FALSE(UnprotectForUser(*blob, kContext));
  EXPECT_FALSE(std::filesystem::exists(keyFolder / "user.key"));
}

TEST_F(UserProtectTest, KeyFileOpenToOthersIsRefused) {
  auto blob = ProtectForUser("x", kContext);
  ASSERT_TRUE(blob);
  // One extra bit at a time: group read, others read, group write, others write. Reading would
  // expose the key and writing would let someone swap it, so both directions of use are refused.
  for (mode_t mode : {0640, 0604, 0620, 0602}) {
    ASSERT_EQ(::chmod((keyFolder / "user.key").c_str(), mode), 0);
    auto got = UnprotectForUser(*blob, kContext);
    ASSERT_FALSE(got) << std::oct << mode;
    EXPECT_NE(got.error().message().find("refused"), std::string::npos) << got.error().message();
    EXPECT_FALSE(ProtectForUser("x", kContext)) << std::oct << mode;
  }
  ASSERT_EQ(::chmod((keyFolder / "user.key").c_str(), 0600), 0);
  // With the mode restored the old blob opens, so the refusals left the key itself unchanged.
  EXPECT_TRUE(UnprotectForUser(*blob, kContext));
}

TEST_F(UserProtectTest, KeyFileOfAnotherOwnerIsRefused) {
  // The mode stays 0600 in this test, so only the owner check can refuse the file.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  auto blob = ProtectForUser("x", kContext);
  ASSERT_TRUE(blob);
  ASSERT_EQ(::chown((keyFolder / "user.key").c_str(), 65534, 65534), 0);
  auto got = UnprotectForUser(*blob, kContext);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message().find("refused"), std::string::npos) << got.error().message();
}

TEST_F(UserProtectTest, DamagedKeyFileIsRefused) {
  ASSERT_TRUE(ProtectForUser("x", kContext));
  // One byte short of the 32 the key needs. ProtectForUser has to report it and not make a new
  // key, which would leave earlier blobs unreadable.
  std::filesystem::resize_file(keyFolder / "user.key", 31);
  auto got = ProtectForUser("x", kContext);
  ASSERT_FALSE(got);
  EXPECT_NE(got.error().message().find("damaged"), std::string::npos) << got.error().message();
}

TEST_F(UserProtectTest, NoConfigurationFolderIsAnError) {
  EnvVar xdg("XDG_CONFIG_HOME", std::nullopt);
  // A relative HOME would place the key under whatever folder the program was started in, so it
  // counts as no folder at all.
  EnvVar h("HOME", "relative");
  auto got = ProtectForUser("x", kContext);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "user configuration folder is unavailable");
}

}  // namespace
}  // namespace tolvo::platform
