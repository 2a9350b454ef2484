// Result<T> and Status: returned values that carry either a value or an Error.
#pragma once

#include <utility>
#include <version>

#include "base/error.h"

#if defined(__cpp_lib_expected)
#include <expected>
#else
#include "base/expected_compat.h"
#endif

namespace tolvo {

#if defined(__cpp_lib_expected)
template <class T>
using Expected = std::expected<T, Error>;
using Unexpected = std::unexpected<Error>;
#else
template <class T>
using Expected = compat::expected<T, Error>;
using Unexpected = compat::unexpected<Error>;
#endif

// Result is the expected value or error of an operation. It must not be
// dropped unread: a caller that means to ignore an error says so with a cast
// to void and a comment saying why.
template <class T>
class [[nodiscard]] Result : public Expected<T> {
 public:
  using Expected<T>::Expected;
  Result(const Expected<T>& e) : Expected<T>(e) {}
  Result(Expected<T>&& e) : Expected<T>(std::move(e)) {}
};

using Status = Result<void>;

// Fail builds the error side of any Result: `return Fail("source.name is required");`.
inline Unexpected Fail(Error e) { return Unexpected(std::move(e)); }
inline Unexpected Fail(std::string message) { return Unexpected(Error(std::move(message))); }
inline Unexpected Fail(const char* message) { return Unexpected(Error(message)); }

// OK is the success Status.
inline Status OK() { return {}; }

}  // namespace tolvo
