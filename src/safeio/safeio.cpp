#include "safeio/safeio.h"

#include "platform/file.h"
#include "platform/user_protect.h"

namespace tolvo::safeio {
namespace {

constexpr std::string_view kInvalidRecord = "invalid local record";

bool sizeOK(std::string_view bytes) { return !bytes.empty() && bytes.size() <= kMaxPayload; }

}  // namespace

Result<std::string> Protect(std::string_view plaintext) {
  if (!sizeOK(plaintext)) return Fail(std::string(kInvalidRecord));
  auto blob = platform::ProtectForUser(plaintext, kMarker);
  if (!blob) return Fail(blob.error());
  std::string record;
  record.reserve(kMarker.size() + blob->size());
  record += kMarker;
  record += *blob;
  return record;
}

Result<std::string> Unprotect(std::string_view record) {
  if (record.size() < kMarker.size() || record.substr(0, kMarker.size()) != kMarker) {
    return Fail("protected record missing or unreadable");
  }
  std::string_view blob = record.substr(kMarker.size());
  if (!sizeOK(blob)) return Fail(std::string(kInvalidRecord));
  return platform::UnprotectForUser(blob, kMarker);
}

Result<std::string> Read(const std::filesystem::path& path) {
  auto bytes = platform::ReadFile(path);
  if (!bytes) return Fail(bytes.error());
  return Unprotect(*bytes);
}

}  // namespace tolvo::safeio
