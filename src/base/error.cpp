/*
 * Stores each error as an immutable shared node, so copying an Error shares the node instead of
 * duplicating its text. Wraps link nodes into a chain from the outermost context to the root
 * cause, and Is follows it.
 */
#include "base/error.h"

namespace tolvo {

Error::Error(std::string message, const ErrorKind* kind)
    : node_(std::make_shared<const Node>(Node{std::move(message), kind, nullptr})) {}

Error::Error(std::string message, Error cause)
    : node_(std::make_shared<const Node>(
          Node{std::move(message), nullptr, std::make_shared<const Error>(std::move(cause))})) {}

Error::Error(std::string message, const ErrorKind* kind, Error cause)
    : node_(std::make_shared<const Node>(
          Node{std::move(message), kind, std::make_shared<const Error>(std::move(cause))})) {}

Error Wrap(std::string_view context, Error cause) {
  std::string message(context);
  message += ": ";
  message += cause.message();
  return Error(std::move(message), std::move(cause));
}

bool Is(const Error& err, const ErrorKind& kind) {
  for (const Error* e = &err; e != nullptr; e = e->cause()) {
    // Addresses are compared, so two kinds with equal names stay distinct.
    if (e->kind() == &kind) return true;
  }
  return false;
}

}  // namespace tolvo
