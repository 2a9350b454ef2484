// A strict, allocation-light JSON scanner for small documents whose exact
// token sequence matters (the manifest's key checks), which a tree parser that
// merges or reorders members cannot answer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tolvo::update::internal {

class JSONScanner {
 public:
  explicit JSONScanner(std::string_view text) : text_(text) {}

  // Skips white space as JSON defines it (space, tab, line feed, carriage return).
  void skipSpace();
  bool atEnd() const { return pos_ >= text_.size(); }
  // The byte at the position, or 0 at the end.
  char peek() const { return atEnd() ? '\0' : text_[pos_]; }
  void advance() { ++pos_; }
  size_t pos() const { return pos_; }

  // Reads a string token at the position and returns its decoded text.
  // Invalid UTF-8 and lone surrogates decode to U+FFFD.
  Result<std::string> readString();
  // Reads a number token and returns its raw text.
  Result<std::string_view> readNumber();
  // Reads one of the literals true, false, null and returns it.
  Result<std::string_view> readLiteral();
  // Skips one whole value of any kind, checking its syntax.
  Status skipValue();

 private:
  Status skipValueAt(int depth);
  Error syntaxError(std::string_view context) const;

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace tolvo::update::internal
