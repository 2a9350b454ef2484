/*
 * Wraps OpenSSL's EVP interface so that Ed25519 keys and signatures pass in and out as plain
 * strings. Generating and loading a key both end in fromPKey, which pairs the PEM text with the
 * raw public key taken from the same key object. Signing parses that PEM afresh on each call, so
 * no OpenSSL object outlives a call. Verification needs only the raw public key and turns every
 * failure into false.
 */
#include "update/ed25519.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

namespace tolvo::update {

namespace {

struct PKeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct MDCtxFree {
  void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
};
struct BIOFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct PKeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyFree>;

const unsigned char* bytes(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

Result<std::string> rawPublicKey(EVP_PKEY* key) {
  std::string pub(kPublicKeySize, '\0');
  size_t len = pub.size();
  // The length goes in as the buffer's capacity and comes back as the bytes written.
  if (EVP_PKEY_get_raw_public_key(key, reinterpret_cast<unsigned char*>(pub.data()), &len) != 1 ||
      len != kPublicKeySize) {
    return Fail("cannot read ed25519 public key");
  }
  return pub;
}

Result<SigningKey> fromPKey(EVP_PKEY* key) {
  std::unique_ptr<BIO, BIOFree> out(BIO_new(BIO_s_mem()));
  // The null cipher leaves the PEM unencrypted, so the readers below need no password.
  if (!out ||
      PEM_write_bio_PrivateKey(out.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1) {
    return Fail("cannot encode ed25519 private key");
  }
  char* data = nullptr;
  long n = BIO_get_mem_data(out.get(), &data);
  auto pub = rawPublicKey(key);
  if (!pub) return Fail(pub.error());
  // The memory BIO owns the buffer behind data, so the string must copy it before out is destroyed
  // on return.
  return SigningKey{std::string(data, static_cast<size_t>(n)), std::move(*pub)};
}

}  // namespace

bool VerifyEd25519(std::string_view publicKey, std::string_view message,
                   std::string_view signature) {
  if (publicKey.size() != kPublicKeySize || signature.size() != kSignatureSize) return false;
  PKey key(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, bytes(publicKey), publicKey.size()));
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, MDCtxFree> ctx(EVP_MD_CTX_new());
  // The digest stays null because Ed25519 does its own hashing; OpenSSL offers only the one-shot
  // call for it.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) {
    return false;
  }
  // A mismatch gives 0 and other failures may give a negative value, so only a comparison with 1
  // keeps both false.
  return EVP_DigestVerify(ctx.get(), bytes(signature), signature.size(), bytes(message),
                          message.size()) == 1;
}

Result<SigningKey> GenerateSigningKey() {
  std::unique_ptr<EVP_PKEY_CTX, PKeyCtxFree> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* raw = nullptr;
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
    return Fail("cannot generate ed25519 key");
  }
  // Keygen hands over ownership of raw, so it is wrapped before anything else can return.
  PKey key(raw);
  return fromPKey(key.get());
}

Result<SigningKey> LoadSigningKey(std::string_view privatePEM) {
  std::unique_ptr<BIO, BIOFree> in(
      BIO_new_mem_buf(privatePEM.data(), static_cast<int>(privatePEM.size())));
  PKey key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
  // The PEM reader accepts other key types such as RSA, hence the explicit type check.
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) {
    return Fail("invalid ed25519 private key");
  }
  return fromPKey(key.get());
}

Result<std::string> SignEd25519(const SigningKey& signingKey, std::string_view message) {
  std::unique_ptr<BIO, BIOFree> in(BIO_new_mem_buf(signingKey.privatePEM.data(),
                                                   static_cast<int>(signingKey.privatePEM.size())));
  PKey key(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) return Fail("invalid ed25519 private key");
  std::unique_ptr<EVP_MD_CTX, MDCtxFree> ctx(EVP_MD_CTX_new());
  std::string sig(kSignatureSize, '\0');
  size_t len = sig.size();
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
      EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &len, bytes(message),
                     message.size()) != 1 ||
      len != kSignatureSize) {
    return Fail("cannot sign with ed25519 key");
  }
  return sig;
}

}  // namespace tolvo::update
