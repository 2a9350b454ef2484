#include "platform/user.h"

#include <windows.h>

#include <vector>

#include "platform/windows/win_error.h"

namespace tolvo::platform {
namespace {

// env reads the process environment in UTF-16, so names and folders outside
// the ANSI code page arrive intact.
std::wstring env(const wchar_t* name) {
  std::vector<wchar_t> buf(256);
  for (;;) {
    DWORD n = ::GetEnvironmentVariableW(name, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return std::wstring(buf.data(), n);
    buf.resize(n);
  }
}

// isAbsolute: a drive with its root (C:\Users) or a UNC path (\\server\share).
// "C:Users" and "\Users" depend on the current drive or folder.
bool isAbsolute(std::wstring_view p) {
  auto sep = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (p.size() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) &&
      p[1] == L':' && sep(p[2])) {
    return true;
  }
  return p.size() >= 3 && sep(p[0]) && sep(p[1]) && !sep(p[2]);
}

}  // namespace

std::string UserName() {
  std::string name = windows::narrow(env(L"USERNAME"));
  return name.empty() ? std::string(kDefaultUserName) : name;
}

Result<std::filesystem::path> UserDataFolder() {
  std::wstring base = env(L"LOCALAPPDATA");
  if (!isAbsolute(base)) return Fail(std::string(kDataFolderUnavailable));
  return std::filesystem::path(base) / L"Tolvo-v5" / L"Desktop";
}

}  // namespace tolvo::platform
