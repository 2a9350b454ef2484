/*
 * Wraps plaintext in a record made of a fixed marker followed by a blob protected for the current
 * user, and unwraps it from memory or from a file. The marker is checked before anything is
 * unprotected, and it's also passed to the platform calls, so both directions must use the same
 * one. The public functions run the work inside NoThrow.
 */
#include "safeio/safeio.h"

#include "base/no_throw.h"
#include "platform/bounded_read.h"
#include "platform/plain_file.h"
#include "platform/user_protect.h"

namespace tolvo::safeio {
namespace {

constexpr std::string_view kInvalidRecord = "invalid local record";
constexpr std::string_view kUnreadable = "protected record missing or unreadable";

// Empty input is refused as well as oversized input. protect applies this to the plaintext,
// unprotect to the blob without its marker.
bool sizeOK(std::string_view bytes) { return !bytes.empty() && bytes.size() <= kMaxPayload; }

Result<std::string> protect(std::string_view plaintext) {
  if (!sizeOK(plaintext)) return Fail(std::string(kInvalidRecord));
  auto blob = platform::ProtectForUser(plaintext, kMarker);
  if (!blob) return Fail(blob.error());
  std::string record;
  record.reserve(kMarker.size() + blob->size());
  record += kMarker;
  record += *blob;
  return record;
}

Result<std::string> unprotect(std::string_view record) {
  if (record.size() < kMarker.size() || record.substr(0, kMarker.size()) != kMarker) {
    return Fail(std::string(kUnreadable));
  }
  std::string_view blob = record.substr(kMarker.size());
  if (!sizeOK(blob)) return Fail(std::string(kInvalidRecord));
  return platform::UnprotectForUser(blob, kMarker);
}

// read checks the marker before it reads the rest, and the rest against the
// record limit from the file's size, so a huge file costs neither its size in
// memory nor a read of it.
Result<std::string> read(const std::filesystem::path& path) {
  auto file = platform::InputFile::Open(path);
  if (!file) return Fail(file.error());
  char head[kMarker.size()];
  size_t have = 0;
  // One read may return fewer bytes than asked, so the loop goes on until the marker is complete
  // or the file ends. A shorter file then fails the comparison below.
  while (have < sizeof head) {
    auto n = file->Read(head + have, sizeof head - have);
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    have += *n;
  }
  if (std::string_view(head, have) != kMarker) return Fail(std::string(kUnreadable));
  // Reading continues just after the marker, so the limit counts the blob alone, as in unprotect.
  auto rest = platform::ReadBounded(*file, kMaxPayload);
  if (!rest) return Fail(rest.error());
  if (rest->OverLimit || rest->Bytes.empty()) return Fail(std::string(kInvalidRecord));
  return platform::UnprotectForUser(rest->Bytes, kMarker);
}

}  // namespace

Result<std::string> Protect(std::string_view plaintext) {
  return NoThrow("protected record", [&] { return protect(plaintext); });
}

Result<std::string> Unprotect(std::string_view record) {
  return NoThrow("protected record", [&] { return unprotect(record); });
}

Result<std::string> Read(const std::filesystem::path& path) {
  return NoThrow("protected record", [&] { return read(path); });
}

}  // namespace tolvo::safeio
