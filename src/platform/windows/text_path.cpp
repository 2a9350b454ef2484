#include "platform/text_path.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>  // after windows.h, which it needs
// clang-format on

#include <vector>

namespace tolvo::platform {

namespace {

// The classic limit of a folder path (CreateDirectoryW leaves room for an
// 8.3 file name) is the shorter one; from here on the prefix is used.
constexpr size_t kPrefixFrom = MAX_PATH - 12;

bool isSep(wchar_t c) { return c == L'\\' || c == L'/'; }

bool hasDrive(std::wstring_view p) {
  return p.size() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) &&
         p[1] == L':' && isSep(p[2]);
}

bool isShare(std::wstring_view p) {
  return p.size() >= 3 && isSep(p[0]) && isSep(p[1]) && p[2] != L'?' && p[2] != L'.' &&
         !isSep(p[2]);
}

// fullPath resolves ".", ".." and "/" the way the system would for a short
// path; GetFullPathNameW itself has no length limit.
std::wstring fullPath(const std::wstring& p) {
  std::vector<wchar_t> buf(p.size() + 64);
  for (;;) {
    DWORD n = ::GetFullPathNameW(p.c_str(), static_cast<DWORD>(buf.size()), buf.data(), nullptr);
    if (n == 0) return p;
    if (n < buf.size()) return std::wstring(buf.data(), n);
    buf.resize(n + 1);
  }
}

}  // namespace

std::string NarrowFromWide(std::wstring_view text) {
  if (text.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                        nullptr, nullptr);
  return out;
}

Result<std::wstring> WideFromNarrow(std::string_view text) {
  if (text.empty()) return std::wstring();
  if (text.size() > 0x7fffffff) return Fail("text too long for windows");
  int n = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return Fail("text is not valid UTF-8");
  std::wstring out(static_cast<size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                        out.data(), n);
  return out;
}

std::filesystem::path PathFromUTF8(std::string_view text) {
  if (text.empty()) return {};
  // Without MB_ERR_INVALID_CHARS a stray byte becomes U+FFFD instead of
  // failing the whole conversion.
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) {
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  }
  return std::filesystem::path(std::move(wide));
}

std::string PathToUTF8(const std::filesystem::path& path) { return NarrowFromWide(path.native()); }

std::wstring Win32Path(const std::filesystem::path& path) {
  const std::wstring& p = path.native();
  if (p.size() < kPrefixFrom || p.starts_with(L"\\\\?\\")) return p;
  std::wstring full = fullPath(p);
  if (hasDrive(full)) return L"\\\\?\\" + full;
  if (isShare(full)) return L"\\\\?\\UNC\\" + full.substr(2);
  // A device path or one the system could not resolve: passed on, so the
  // system's own error tells the caller.
  return p;
}

std::vector<std::string> ProgramArguments(int, char**) {
  int n = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (wide == nullptr) return {};
  std::vector<std::string> out;
  for (int i = 1; i < n; ++i) out.push_back(NarrowFromWide(wide[i]));
  ::LocalFree(wide);
  return out;
}

std::optional<std::string> EnvironmentVariable(std::string_view name) {
  Result<std::wstring> wname = WideFromNarrow(name);
  if (!wname || wname->empty()) return std::nullopt;
  std::vector<wchar_t> buf(256);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    DWORD n = ::GetEnvironmentVariableW(wname->c_str(), buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) {
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (n < buf.size()) return NarrowFromWide(std::wstring_view(buf.data(), n));
    buf.resize(n);
  }
}

}  // namespace tolvo::platform
