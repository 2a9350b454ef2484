// libFuzzer target: the plain content of a saved review book, read back from
// a protected record whose bytes anyone with the user's key could have
// changed. A book that decodes must carry the id of its own bytes and a
// version of its change count + 1, and must encode and decode to the same
// book: a review saved once has to open again unchanged. (Decoded texts are
// always valid UTF-8, so the encoder has nothing to replace.)
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "review/book.h"
#include "review/saved_book.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvo::review;
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  auto book = DecodeBook(in);
  if (!book) {
    FUZZ_REQUIRE(book.error().message() == "invalid saved workbook");
    return 0;
  }
  FUZZ_REQUIRE(book->ID == ID(book->Original));
  FUZZ_REQUIRE(book->Version == static_cast<int64_t>(book->Changes.size()) + 1);

  const std::string once = EncodeBook(*book);
  auto again = DecodeBook(once);
  FUZZ_REQUIRE(again.has_value());
  FUZZ_REQUIRE(*again == *book);
  FUZZ_REQUIRE(EncodeBook(*again) == once);
  return 0;
}
