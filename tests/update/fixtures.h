// Small real program images, signed manifests and scratch folders for the
// update tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/encoding.h"
#include "base/json.h"
// Relative, so suites elsewhere that share these fixtures need no include path.
#include "../testing/scratch_dir.h"
#include "update/ed25519.h"
#include "update/manifest.h"

namespace tolvo::update::testing {

inline void put16(std::string& b, size_t off, uint16_t v) {
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>(v >> 8);
}
inline void put32(std::string& b, size_t off, uint32_t v) {
  put16(b, off, static_cast<uint16_t>(v));
  put16(b, off + 2, static_cast<uint16_t>(v >> 16));
}
inline void put64(std::string& b, size_t off, uint64_t v) {
  put32(b, off, static_cast<uint32_t>(v));
  put32(b, off + 4, static_cast<uint32_t>(v >> 32));
}

inline constexpr uint16_t kMachine386 = 0x014C;
inline constexpr uint16_t kMachineAMD64 = 0x8664;

// A PE image with a DOS header, the PE signature, a COFF header, a PE32 or
// PE32+ optional header and one section whose data lies in the file.
inline std::string MakePE(uint16_t machine, bool pe32plus) {
  std::string b(0x400, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 0x3C, 0x40);
  b.replace(0x40, 4, std::string("PE\0\0", 4));
  const size_t coff = 0x44;
  const uint16_t optionalSize = pe32plus ? 240 : 224;
  put16(b, coff, machine);
  put16(b, coff + 2, 1);  // sections
  put16(b, coff + 16, optionalSize);
  put16(b, coff + 18, 0x0102);  // executable image
  const size_t opt = coff + 20;
  put16(b, opt, pe32plus ? 0x20B : 0x10B);
  const size_t sec = opt + optionalSize;
  b.replace(sec, 5, ".text");
  put32(b, sec + 16, 0x200);  // SizeOfRawData
  put32(b, sec + 20, 0x200);  // PointerToRawData
  return b;
}

// An ELF executable (position independent) with one program header: an
// interpreter that does not exist, so the kernel refuses to start it.
inline std::string MakeELF(uint16_t machine, bool class64) {
  const size_t eh = class64 ? 64 : 52;
  const size_t ph = class64 ? 56 : 32;
  const std::string interp = "/nonexistent/tolvo-test-ld.so";
  const size_t interpOff = eh + ph;
  std::string b(interpOff + interp.size() + 1 + 64, '\0');
  b.replace(0, 4,
            "\x7f"
            "ELF");
  b[4] = class64 ? 2 : 1;
  b[5] = 1;  // little endian
  b[6] = 1;
  put16(b, 16, 3);  // ET_DYN
  put16(b, 18, machine);
  put32(b, 20, 1);
  if (class64) {
    put64(b, 32, eh);  // e_phoff
    put16(b, 52, static_cast<uint16_t>(eh));
    put16(b, 54, static_cast<uint16_t>(ph));
    put16(b, 56, 1);
    put16(b, 58, 64);
    put32(b, eh, 3);  // PT_INTERP
    put64(b, eh + 8, interpOff);
    put64(b, eh + 32, interp.size() + 1);  // p_filesz
    put64(b, eh + 40, interp.size() + 1);
  } else {
    put32(b, 28, static_cast<uint32_t>(eh));
    put16(b, 40, static_cast<uint16_t>(eh));
    put16(b, 42, static_cast<uint16_t>(ph));
    put16(b, 44, 1);
    put16(b, 46, 40);
    put32(b, eh, 3);
    put32(b, eh + 4, static_cast<uint32_t>(interpOff));
    put32(b, eh + 16, static_cast<uint32_t>(interp.size() + 1));
    put32(b, eh + 20, static_cast<uint32_t>(interp.size() + 1));
  }
  b.replace(interpOff, interp.size(), interp);
  return b;
}

inline SigningKey NewKey() {
  auto k = GenerateSigningKey();
  EXPECT_TRUE(k.has_value());
  return *k;
}

// A manifest for the image, signed with the key.
inline Manifest SignedManifest(const SigningKey& key, int64_t build, std::string os,
                               std::string arch, std::string_view image) {
  Manifest m;
  m.Build = build;
  m.OS = std::move(os);
  m.Arch = std::move(arch);
  m.Size = static_cast<int64_t>(image.size());
  m.SHA256 = Sha256Hex(image);
  auto sig = SignEd25519(key, SigningPayload(m));
  EXPECT_TRUE(sig.has_value());
  m.Signature = Base64Encode(*sig);
  return m;
}

// Re-signs a manifest whose fields a test changed on purpose.
inline Manifest Resign(const SigningKey& key, Manifest m) {
  auto sig = SignEd25519(key, SigningPayload(m));
  EXPECT_TRUE(sig.has_value());
  m.Signature = Base64Encode(*sig);
  return m;
}

inline std::string ManifestBytes(const Manifest& m) { return json::Encode(ManifestJSON(m)); }

// A fresh folder for one test, removed afterwards.
class TempDir {
 public:
  TempDir() { EXPECT_FALSE(dir_.path().empty()); }
  const std::filesystem::path& path() const { return dir_.path(); }
  std::filesystem::path operator/(const std::filesystem::path& name) const {
    return dir_.path() / name;
  }

 private:
  tolvo::testing::ScratchDir dir_;
};

inline void WriteFile(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << p;
}

inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace tolvo::update::testing
