#include "platform/user.h"

#include <windows.h>

#include "platform/text_path.h"

namespace tolvo::platform {
namespace {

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
  std::string name = EnvironmentVariable("USERNAME").value_or("");
  return name.empty() ? std::string(kDefaultUserName) : name;
}

Result<std::filesystem::path> UserDataFolder() {
  std::filesystem::path base = PathFromUTF8(EnvironmentVariable("LOCALAPPDATA").value_or(""));
  if (!isAbsolute(base.native())) return Fail(std::string(kDataFolderUnavailable));
  return base / L"Tolvo-v5" / L"Desktop";
}

}  // namespace tolvo::platform
