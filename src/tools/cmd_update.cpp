// tolvoctl update: the publisher's side of signed updates (a key pair, a
// signed manifest for an image) and the same check the program runs.
#include "base/encoding.h"
#include "base/quote.h"
#include "base/strings.h"
#include "platform/file.h"
#include "tools/cli.h"
#include "tools/commands.h"
#include "update/ed25519.h"
#include "update/fetch.h"
#include "update/image_format.h"
#include "update/manifest.h"
#include "update/target.h"
#include "update/verify.h"

namespace tolvo::tools {
namespace {

// The first form leaves out the program name because the help in main.cpp prints "usage: tolvoctl
// " right before it; the later forms carry the name themselves.
constexpr std::string_view kUsage =
    "update keygen KEYFILE\n"
    "       tolvoctl update sign --key KEYFILE --build N [--arch A] [--os O] IMAGE\n"
    "       tolvoctl update verify MANIFEST IMAGE --key BASE64 [--build N] [--arch A] [--os O]";

// A private key is far smaller; the bound keeps a wrong path from being slurped.
constexpr int64_t kMaxKeyFileSize = 64 * 1024;

// An absent flag gives the fallback, and text that ParseInt64 rejects gives nullopt, which both
// callers turn into a usage error. The range is not checked here: "--build 0" parses, and sign
// refuses it later as a failure.
std::optional<int64_t> buildFlag(const Flags& flags, int64_t fallback) {
  auto text = flags.get("build");
  if (!text) return fallback;
  int64_t v = 0;
  if (!ParseInt64(*text, v)) return std::nullopt;
  return v;
}

int keygen(std::span<const std::string> args) {
  if (args.size() != 1) return Usage(kUsage);
  auto key = update::GenerateSigningKey();
  if (!key) return FailWith(key.error());
  // Created exclusively and owner-only: an existing key is never overwritten.
  auto file = platform::NewFile::CreateExclusive(PathArg(args[0]));
  if (!file) return FailWith(file.error());
  // st keeps the first error. Sync is skipped after a failed write, but Close runs either way, and
  // its error counts only when the earlier steps succeeded.
  Status st = file->WriteAll(key->privatePEM);
  if (st) st = file->Sync();
  if (Status closed = file->Close(); st && !closed) st = closed;
  // A failed key file is removed so that no partial key stays behind to block a retry, since
  // creation is exclusive. The result of the removal is ignored in favour of the original error.
  if (!st) {
    (void)platform::RemoveFile(PathArg(args[0]));
    return FailWith(st.error());
  }
  json::Value out = json::Value::Object();
  // Only the public half is printed, in the base64 form that verify takes as --key.
  out.set("publicKey", Base64Encode(key->publicKey));
  return PrintJSON(out);
}

int sign(std::span<const std::string> args) {
  auto flags = ParseFlags(args, {"key", "build", "arch", "os"});
  if (!flags || flags->positional.size() != 1 || !flags->get("key") || !flags->get("build")) {
    return Usage(kUsage);
  }
  // The fallback 0 is never used, because a missing --build has already ended in the usage text.
  auto build = buildFlag(*flags, 0);
  if (!build) return Usage(kUsage);
  const std::string arch = flags->get("arch").value_or(std::string(update::kExpectedArch));
  const std::string os = flags->get("os").value_or(std::string(update::kTargetOS));

  auto pem = update::ReadRegularLimited(PathArg(*flags->get("key")), kMaxKeyFileSize);
  if (!pem) return FailWith(pem.error());
  auto key = update::LoadSigningKey(*pem);
  if (!key) return FailWith(key.error());
  auto image = update::ReadRegularLimited(PathArg(flags->positional[0]), update::kMaxImageSize);
  if (!image) return FailWith(image.error());

  // Refuse to sign what no program would accept: a signature is a promise.
  if (*build < 1) return FailWith("build must be a positive integer");
  if (os != update::kOSWindows && os != update::kOSLinux) {
    return FailWith(Str("unsupported OS ", Quote(os)));
  }
  if (!update::expectedMachine(arch))
    return FailWith(Str("unsupported architecture ", Quote(arch)));
  // The image must match the claimed OS and architecture before any signature is made.
  if (Status st = update::checkImage(*image, os, arch); !st) return FailWith(st.error());

  update::Manifest m;
  m.Build = *build;
  m.OS = os;
  m.Arch = arch;
  m.Size = static_cast<int64_t>(image->size());
  m.SHA256 = Sha256Hex(*image);
  // The payload is derived from m, so the fields above must be filled in first. Changing one of
  // them afterwards would leave a signature made over other values.
  auto sig = update::SignEd25519(*key, update::SigningPayload(m));
  if (!sig) return FailWith(sig.error());
  m.Signature = Base64Encode(*sig);
  return PrintJSON(update::ManifestJSON(m));
}

// Here --key is the base64 public key itself, while sign takes the path of a key file. The
// manifest comes first, then the image.
int verify(std::span<const std::string> args) {
  auto flags = ParseFlags(args, {"key", "build", "arch", "os"});
  if (!flags || flags->positional.size() != 2 || !flags->get("key")) return Usage(kUsage);
  // In verify, --build is the build to treat as running, by default this program's own; in sign it
  // is the build being released.
  auto running = buildFlag(*flags, update::kRunningBuild);
  if (!running) return Usage(kUsage);
  const std::string arch = flags->get("arch").value_or(std::string(update::kExpectedArch));
  const std::string os = flags->get("os").value_or(std::string(update::kTargetOS));
  auto key = Base64Decode(*flags->get("key"));
  if (!key) return FailWith("invalid trusted public key");
  auto manifest =
      update::ReadRegularLimited(PathArg(flags->positional[0]), update::kMaxManifestSize);
  if (!manifest) return FailWith(manifest.error());
  auto image = update::ReadRegularLimited(PathArg(flags->positional[1]), update::kMaxImageSize);
  if (!image) return FailWith(image.error());
  auto m = update::Verify(*manifest, *image, *key, *running, arch, os);
  if (!m) return FailWith(m.error());
  return PrintJSON(update::ManifestJSON(*m));
}

}  // namespace

std::string_view UpdateForms() { return kUsage; }

// The subcommand name is cut off, so each handler sees only its own arguments. A missing or
// unknown name is a usage error.
int CmdUpdate(std::span<const std::string> args) {
  if (args.empty()) return Usage(kUsage);
  if (args[0] == "keygen") return keygen(args.subspan(1));
  if (args[0] == "sign") return sign(args.subspan(1));
  if (args[0] == "verify") return verify(args.subspan(1));
  return Usage(kUsage);
}

}  // namespace tolvo::tools
