// Saved review books: one protected record per book and lane, named by the
// book id, so the same workbook bytes find their review again whatever the
// file is called and wherever it came from.
//
// Plain content: one compact JSON object with the members ID, Name, Mode,
// Origin {Folder, Sender, Date, Subject}, Original (standard base64 with
// padding), Version and Changes (null when empty, else objects with At,
// User, Action, Row, Reading, Reason, Note), in that order.
//
// The file format: docs/formats.md, "Saved review book".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "review/book.h"

namespace tolvo::review {

// The file name suffix of a saved book.
inline constexpr std::string_view kSavedSuffix = ".t5";

// EncodeBook is the plain content of the saved book file.
std::string EncodeBook(const Book& book);
// DecodeBook reads that content back; any decoding failure, an id that is not
// the id of the bytes, or a version that is not the number of changes + 1 is
// "invalid saved workbook".
Result<Book> DecodeBook(std::string_view plain);

// Load reads a saved book file. The record's read errors are returned
// unchanged (IsNotExist for a missing file); content that does not decode,
// does not agree with itself, or lies under another file name than
// "<ID>.t5" or in another folder than its lane: "invalid saved workbook".
Result<Book> Load(const std::filesystem::path& path);

// Added is the result of Add: the book to use and whether it is an earlier
// saved review of the same workbook bytes.
struct Added {
  review::Book Book;
  bool Found = false;
  // The save of a new book put the file in place but could not flush it
  // (platform::kReplacedNotFlushed): the book is saved as far as any reader
  // can tell, and the caller keeps it, yet should report this error.
  std::optional<Error> Unflushed;
};

// Add finds the saved review of the book's bytes in its lane under `folder`
// and returns it (its own name, origin and changes); when there is none it
// saves the new book and returns it. Other load failures, and a save that
// did not put the file in place, are returned as errors.
Result<Added> Add(const std::filesystem::path& folder, const Book& book);

}  // namespace tolvo::review
