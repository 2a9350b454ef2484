// AES-256-GCM under a per-user key file: the POSIX stand-in for DPAPI.
#include "platform/user_protect.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "base/encoding.h"
#include "base/strings.h"
#include "platform/file.h"
#include "platform/posix/sys_error.h"

namespace tolvo::platform {
namespace {

constexpr unsigned char kVersion = 1;
constexpr size_t kKeySize = 32;
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
constexpr std::string_view kKeyFileName = "user.key";
constexpr std::string_view kInvalidData = "the data is invalid";
// EVP lengths are int; feed large inputs in pieces well below INT_MAX.
constexpr size_t kChunk = size_t{1} << 28;

// Key holds the key bytes and wipes them when it goes.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

Result<std::filesystem::path> keyFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home || !std::filesystem::path(home).is_absolute()) {
      return Fail("user configuration folder is unavailable");
    }
    base = std::filesystem::path(home) / ".config";
  }
  return base / "tolvo-v5";
}

// readKey opens an existing key file and checks that it is the user's own
// and closed to everyone else before trusting a byte of it. Returns false in
// `found` when there is no key file.
Status readKey(const std::filesystem::path& path, Key& key, bool& found) {
  found = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (errno == ENOENT) return OK();
    return Fail(posix::sysError("open", path, errno));
  }
  found = true;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return Fail(posix::sysError("stat", path, err));
  }
  if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    return Fail(Str("key file ", path.string(), " refused: not the user's own or open to others"));
  }
  size_t got = 0;
  while (got < kKeySize) {
    ssize_t n = ::read(fd, key.bytes.data() + got, kKeySize - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  char extra;
  bool longer = got == kKeySize && ::read(fd, &extra, 1) > 0;
  ::close(fd);
  if (got != kKeySize || longer || st.st_size != static_cast<off_t>(kKeySize)) {
    return Fail(Str("key file ", path.string(), " is damaged"));
  }
  return OK();
}

// createKey writes a fresh key beside the key file and links it into place,
// so no reader ever sees a partial key, and two first uses at once agree on
// one key (the loser of the link reads the winner's).
Status createKey(const std::filesystem::path& folder, const std::filesystem::path& path,
                 bool& created) {
  created = false;
  auto random = RandomBytes(kKeySize);
  if (!random) return Fail(random.error());
  auto suffix = NewRandomID();
  if (!suffix) return Fail(suffix.error());
  std::filesystem::path tmp = folder / Str(".tmp-", kKeyFileName, "-", *suffix);
  auto file = NewFile::CreateExclusive(tmp);
  if (!file) return Fail(file.error());
  Status st = file->WriteAll(*random);
  OPENSSL_cleanse(random->data(), random->size());
  if (st) st = file->Sync();
  Status closed = file->Close();
  if (st && !closed) st = closed;
  if (!st) {
    (void)RemoveFile(tmp);
    return st;
  }
  if (::link(tmp.c_str(), path.c_str()) == 0) {
    created = true;
  } else if (errno != EEXIST) {
    int err = errno;
    (void)RemoveFile(tmp);
    return Fail(posix::sysError("link", path, err));
  }
  (void)RemoveFile(tmp);
  // The key's name lives in the folder's entry list: without this flush a
  // power cut could keep records protected with a key that is gone.
  return SyncFolder(folder);
}

Status loadKey(Key& key, bool create) {
  auto folder = keyFolder();
  if (!folder) return Fail(folder.error());
  std::filesystem::path path = *folder / kKeyFileName;
  bool found = false;
  if (Status st = readKey(path, key, found); !st) return st;
  if (found) return OK();
  if (!create) return Fail(std::string(kInvalidData));
  if (Status st = MakeOwnerDirs(*folder); !st) return st;
  bool created = false;
  if (Status st = createKey(*folder, path, created); !st) return st;
  if (Status st = readKey(path, key, found); !st) return st;
  if (!found) return Fail(Str("key file ", path.string(), " vanished"));
  return OK();
}

struct CtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// addAAD authenticates the version byte and the caller's context.
bool addAAD(EVP_CIPHER_CTX* ctx, bool encrypt, std::string_view context) {
  int len = 0;
  auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  if (update(ctx, nullptr, &len, &kVersion, 1) != 1) return false;
  for (size_t off = 0; off < context.size(); off += kChunk) {
    std::string_view piece = context.substr(off, kChunk);
    if (update(ctx, nullptr, &len, bytes(piece), static_cast<int>(piece.size())) != 1) return false;
  }
  return true;
}

// crypt runs the cipher over `in` in pieces, writing to `out`.
bool crypt(EVP_CIPHER_CTX* ctx, bool encrypt, std::string_view in, unsigned char* out,
           size_t& written) {
  auto update = encrypt ? EVP_EncryptUpdate : EVP_DecryptUpdate;
  written = 0;
  for (size_t off = 0; off < in.size(); off += kChunk) {
    std::string_view piece = in.substr(off, kChunk);
    int len = 0;
    if (update(ctx, out + written, &len, bytes(piece), static_cast<int>(piece.size())) != 1) {
      return false;
    }
    written += static_cast<size_t>(len);
  }
  return true;
}

}  // namespace

