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

bool hasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : fileName_(std::move(other.fileName_)), handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  if (this != &other) {
    close();
    fileName_ = std::move(other.fileName_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() { close(); }

void SharedLibrary::close() {
  if (handle_ != nullptr) ::dlclose(handle_);
  handle_ = nullptr;
}

Result<SharedLibrary> SharedLibrary::Open(std::string_view fileName) {
  std::string name(fileName);
  if (name.empty() || hasNul(name)) return Fail(Str("load ", name, ": invalid library name"));
  // RTLD_NOW: every reference resolved now, so a broken library fails here.
  // RTLD_LOCAL: its symbols stay out of the program's global namespace.
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return Fail(Str("load ", name, ": ", loaderReason(name)));
  return SharedLibrary(std::move(name), handle);
}

Result<void*> SharedLibrary::Symbol(std::string_view name) const {
  std::string symbol(name);
  if (handle_ == nullptr) return Fail(Str("resolve ", symbol, ": library is not open"));
  if (symbol.empty() || hasNul(symbol)) {
    return Fail(Str("resolve ", symbol, " in ", fileName_, ": invalid symbol name"));
  }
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
