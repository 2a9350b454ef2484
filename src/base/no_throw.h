// NoThrow: the edge of a component, where anything thrown below (an
// allocation that failed, a library's exception) becomes an error value, so
// that nothing is thrown across components.
#pragma once

#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tolvo {

// NoThrow runs f, which returns a Result; an exception becomes the error
// "<context>: out of memory" (std::bad_alloc) or "<context>: <what>".
template <class F>
auto NoThrow(std::string_view context, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    return Fail(std::string(context) + ": out of memory");
  } catch (const std::exception& e) {
    return Fail(std::string(context) + ": " + e.what());
  }
}

}  // namespace tolvo
