// SharedLibrary: a library of the operating system opened while the program
// runs, by its file name, and the addresses of the functions it exports.
//
// A program that links a library directly pays for loading it, and everything
// it depends on, at every start. A library only some commands need is opened
// here instead, on its first use.
//
// The file name is looked for where the system looks for libraries: on POSIX
// the dynamic loader's search path (LD_LIBRARY_PATH, the loader cache, the
// system folders); on Windows the program's own folder and the system folder,
// never the current folder, so a file dropped there is never loaded. All of a
// library's own references are resolved when it opens, so a library that
// cannot work fails here rather than at some later call.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/result.h"

namespace tolvo::platform {

class SharedLibrary {
 public:
  SharedLibrary() = default;  // not open
  SharedLibrary(SharedLibrary&& other) noexcept;
  SharedLibrary& operator=(SharedLibrary&& other) noexcept;
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;
  // Closes the library: every address taken from it is then invalid. A
  // library whose functions may still run somewhere is kept open instead.
  ~SharedLibrary();

  // Open loads the library `fileName` ("libcurl.so.4"). The error reads
  // "load <file name>: <the system's reason>".
  static Result<SharedLibrary> Open(std::string_view fileName);

  // Symbol is the address of the exported name. The error reads
  // "resolve <name> in <file name>: <the system's reason>".
  Result<void*> Symbol(std::string_view name) const;

  // Bind sets `fn` to the exported function `name`. The pointer's type is
  // the caller's statement of the function's signature; nothing here can
  // check it, so callers take it from the library's own header.
  template <class Fn>
  Status Bind(std::string_view name, Fn& fn) const {
    static_assert(std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>,
                  "Bind sets a function pointer");
    Result<void*> address = Symbol(name);
    if (!address) return Fail(address.error());
    fn = reinterpret_cast<Fn>(*address);
    return OK();
  }

  const std::string& FileName() const { return fileName_; }

 private:
  SharedLibrary(std::string fileName, void* handle)
      : fileName_(std::move(fileName)), handle_(handle) {}
  void close();
  // The checks both systems make before asking them: a name the system
  // would cut short at a NUL, or none at all, is refused.
  static Status checkFileName(std::string_view fileName);
  Status checkSymbolName(std::string_view name) const;

  std::string fileName_;
  void* handle_ = nullptr;
};

}  // namespace tolvo::platform
