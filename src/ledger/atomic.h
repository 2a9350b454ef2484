// Atomic, durable replacement of whole files.
//
// A new version is written beside the target, flushed to disk and moved over
// the target in one step: a reader sees the old or the new content, never a
// mixture. The target itself is never opened for writing.
//
// The file format: docs/formats.md, "Temporary files".
#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace tolvo::ledger {

// WriteHooks lets a test stop a write at a chosen point. beforeReplace runs
// after the temporary file is flushed and closed, just before the move; an
// error it returns fails the write like a failed move would.
struct WriteHooks {
  std::function<Status(const std::filesystem::path& temporary)> beforeReplace;
};

// atomicWriteBytes writes bytes unprotected: folder (and parents) created
// owner-only, temporary ".tmp-<name>-<digits>" created exclusively 0600,
// written, flushed, closed, then moved over the target. On any failure the
// temporary file is deleted and the target keeps its old content, except
// for a move whose folder flush failed (an error of kind
// platform::kReplacedNotFlushed): the target then holds the new bytes.
Status atomicWriteBytes(const std::filesystem::path& path, std::string_view bytes,
                        const WriteHooks& hooks = {});

// atomicWriteJSON: EncodeIndent of the value (two spaces, final line feed),
// then SavePrivate. A value that cannot be encoded fails with
// "marshal <file name>: <cause>".
Status atomicWriteJSON(const std::filesystem::path& path, const json::Value& value,
                       const WriteHooks& hooks = {});

// replaceDurably moves the temporary file over the target, on disk before it
// returns (or an error of kind platform::kReplacedNotFlushed once moved).
Status replaceDurably(const std::filesystem::path& temporary, const std::filesystem::path& target);

}  // namespace tolvo::ledger
