// Plain Ed25519 (no pre-hashing, no context) through OpenSSL: the verify that
// every package passes, and the publisher's key generation and signing.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tolvo::update {

inline constexpr size_t kPublicKeySize = 32;
inline constexpr size_t kSignatureSize = 64;

// VerifyEd25519 reports whether `signature` (64 bytes) is a valid signature of
// `message` under the 32-byte `publicKey`. Malformed inputs verify as false.
bool VerifyEd25519(std::string_view publicKey, std::string_view message,
                   std::string_view signature);

struct SigningKey {
  std::string privatePEM;  // PKCS#8 PEM, the form the openssl tool reads
  std::string publicKey;   // 32 raw bytes
};

// GenerateSigningKey makes a new key pair from the secure random source.
Result<SigningKey> GenerateSigningKey();
// LoadSigningKey reads a PKCS#8 PEM Ed25519 private key.
Result<SigningKey> LoadSigningKey(std::string_view privatePEM);
// SignEd25519 returns the 64-byte signature of `message`.
Result<std::string> SignEd25519(const SigningKey& key, std::string_view message);

}  // namespace tolvo::update
