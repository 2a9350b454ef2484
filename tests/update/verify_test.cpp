#include "update/verify.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/encoding.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "fixtures.h"

namespace tolvo::update {
namespace {

using namespace testing;

constexpr int64_t kRunning = 50001;

struct Package {
  std::string manifest;
  std::string image;
  std::string key;  // the trusted public key given to Verify
  std::string arch = "amd64";
  std::string os = "linux";
};

class VerifyTest : public ::testing::Test {
 protected:
  SigningKey key_ = NewKey();
  SigningKey other_ = NewKey();
  const std::string elf64_ = MakeELF(62, true);

  // A good Linux package with one edit applied to the signed manifest.
  Package linuxPackage(std::function<void(Manifest&)> edit = {}, bool resign = true) {
    Manifest m = SignedManifest(key_, 50002, "linux", "amd64", elf64_);
    if (edit) {
      edit(m);
      if (resign) m = Resign(key_, m);
    }
    return Package{ManifestBytes(m), elf64_, key_.publicKey};
  }
};

TEST_F(VerifyTest, AcceptsSignedPackagesOfBothFormats) {
  auto elf = Verify(linuxPackage().manifest, elf64_, key_.publicKey, kRunning, "amd64", "linux");
  ASSERT_TRUE(elf.has_value()) << elf.error().message();
  EXPECT_EQ(elf->Build, 50002);
  EXPECT_EQ(elf->Size, static_cast<int64_t>(elf64_.size()));

  for (auto [arch, image] :
       {std::pair<std::string, std::string>{"amd64", MakePE(kMachineAMD64, true)},
        {"386", MakePE(kMachine386, false)}}) {
    Manifest m = SignedManifest(key_, 60000, "windows", arch, image);
    auto pe = Verify(ManifestBytes(m), image, key_.publicKey, kRunning, arch, "windows");
    ASSERT_TRUE(pe.has_value()) << arch << ": " << pe.error().message();
    EXPECT_EQ(*pe, m);
  }
  // The default OS word is the build's own.
#if defined(_WIN32)
  EXPECT_EQ(kTargetOS, "windows");
  std::string pe64 = MakePE(kMachineAMD64, true);
  EXPECT_TRUE(Verify(ManifestBytes(SignedManifest(key_, 60000, "windows", "amd64", pe64)), pe64,
                     key_.publicKey, kRunning, "amd64")
                  .has_value());
#else
  EXPECT_EQ(kTargetOS, "linux");
  EXPECT_TRUE(
      Verify(linuxPackage().manifest, elf64_, key_.publicKey, kRunning, "amd64").has_value());
#endif
}

TEST_F(VerifyTest, EachCheckInOrder) {
  const std::string pe64 = MakePE(kMachineAMD64, true);
  struct Case {
    std::string name;
    Package pkg;
    std::string want;
  };
  auto windows = [&](std::string arch, std::string image, std::string signedImage) {
    Manifest m = SignedManifest(key_, 50002, "windows", arch, signedImage);
    return Package{ManifestBytes(m), image, key_.publicKey, "amd64", "windows"};
  };
  std::vector<Case> cases;
  cases.push_back({"not a manifest", Package{"{}", elf64_, key_.publicKey},
                   "invalid manifest: missing field \"build\""});
  {
    Package p = linuxPackage();
    p.key = key_.publicKey.substr(0, 31);
    cases.push_back({"31-byte key", p, "invalid trusted public key"});
  }
  cases.push_back({"signature not base64",
                   linuxPackage([](Manifest& m) { m.Signature = "!!"; }, false),
                   "invalid signature encoding"});
  cases.push_back({"signature without padding",
                   linuxPackage([](Manifest& m) { m.Signature.resize(86); }, false),
                   "invalid signature encoding"});
  cases.push_back(
      {"signature of 63 bytes",
       linuxPackage([](Manifest& m) { m.Signature = Base64Encode(std::string(63, 'x')); }, false),
       "invalid signature encoding"});
  {
    Package p = linuxPackage();
    p.key = other_.publicKey;
    cases.push_back({"foreign key", p, "signature verification failed"});
  }
  // Any field changed after signing breaks the signature, before its own
  // check could speak.
  const std::vector<std::pair<std::string, std::function<void(Manifest&)>>> tamper = {
      {"build", [](Manifest& m) { m.Build = 1; }},
      {"os", [](Manifest& m) { m.OS = "windows"; }},
      {"arch case", [](Manifest& m) { m.Arch = "AMD64"; }},
      {"size", [](Manifest& m) { m.Size += 1; }},
      {"sha256", [](Manifest& m) { m.SHA256[0] = m.SHA256[0] == '0' ? '1' : '0'; }},
  };
  for (const auto& [field, edit] : tamper) {
    cases.push_back(
        {"changed " + field, linuxPackage(edit, false), "signature verification failed"});
  }
  cases.push_back({"os letter case", linuxPackage([](Manifest& m) { m.OS = "Linux"; }),
                   "unsupported OS \"Linux\""});
  {
    Package p = windows("amd64", pe64, pe64);
    p.os = "linux";  // a Windows package offered to the Linux build
    cases.push_back({"other os", p, "unsupported OS \"windows\""});
  }
  cases.push_back({"unknown arch", linuxPackage([](Manifest& m) { m.Arch = "arm64"; }),
                   "unsupported architecture \"arm64\""});
  cases.push_back({"arch letter case", linuxPackage([](Manifest& m) { m.Arch = "AMD64"; }),
                   "unsupported architecture \"AMD64\""});
  cases.push_back({"other arch", linuxPackage([](Manifest& m) { m.Arch = "386"; }),
                   "manifest architecture \"386\" does not match \"amd64\""});
  cases.push_back({"build zero, stale too", linuxPackage([](Manifest& m) { m.Build = 0; }),
                   "build must be a positive integer"});
  cases.push_back({"negative build", linuxPackage([](Manifest& m) { m.Build = -7; }),
                   "build must be a positive integer"});
  cases.push_back({"same build", linuxPackage([](Manifest& m) { m.Build = kRunning; }),
                   "build 50001 is not newer than current build 50001"});
  cases.push_back({"older build", linuxPackage([](Manifest& m) { m.Build = 3; }),
                   "build 3 is not newer than current build 50001"});
  cases.push_back({"size zero", linuxPackage([](Manifest& m) { m.Size = 0; }),
                   "manifest size is out of range"});
  cases.push_back({"size above 64 MiB", linuxPackage([](Manifest& m) { m.Size = (64 << 20) + 1; }),
                   "manifest size is out of range"});
  cases.push_back({"size differs", linuxPackage([](Manifest& m) { m.Size -= 1; }),
                   "binary size does not match manifest"});
  cases.push_back({"upper-case hash",
                   linuxPackage([](Manifest& m) { m.SHA256 = ToUpperASCII(m.SHA256); }),
                   "invalid sha256 field"});
  cases.push_back({"short hash", linuxPackage([](Manifest& m) { m.SHA256.pop_back(); }),
                   "invalid sha256 field"});
  cases.push_back({"non-hex hash", linuxPackage([](Manifest& m) { m.SHA256[5] = 'g'; }),
                   "invalid sha256 field"});
  cases.push_back({"other hash", linuxPackage([](Manifest& m) { m.SHA256 = Sha256Hex("other"); }),
                   "binary hash does not match manifest"});
  {
    const std::string pe = MakePE(kMachineAMD64, true);
    Manifest m = SignedManifest(key_, 50002, "linux", "amd64", pe);
    cases.push_back({"PE image for linux", Package{ManifestBytes(m), pe, key_.publicKey},
                     "binary is not a Linux ELF file"});
    const std::string elf32 = MakeELF(3, false);
    Manifest m32 = SignedManifest(key_, 50002, "linux", "amd64", elf32);
    cases.push_back({"32-bit ELF for amd64", Package{ManifestBytes(m32), elf32, key_.publicKey},
                     "ELF architecture does not match manifest"});
  }
  cases.push_back({"ELF image for windows", windows("amd64", elf64_, elf64_),
                   "binary is not a Windows PE file"});
  {
    const std::string pe32 = MakePE(kMachine386, false);
    cases.push_back({"32-bit PE for amd64", windows("amd64", pe32, pe32),
                     "PE architecture does not match manifest"});
  }

  for (const Case& c : cases) {
    auto got = Verify(c.pkg.manifest, c.pkg.image, c.pkg.key, kRunning, c.pkg.arch, c.pkg.os);
    ASSERT_FALSE(got.has_value()) << c.name;
    EXPECT_EQ(got.error().message(), c.want) << c.name;
  }
}

TEST_F(VerifyTest, SignatureComesBeforeEveryField) {
  // Unsigned nonsense is reported as unsigned, not by its first bad field.
  Manifest m{-1, "plan9", "mips", 0, "XYZ", Base64Encode(std::string(64, '\0'))};
  auto got = Verify(ManifestBytes(m), "", key_.publicKey, kRunning, "amd64", "linux");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "signature verification failed");
}

}  // namespace
}  // namespace tolvo::update
