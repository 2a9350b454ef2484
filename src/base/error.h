// Error: one message and, for wraps, the cause it was built from.
//
// A wrap reads as context, a colon and a space, then the cause's message; the
// cause stays attached so callers can recognise a kind of error through any
// number of wraps (Is, IsNotExist).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tolvo {

// ErrorKind marks errors that callers must recognise by identity. Kinds are
// compared by address: declare each one once, as an inline constexpr object.
struct ErrorKind {
  const char* name;
};

// The file or folder does not exist.
inline constexpr ErrorKind kNotExist{"not exist"};
// The context was cancelled.
inline constexpr ErrorKind kCanceled{"canceled"};
// The context's deadline passed.
inline constexpr ErrorKind kDeadlineExceeded{"deadline exceeded"};

class Error {
 public:
  explicit Error(std::string message, const ErrorKind* kind = nullptr);
  // Error with a full message built by the caller around the cause ("marshal %s: %w").
  Error(std::string message, Error cause);
  // Error of a kind with a cause (a kind that is itself a wrap).
  Error(std::string message, const ErrorKind* kind, Error cause);

  const std::string& message() const { return node_->message; }
  // The wrapped error, or nullptr.
  const Error* cause() const { return node_->cause.get(); }
  // The kind of this error alone (not its causes), or nullptr.
  const ErrorKind* kind() const { return node_->kind; }

 private:
  struct Node {
    std::string message;
    const ErrorKind* kind = nullptr;
    std::shared_ptr<const Error> cause;
  };
  std::shared_ptr<const Node> node_;
};

// Wrap returns "context: cause" with the cause kept.
Error Wrap(std::string_view context, Error cause);

// Is reports whether the error or any of its causes is of the kind.
bool Is(const Error& err, const ErrorKind& kind);
inline bool IsNotExist(const Error& err) { return Is(err, kNotExist); }

}  // namespace tolvo
