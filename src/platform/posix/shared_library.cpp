#include "platform/shared_library.h"

#include <dlfcn.h>

#include "base/strings.h"

namespace tolvo::platform {

namespace {

// loaderReason is dlerror's text without the file name it usually starts
// with, since the message names the file already. A reason that names
// another file (the one the search found) keeps it.
std::string loaderReason(std::string_view fileName) {
  const char* text = ::dlerror();
  std::string_view reason = text != nullptr ? text : "unknown error";
  if (reason.starts_with(fileName) && reason.substr(fileName.size()).starts_with(": ")) {
    reason.remove_prefix(fileName.size() + 2);
  }
  return std::string(reason);
}

}  // namespace

void SharedLibrary::close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

Result<SharedLibrary> SharedLibrary::Open(std::string_view fileName) {
  std::string name(fileName);
  if (Status ok = checkFileName(name); !ok) return Fail(ok.error());
  // RTLD_NOW: every reference resolved now, so a broken library fails here.
  // RTLD_LOCAL: its symbols stay out of the program's global namespace.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Fail(Str("load ", name, ": ", loaderReason(name)));
  return SharedLibrary(std::move(name), handle);
}

Result<void*> SharedLibrary::Symbol(std::string_view name) const {
  std::string symbol(name);
  if (Status ok = checkSymbolName(symbol); !ok) return Fail(ok.error());
  (void)::dlerror();  // a null address is an error only if dlerror says so
  void* address = ::dlsym(handle_, symbol.c_str());
  if (address == nullptr) {
    const char* text = ::dlerror();
    std::string_view reason = text != nullptr ? text : "symbol has a null address";
    // dlerror names the library's full path first; keep only the reason.
    if (size_t colon = reason.find(": "); text != nullptr && colon != std::string_view::npos) {
      reason.remove_prefix(colon + 2);
    }
    return Fail(Str("resolve ", symbol, " in ", fileName_, ": ", reason));
  }
  return address;
}

}  // namespace tolvo::platform
