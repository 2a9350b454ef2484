/*
 * Decides whether an update package is acceptable, stopping at the first check that fails and
 * returning the manifest only when all pass. The signature is checked before the manifest's fields
 * are compared with the running build and target. It covers the image only indirectly, through the
 * signed size and SHA-256, so the image bytes are matched against those before checkImage reads
 * their format.
 */
#include "update/verify.h"

#include "base/encoding.h"
#include "base/quote.h"
#include "base/strings.h"
#include "update/ed25519.h"
#include "update/image_format.h"

namespace tolvo::update {

namespace {

// The digest is later compared as text, so only one spelling is accepted: 64 digits, with letters
// in lower case.
bool validDigestText(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace

Status checkImage(std::string_view image, std::string_view os, std::string_view arch) {
  if (os == kOSWindows) {
    auto pe = ParsePE(image);
    if (!pe) return Fail("binary is not a Windows PE file");
    if (pe->Machine != expectedMachine(arch))
      return Fail("PE architecture does not match manifest");
    return OK();
  }
  if (os == kOSLinux) {
    auto elf = ParseELF(image);
    if (!elf) return Fail("binary is not a Linux ELF file");
    if (elf->Machine != expectedELFMachine(arch)) {
      return Fail("ELF architecture does not match manifest");
    }
    return OK();
  }
  return Fail(Str("unsupported OS ", Quote(os)));
}

Result<Manifest> Verify(std::string_view manifestBytes, std::string_view image,
                        std::string_view publicKey, int64_t runningBuild,
                        std::string_view expectedArch, std::string_view expectedOS) {
  auto parsed = ParseManifest(manifestBytes);
  if (!parsed) return Fail(parsed.error());
  const Manifest& m = *parsed;
  if (publicKey.size() != kPublicKeySize) return Fail("invalid trusted public key");
  auto sig = Base64Decode(m.Signature);
  if (!sig || sig->size() != kSignatureSize) return Fail("invalid signature encoding");
  // The payload is rebuilt from the parsed fields, so key order and white space in the JSON do not
  // affect the signature.
  if (!VerifyEd25519(publicKey, SigningPayload(m), *sig)) {
    return Fail("signature verification failed");
  }
  // The second test holds even if a caller passes some other system as expectedOS.
  if (m.OS != expectedOS || (m.OS != kOSWindows && m.OS != kOSLinux)) {
    return Fail(Str("unsupported OS ", Quote(m.OS)));
  }
  if (!expectedMachine(m.Arch)) return Fail(Str("unsupported architecture ", Quote(m.Arch)));
  if (m.Arch != expectedArch) {
    return Fail(
        Str("manifest architecture ", Quote(m.Arch), " does not match ", Quote(expectedArch)));
  }
  if (m.Build < 1) return Fail("build must be a positive integer");
  // An equal build is refused too: with 50001 running, 50002 is the lowest accepted.
  if (m.Build <= runningBuild) {
    return Fail(Str("build ", static_cast<long long>(m.Build), " is not newer than current build ",
                    static_cast<long long>(runningBuild)));
  }
  // With a minimum of 1, an empty image can never match.
  if (m.Size < 1 || m.Size > kMaxImageSize) return Fail("manifest size is out of range");
  if (static_cast<int64_t>(image.size()) != m.Size) {
    return Fail("binary size does not match manifest");
  }
  if (!validDigestText(m.SHA256)) return Fail("invalid sha256 field");
  if (Sha256Hex(image) != m.SHA256) return Fail("binary hash does not match manifest");
  if (auto st = checkImage(image, m.OS, m.Arch); !st) return Fail(st.error());
  return m;
}

}  // namespace tolvo::update
