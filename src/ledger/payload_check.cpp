/*
 * Writes the four values as a JSON array into text_, hashes that text and compares the digest with
 * the given hex. Each call overwrites text_ and ctx_, so one object must not serve two threads at
 * once.
 */
#include "ledger/payload_check.h"

#include <openssl/evp.h>

#include "base/encoding.h"
#include "ledger/json_text.h"

namespace tolvo::ledger {

PayloadCheck::PayloadCheck()
    : md_(EVP_MD_fetch(nullptr, "SHA256", nullptr)), ctx_(EVP_MD_CTX_new()) {}

PayloadCheck::~PayloadCheck() {
  EVP_MD_CTX_free(ctx_);
  EVP_MD_free(md_);
}

bool PayloadCheck::Matches(std::string_view hash, std::string_view eventKey,
                           std::string_view reading, std::string_view reason,
                           std::string_view reviewNote) {
  const Digest d = [&] {
    text_.clear();
    text_ += '[';
    AppendJSONText(text_, eventKey);
    text_ += ',';
    AppendJSONText(text_, reading);
    text_ += ',';
    AppendJSONText(text_, reason);
    text_ += ',';
    AppendJSONText(text_, reviewNote);
    text_ += ']';
    Digest out{};
    unsigned int n = 0;
    // Without a context (out of memory) the one-shot hash still answers.
    if (md_ == nullptr || ctx_ == nullptr || EVP_DigestInit_ex2(ctx_, md_, nullptr) != 1 ||
        EVP_DigestUpdate(ctx_, text_.data(), text_.size()) != 1 ||
        EVP_DigestFinal_ex(ctx_, out.data(), &n) != 1 || n != out.size()) {
      return Sha256(text_);
    }
    return out;
  }();
  // SHA-256 gives 32 bytes, so only a 64-character hash passes; this also keeps the indexing below
  // in bounds.
  if (hash.size() != 2 * d.size()) return false;
  static constexpr char kHex[] = "0123456789abcdef";
  for (size_t i = 0; i < d.size(); ++i) {
    // High nibble first, lowercase only: byte 0x3f matches "3f" but not "3F".
    if (hash[2 * i] != kHex[d[i] >> 4] || hash[2 * i + 1] != kHex[d[i] & 0xF]) return false;
  }
  return true;
}

}  // namespace tolvo::ledger
