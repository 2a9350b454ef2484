// Small workbooks built in code: a valid minimal package whose parts a test
// replaces to make exactly the flaw it checks.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "xlsx/xlsx.h"
#include "zip_builder.h"

namespace tolvo::xlsx::testing {

inline constexpr const char* kRelNS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kRelOffice =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr const char* kRelWorksheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
inline constexpr const char* kRelChartsheet =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chartsheet";
inline constexpr const char* kRelShared =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings";
inline constexpr const char* kRelStyles =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles";
inline constexpr const char* kRelHyperlink =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink";

struct Rel {
  std::string id, type, target, mode;
};

std::string RelsXML(const std::vector<Rel>& rels);
// A worksheet part whose sheetData holds `rows`; `after` follows sheetData.
std::string WorksheetXML(const std::string& rows, const std::string& after = "");
std::string SharedStringsXML(const std::vector<std::string>& items);
// A workbook part with these <sheet> elements (written by the caller).
std::string WorkbookXML(const std::string& sheets, const std::string& extra = "");
// One <sheet> element with the relationship id in the relationships namespace.
std::string SheetEntry(const std::string& name, const std::string& id, const std::string& rid,
                       const std::string& state = "");

struct Book {
  std::vector<ZipEntry> entries;

  // set replaces the part of that name, or appends it.
  Book& set(const std::string& name, const std::string& content);
  Book& remove(const std::string& name);
  std::string zip(bool zip64 = false) const { return BuildZip(entries, zip64); }
  Result<std::vector<Sheet>> read() const { return Read(zip()); }
};

// MinimalBook is a valid workbook: one worksheet "Sheet1" whose sheetData
// holds `rows`, shared strings `shared` and a styles part with `cellXfs`
// (the xf elements) and `numFmts`.
Book MinimalBook(const std::string& rows = "", const std::vector<std::string>& shared = {},
                 const std::string& cellXfs = "<xf numFmtId=\"0\"/>",
                 const std::string& numFmts = "");

// ReadError returns the message of Read's error, or "ok" on success.
std::string ReadError(const std::string& zipBytes);

}  // namespace tolvo::xlsx::testing
