/*
 * Keeps one owner per library handle and holds the name checks that run before the system is
 * asked. A null handle means not open, and a move leaves its source that way.
 */
#include "platform/shared_library.h"

#include "base/strings.h"

namespace tolvo::platform {

namespace {

bool hasNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

SharedLibrary::SharedLibrary(SharedLibrary&& other) noexcept
    : fileName_(std::move(other.fileName_)), handle_(std::exchange(other.handle_, nullptr)) {}

SharedLibrary& SharedLibrary::operator=(SharedLibrary&& other) noexcept {
  // Without this test, self-assignment would close the library and lose the handle.
  if (this != &other) {
    close();
    fileName_ = std::move(other.fileName_);
    handle_ = std::exchange(other.handle_, nullptr);
  }
  return *this;
}

SharedLibrary::~SharedLibrary() { close(); }

Status SharedLibrary::checkFileName(std::string_view fileName) {
  if (fileName.empty() || hasNul(fileName))
    return Fail(Str("load ", fileName, ": invalid library name"));
  return OK();
}

Status SharedLibrary::checkSymbolName(std::string_view name) const {
  // Checked first because dlsym may take a null handle as a search of the whole program.
  if (handle_ == nullptr) return Fail(Str("resolve ", name, ": library is not open"));
  if (name.empty() || hasNul(name)) {
    return Fail(Str("resolve ", name, " in ", fileName_, ": invalid symbol name"));
  }
  return OK();
}

}  // namespace tolvo::platform
