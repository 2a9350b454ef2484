// Small workbooks built in memory for review tests.
#pragma once

#include <string>
#include <vector>

namespace tolvo::review::fixture {

using Rows = std::vector<std::vector<std::string>>;

struct SheetSpec {
  std::string Name;
  // Row i is sheet row i + 1; "" is no cell. A cell beginning with "=" is a
  // formula cell (which the reader flags with a warning).
  review::fixture::Rows Rows;
  bool Hidden = false;
};

// MakeWorkbook returns the bytes of an XLSX package holding the sheets.
std::string MakeWorkbook(const std::vector<SheetSpec>& sheets);

// The standard header row and one eligible data row for it.
std::vector<std::string> StandardHeader();
std::vector<std::string> DataRow(const std::string& account, const std::string& reading,
                                 const std::string& reason = "21");

}  // namespace tolvo::review::fixture
