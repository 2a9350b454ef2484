// DPAPI in user scope. The blob is exactly what CryptProtectData returns,
// with no description and no extra entropy, so a record written here can be
// read by any other Windows installation of the program for the same user,
// and the other way round. The `context` the POSIX build authenticates is
// therefore not mixed in: the record's marker sits outside the blob.
#include "platform/user_protect.h"

#include <windows.h>

#include <limits>

#include "platform/windows/win_error.h"

namespace tolvo::platform {
namespace {

// CRYPTPROTECT_UI_FORBIDDEN: never show a prompt.
constexpr DWORD kFlags = 1;

// crypt runs one direction of DPAPI and copies the result into memory of our
// own before giving Windows its buffer back.
Result<std::string> crypt(bool protect, std::string_view in) {
  if (in.size() > std::numeric_limits<DWORD>::max()) return Fail("the data is invalid");
  DATA_BLOB input;
  input.cbData = static_cast<DWORD>(in.size());
  input.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(in.data()));
  DATA_BLOB output{};
  BOOL ok = protect
                ? ::CryptProtectData(&input, nullptr, nullptr, nullptr, nullptr, kFlags, &output)
                : ::CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, kFlags, &output);
  if (!ok) return Fail(windows::errorText(::GetLastError()));
  std::string out;
  out.reserve(static_cast<size_t>(output.cbData) + kPlaintextSlack);
  out.assign(reinterpret_cast<const char*>(output.pbData), output.cbData);
  if (!protect) ::SecureZeroMemory(output.pbData, output.cbData);
  ::LocalFree(output.pbData);
  return out;
}

}  // namespace

Result<std::string> ProtectForUser(std::string_view plaintext, std::string_view /*context*/) {
  return crypt(true, plaintext);
}

Result<std::string> UnprotectForUser(std::string_view blob, std::string_view /*context*/) {
  return crypt(false, blob);
}

}  // namespace tolvo::platform
