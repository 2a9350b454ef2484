// The confirmation of a review: the preview a clerk confirms before a
// simulated run, shared by the desktop's preview page and the support tool so
// both hand the ledger exactly the same document.
#pragma once

#include <string_view>

#include "base/result.h"
#include "ledger/preview.h"
#include "review/book.h"

namespace tolvo::review {

// The folder under the desktop's data folder that holds the saved books
// (Path of Book under it: workbooks/<lane>/<id>.t5).
inline constexpr std::string_view kSavedBooksFolder = "workbooks";

// Confirm copies the view's preview with `operatorName` as its Operator and
// validates it. A preview needs a row, unless every line is excluded: "no
// eligible rows. Check mappings, corrections or exclusions"; the validation's
// errors are returned unchanged.
Result<ledger::Preview> Confirm(const View& view, std::string_view operatorName);

}  // namespace tolvo::review