Result<std::string> ProtectForUser(std::string_view plaintext, std::string_view context) {
  Key key;
  if (Status st = loadKey(key, true); !st) return Fail(st.error());
  auto nonce = RandomBytes(kNonceSize);
  if (!nonce) return Fail(nonce.error());

  // Not cleared first: version, nonce, ciphertext and tag fill every byte.
  std::string blob;
  ResizeForOverwrite(blob, 1 + kNonceSize + plaintext.size() + kTagSize);
  auto* out = reinterpret_cast<unsigned char*>(blob.data());
  out[0] = kVersion;
  std::copy(nonce->begin(), nonce->end(), blob.begin() + 1);

  Ctx ctx(EVP_CIPHER_CTX_new());
  const Error failed("encryption failed");
  if (!ctx) return Fail(failed);
  if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), bytes(*nonce)) != 1 ||
      !addAAD(ctx.get(), true, context)) {
    return Fail(failed);
  }
  size_t written = 0;
  if (!crypt(ctx.get(), true, plaintext, out + 1 + kNonceSize, written)) return Fail(failed);
  int len = 0;
  if (EVP_EncryptFinal_ex(ctx.get(), out + 1 + kNonceSize + written, &len) != 1) {
    return Fail(failed);
  }
  written += static_cast<size_t>(len);
  if (written != plaintext.size()) return Fail(failed);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                          out + 1 + kNonceSize + written) != 1) {
    return Fail(failed);
  }
  return blob;
}

Result<std::string> UnprotectForUser(std::string_view blob, std::string_view context) {
  const Error invalid{std::string(kInvalidData)};
  if (blob.size() < 1 + kNonceSize + kTagSize || static_cast<unsigned char>(blob[0]) != kVersion) {
    return Fail(invalid);
  }
  Key key;
  if (Status st = loadKey(key, false); !st) return Fail(st.error());
  std::string_view nonce = blob.substr(1, kNonceSize);
  std::string_view sealed = blob.substr(1 + kNonceSize, blob.size() - 1 - kNonceSize - kTagSize);
  std::string tag(blob.substr(blob.size() - kTagSize));

  std::string plain;
  plain.reserve(sealed.size() + kPlaintextSlack);
  ResizeForOverwrite(plain, sealed.size());  // the decryption writes every byte
  Ctx ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return Fail(invalid);
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), bytes(nonce)) != 1 ||
      !addAAD(ctx.get(), false, context)) {
    return Fail(invalid);
  }
  size_t written = 0;
  auto* out = reinterpret_cast<unsigned char*>(plain.data());
  if (!crypt(ctx.get(), false, sealed, out, written)) return Fail(invalid);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, tag.data()) != 1) {
    return Fail(invalid);
  }
  int len = 0;
  // The tag check happens here: nothing is returned from a blob that fails it.
  if (EVP_DecryptFinal_ex(ctx.get(), out + written, &len) != 1) {
    OPENSSL_cleanse(plain.data(), plain.size());
    return Fail(invalid);
  }
  return plain;
}

}  // namespace tolvo::platform
