// libFuzzer target for the workbook reader: any bytes in, a sheet list or an
// error out, and never a crash, leak, hang or sanitizer report. What a read
// produces must also stay inside the workbook's budgets: cell text and
// warning text of at most 256 MiB each (the one warning row a failed worksheet
// becomes is not counted). The run script's time and memory limits turn an
// amplification or a super-linear path into a finding.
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

struct Produced {
  size_t text = 0;
  size_t warnings = 0;
};

void count(const std::vector<tolvo::xlsx::Row>& rows, Produced& out) {
  for (const auto& r : rows) {
    for (const auto& c : r.Cells) out.text += c.size();
    for (const auto& w : r.Warnings) out.warnings += w.size();
  }
}

bool failedSheet(const tolvo::xlsx::Sheet& s) {
  return s.Rows.size() == 1 && !s.Rows[0].Warnings.empty() &&
         s.Rows[0].Warnings.back().starts_with("corrupt worksheet (");
}

void checkBudgets(const Produced& p) {
  if (p.text > static_cast<size_t>(tolvo::xlsx::kTextBudget)) __builtin_trap();
  if (p.warnings > static_cast<size_t>(tolvo::xlsx::kWarningBudget)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolvo::xlsx;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  auto sheets = Read(bytes);
  if (sheets.has_value()) {
    Produced p;
    for (const auto& s : sheets.value()) {
      if (!failedSheet(s)) count(s.Rows, p);
    }
    checkBudgets(p);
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
  if (rows.has_value()) {
    Produced p;
    count(rows.value(), p);
    checkBudgets(p);
  }

  Package pkg;
  pkg.parts.emplace("[Content_Types].xml", std::string(bytes));
  pkg.parts.emplace("_rels/.rels", std::string(bytes));
  (void)checkContentTypes(pkg);
  (void)readRels(pkg, "_rels/.rels", "xl", true);
  return 0;
}
