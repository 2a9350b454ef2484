// Checking many payload hashes at once (internal).
//
// Loading a store checks the payload hash of every entry. PayloadCheck gives
// the answer of comparing with ComputePayloadHash (event_key.h), but writes
// each hashed text into one reused buffer and compares the digest without
// making its hex text, with one hashing context for all of them (setting one
// up costs more than hashing a payload).
#pragma once

#include <openssl/types.h>

#include <string>
#include <string_view>

namespace tolvo::ledger {

class PayloadCheck {
 public:
  PayloadCheck();
  ~PayloadCheck();
  PayloadCheck(const PayloadCheck&) = delete;
  PayloadCheck& operator=(const PayloadCheck&) = delete;

  // Matches: hash == ComputePayloadHash(eventKey, reading, reason, reviewNote).
  bool Matches(std::string_view hash, std::string_view eventKey, std::string_view reading,
               std::string_view reason, std::string_view reviewNote);

 private:
  std::string text_;
  EVP_MD* md_ = nullptr;
  EVP_MD_CTX* ctx_ = nullptr;
};

}  // namespace tolvo::ledger
