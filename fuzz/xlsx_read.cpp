// libFuzzer target for the workbook reader: any bytes in, a sheet list or an
// error out, and never a crash, leak, hang or sanitizer report.
//
// Mutated zips rarely get past the CRC check, so the same bytes also go
// straight to the part readers (worksheet stream, shared strings, styles,
// relationships and content types), which is where the XML rules live.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "xlsx/cells.h"
#include "xlsx/package.h"
#include "xlsx/workbook.h"
#include "xlsx/worksheet.h"
#include "xlsx/xlsx.h"

namespace {

size_t touch(const std::vector<tolvo::xlsx::Row>& rows) {
  size_t total = 0;
  for (const auto& r : rows) {
    for (const auto& c : r.Cells) total += c.size();
    for (const auto& w : r.Warnings) total += w.size();
  }
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvo::xlsx;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  auto sheets = Read(bytes);
  if (sheets.has_value()) {
    for (const auto& s : sheets.value()) (void)(s.Name.size() + touch(s.Rows));
  } else {
    (void)sheets.error().message().size();
  }

  auto shared = parseSharedStrings("xl/sharedStrings.xml", bytes);
  auto styles = parseStyles("xl/styles.xml", bytes);
  SharedStrings strings = shared.has_value() ? shared.value() : SharedStrings{"a", "b"};
  StyleTable table =
      styles.has_value() ? styles.value() : StyleTable{"", "numeric format date (numFmtId 14)"};
  Budget budget;
  auto rows = parseWorksheet("xl/worksheets/sheet1.xml", bytes, strings, table, budget);
  if (rows.has_value()) (void)touch(rows.value());

  Package pkg;
  pkg.parts.emplace("[Content_Types].xml", std::string(bytes));
  pkg.parts.emplace("_rels/.rels", std::string(bytes));
  (void)checkContentTypes(pkg);
  (void)readRels(pkg, "_rels/.rels", "xl", true);
  return 0;
}
