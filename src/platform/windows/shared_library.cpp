#include "platform/shared_library.h"

#include <windows.h>

#include "base/strings.h"
#include "platform/windows/win_error.h"

namespace tolvo::platform {

using windows::errorText;
using windows::widen;

void SharedLibrary::close() {
  if (handle_ != nullptr) ::FreeLibrary(static_cast<HMODULE>(handle_));
  handle_ = nullptr;
}

Result<SharedLibrary> SharedLibrary::Open(std::string_view fileName) {
  std::string name(fileName);
  if (Status ok = checkFileName(name); !ok) return Fail(ok.error());
  Result<std::wstring> wide = widen(name);
  if (!wide) return Fail(Str("load ", name, ": ", wide.error().message()));
  // The default directories are the program's folder, System32 and folders
  // added on purpose; the current folder, where anyone may have dropped a
  // file of the same name, is not among them.
  HMODULE module = ::LoadLibraryExW(wide->c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  if (module == nullptr) return Fail(Str("load ", name, ": ", errorText(::GetLastError())));
  return SharedLibrary(std::move(name), module);
}

Result<void*> SharedLibrary::Symbol(std::string_view name) const {
  std::string symbol(name);
  if (Status ok = checkSymbolName(symbol); !ok) return Fail(ok.error());
  // Export names are ASCII; GetProcAddress has no wide form.
  FARPROC address = ::GetProcAddress(static_cast<HMODULE>(handle_), symbol.c_str());
  if (address == nullptr) {
    return Fail(Str("resolve ", symbol, " in ", fileName_, ": ", errorText(::GetLastError())));
  }
  return reinterpret_cast<void*>(address);
}

}  // namespace tolvo::platform
