/*
 * Protects the plaintext first and writes only the resulting record, so a failed protection leaves
 * the path untouched.
 */
#include "ledger/private_file.h"

#include "safeio/safeio.h"

namespace tolvo::ledger {

Status SavePrivate(const std::filesystem::path& path, std::string_view plaintext,
                   const WriteHooks& hooks) {
  auto record = safeio::Protect(plaintext);
  if (!record) return Fail(record.error());
  return atomicWriteBytes(path, *record, hooks);
}

}  // namespace tolvo::ledger
