// Saving protected records.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"
#include "ledger/atomic.h"

namespace tolvo::ledger {

// SavePrivate protects the plaintext for the current user (safeio::Protect)
// and writes the record with atomicWriteBytes. Read it back with safeio::Read.
Status SavePrivate(const std::filesystem::path& path, std::string_view plaintext,
                   const WriteHooks& hooks = {});

}  // namespace tolvo::ledger
