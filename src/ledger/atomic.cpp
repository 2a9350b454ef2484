/*
 * Writes a file by filling a randomly named temporary in the same folder and moving it over the
 * target. Bytes take that path directly: folder, temporary, write, sync, close, hook, move, with
 * one shared cleanup for failures. JSON values are first searched for numbers that cannot be
 * written, then encoded and handed to SavePrivate. The order of sync, close and move matters,
 * because the new name must not appear before its content is on disk.
 */
#include "ledger/atomic.h"

#include <cmath>
#include <cstring>

#include "base/encoding.h"
#include "base/strings.h"
#include "ledger/private_file.h"
#include "platform/file.h"
#include "platform/text_path.h"

namespace tolvo::ledger {
namespace {

// A few tries are plenty: a clash of 64 random bits means another writer
// chose the same name, never that this one should reuse it.
constexpr int kTempAttempts = 8;

// Eight random bytes read as one unsigned integer and printed in decimal, so the length of the
// suffix varies.
Result<std::string> randomDigits() {
  auto bytes = RandomBytes(sizeof(uint64_t));
  if (!bytes) return Fail(bytes.error());
  uint64_t n = 0;
  std::memcpy(&n, bytes->data(), sizeof n);
  return Str(static_cast<unsigned long long>(n));
}

Result<platform::NewFile> createTemporary(const std::filesystem::path& folder,
                                          const std::string& name) {
  Error last("temporary file not created");
  for (int i = 0; i < kTempAttempts; ++i) {
    auto digits = randomDigits();
    if (!digits) return Fail(digits.error());
    auto file = platform::NewFile::CreateExclusive(
        folder / platform::PathFromUTF8(Str(".tmp-", name, "-", *digits)));
    if (file) return file;
    // Only a name that is already taken is worth another try; a full disk or a denied folder would
    // fail the same way again.
    if (!Is(file.error(), platform::kExist)) return Fail(file.error());
    last = file.error();
  }
  return Fail(last);
}

// unsupported finds a number the JSON form cannot carry.
const json::Value* unsupported(const json::Value& v) {
  switch (v.kind()) {
    case json::Value::Kind::Float:
      return std::isfinite(v.number()) ? nullptr : &v;
    case json::Value::Kind::Array:
      for (const auto& item : v.items()) {
        if (const json::Value* bad = unsupported(item)) return bad;
      }
      return nullptr;
    case json::Value::Kind::Object:
      for (const auto& [key, member] : v.members()) {
        if (const json::Value* bad = unsupported(member)) return bad;
      }
      return nullptr;
    default:
      return nullptr;
  }
}

}  // namespace

Status replaceDurably(const std::filesystem::path& temporary, const std::filesystem::path& target) {
  return platform::ReplaceDurably(temporary, target);
}

Status atomicWriteBytes(const std::filesystem::path& path, std::string_view bytes,
                        const WriteHooks& hooks) {
  std::filesystem::path folder = path.parent_path();
  // A bare file name has no parent; the temporary file then goes into the current directory, as
  // the target does.
  if (!folder.empty()) {
    if (Status st = platform::MakeOwnerDirs(folder); !st) return st;
  }
  auto file = createTemporary(folder, platform::PathToUTF8(path.filename()));
  if (!file) return Fail(file.error());
  const std::filesystem::path temporary = file->path();
  // Closes the file if it is still open, then deletes it. Errors of the cleanup are ignored so
  // that the caller gets the first cause.
  auto discard = [&](Error err) -> Status {
    if (file->isOpen()) (void)file->Close();
    (void)platform::RemoveFile(temporary);
    return Fail(std::move(err));
  };
  if (Status st = file->WriteAll(bytes); !st) return discard(st.error());
  if (Status st = file->Sync(); !st) return discard(st.error());
  if (Status st = file->Close(); !st) return discard(st.error());
  if (hooks.beforeReplace) {
    if (Status st = hooks.beforeReplace(temporary); !st) return discard(st.error());
  }
  if (Status st = replaceDurably(temporary, path); !st) {
    // Moved but not flushed: the temporary file is the target now.
    if (platform::IsReplacedNotFlushed(st.error())) return st;
    return discard(st.error());
  }
  return OK();
}

Status atomicWriteJSON(const std::filesystem::path& path, const json::Value& value,
                       const WriteHooks& hooks) {
  if (const json::Value* bad = unsupported(value)) {
    // Safe to read as a number, since unsupported returns nothing but Float values.
    double d = bad->number();
    Error cause(Str("json: unsupported value: ", std::isnan(d) ? "NaN" : d > 0 ? "+Inf" : "-Inf"));
    return Fail(Error(Str("marshal ", path.filename().string(), ": ", cause.message()), cause));
  }
  return SavePrivate(path, json::EncodeIndent(value), hooks);
}

}  // namespace tolvo::ledger
