// The document tolvoctl read-workbook prints: the sheets in the two-space
// indented form of json::EncodeIndent, written straight from the reader's
// result instead of through a JSON tree, so a large workbook is not held a
// second time as a tree and a third time as one output text.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "xlsx/xlsx.h"

namespace tolvo::tools {

// WriteSheetsJSON hands the document to `sink` in pieces of about 64 KiB, in
// order; it stops and returns false as soon as the sink returns false.
bool WriteSheetsJSON(const std::vector<xlsx::Sheet>& sheets,
                     const std::function<bool(std::string_view)>& sink);

}  // namespace tolvo::tools
