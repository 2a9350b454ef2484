/*
 * Checks that a package is an acceptable workbook and turns it into sheets. readWorkbook follows
 * the package relationships to the workbook part, validates the relationships parts, decodes
 * shared strings and styles, and then reads the sheets in declared order. Faults in the structure
 * fail the whole read, while a worksheet that cannot be parsed is kept as a warning row. One
 * budget is shared by all sheets, so what one uses is gone for the next.
 */
#include "xlsx/workbook.h"

#include <algorithm>
#include <optional>
#include <set>

#include "base/quote.h"
#include "base/strings.h"
#include "base/unicode_case.h"
#include "base/utf8.h"
#include "xlsx/cells.h"
#include "xlsx/worksheet.h"
#include "xlsx/xml.h"

namespace tolvo::xlsx {
namespace {

// The attributes of one "sheet" element as written, empty where absent; readWorkbook does the
// checking.
struct SheetEntry {
  std::string name;
  std::string sheetId;
  std::string state;
  std::string relID;
};

// Gathers what readWorkbook needs from the workbook part. An element counts only at depth 3 inside
// its own section, so a "sheet" element elsewhere is ignored.
class WorkbookRecord final : public XmlRecord {
 public:
  std::string_view root() const override { return "workbook"; }

  bool start(int depth, const XmlName& name, const XmlAttrs& attrs) override {
    if (depth == 2) {
      section_ = name.local == "sheets"               ? Section::kSheets
                 : name.local == "definedNames"       ? Section::kDefinedNames
                 : name.local == "externalReferences" ? Section::kExternalReferences
                                                      : Section::kOther;
      return true;
    }
    if (depth != 3) return true;
    auto attr = [&](std::string_view local) { return std::string(attrs.get(local).value_or("")); };
    if (section_ == Section::kSheets && name.local == "sheet") {
      // The sheet's relationship id counts only in the relationships
      // namespace; an "id" in any other namespace is not seen.
      std::string id(attrs.getNS(kRelationshipsNS, "id").value_or(""));
      sheets.push_back({attr("name"), attr("sheetId"), attr("state"), std::move(id)});
    } else if (section_ == Section::kDefinedNames && name.local == "definedName") {
      // The entry is made before its text arrives, so text can append to the last one even when it
      // comes in pieces.
      definedNames.emplace_back();
      inDefinedName_ = true;
    } else if (section_ == Section::kExternalReferences && name.local == "externalReference") {
      // Only counted here; readWorkbook refuses the workbook once the part is decoded.
      ++externalReferences;
    }
    return true;
  }
  void end(int depth) override {
    if (depth == 2) section_ = Section::kOther;
    if (depth == 3) inDefinedName_ = false;
  }
  void text(int depth, std::string_view data) override {
    if (depth == 3 && inDefinedName_) definedNames.back().append(data);
  }
  void restart() override {
    // A restart delivers the events again from the root, so anything kept would be listed twice.
    sheets.clear();
    definedNames.clear();
    externalReferences = 0;
    section_ = Section::kOther;
    inDefinedName_ = false;
  }

  std::vector<SheetEntry> sheets;
  std::vector<std::string> definedNames;
  int64_t externalReferences = 0;

 private:
  enum class Section { kOther, kSheets, kDefinedNames, kExternalReferences };
  Section section_ = Section::kOther;
  bool inDefinedName_ = false;
};

// "xl/workbook.xml" gives "xl", and a name without a slash gives the empty root folder. The result
// is a view into the argument, which must outlive it.
std::string_view dirOf(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

// Carries a message for a sheet that has no row to attach it to; index 1 is a placeholder.
Row warningRow(std::string warning) {
  Row row;
  row.Index = 1;
  row.Warnings.push_back(std::move(warning));
  return row;
}

}  // namespace

Result<std::vector<Sheet>> readWorkbook(Package& pkg) {
  if (Status st = checkContentTypes(pkg); !st.has_value()) return Fail(st.error());

  auto pkgRels = readRels(pkg, "_rels/.rels", "", true);
  if (!pkgRels.has_value()) return Fail(pkgRels.error());
  const Relationship* office = nullptr;
  for (const Relationship& r : pkgRels->list) {
    // Only the end of the type is compared, so the transitional and the strict namespace both
    // match.
    if (!r.Type.ends_with("/officeDocument")) continue;
    if (office != nullptr) return Fail("xlsx: duplicate officeDocument relationship");
    office = &r;
  }
  if (office == nullptr) return Fail("xlsx: no workbook relationship in _rels/.rels");
  // The folder and file name taken below are views into this string, so it must stay alive and
  // unchanged.
  const std::string workbookPath = office->Target;
  const std::string* workbookBytes = pkg.find(workbookPath);
  if (workbookBytes == nullptr) {
    return Fail(Str("xlsx: missing workbook part ", Quote(workbookPath)));
  }

  // Every relationships part is checked, whoever uses it: an external link or
  // an unsafe target anywhere refuses the workbook.
  for (const auto& [name, bytes] : pkg.parts) {
    if (name == "_rels/.rels" || !ToLowerASCII(name).ends_with(".rels")) continue;
    // Applying dirOf twice gives the folder the targets are relative to:
    // "xl/_rels/workbook.xml.rels" gives "xl/_rels", then "xl". Only the verdict matters here; the
    // list is dropped.
    auto rels = readRels(pkg, name, dirOf(dirOf(name)), false);
    if (!rels.has_value()) return Fail(rels.error());
  }

  WorkbookRecord wb;
  if (Status st = decodeXML(workbookPath, *workbookBytes, wb); !st.has_value()) {
    return Fail(st.error());
  }
  if (wb.externalReferences > 0) return Fail("xlsx: workbook contains external references");
  for (const std::string& dn : wb.definedNames) {
    // A formula names another workbook in square brackets, as in "[1]Sheet1!$A$1". Any "[" is
    // refused, whatever it stands for.
    if (dn.find('[') != std::string::npos) {
      return Fail(Str("xlsx: defined name references an external workbook: ", Quote(dn)));
    }
  }
  if (wb.sheets.empty()) return Fail("xlsx: workbook has no sheets");

  const std::string_view base = dirOf(workbookPath);
  const std::string_view file = base.empty()
                                    ? std::string_view(workbookPath)
                                    : std::string_view(workbookPath).substr(base.size() + 1);
  // For "xl/workbook.xml" this is "xl/_rels/workbook.xml.rels"; for a workbook in the package root
  // the leading folder is left out.
  const std::string relsName =
      base.empty() ? Str("_rels/", file, ".rels") : Str(base, "/_rels/", file, ".rels");
  auto wbRels = readRels(pkg, relsName, base, true);
  if (!wbRels.has_value()) return Fail(wbRels.error());

  SharedStrings shared;
  StyleTable styles;
  bool haveShared = false, haveStyles = false;
  const std::string* sharedTarget = nullptr;
  for (const Relationship& r : wbRels->list) {
    if (r.Type.ends_with("/sharedStrings")) {
      if (haveShared) return Fail("xlsx: duplicate sharedStrings relationship");
      haveShared = true;
      // Points into the relationship list, which must not change while this is in use.
      sharedTarget = &r.Target;
      const std::string* bytes = pkg.find(r.Target);
      if (bytes == nullptr) return Fail(Str("xlsx: missing shared strings part ", Quote(r.Target)));
      auto parsed = parseSharedStrings(r.Target, *bytes);
      if (!parsed.has_value()) return Fail(parsed.error());
      shared = std::move(parsed.value());
    } else if (r.Type.ends_with("/styles")) {
      const std::string* bytes = pkg.find(r.Target);
      // Checked before the skip below, so a later styles relationship must also name a part that
      // exists.
      if (bytes == nullptr) return Fail(Str("xlsx: missing styles part ", Quote(r.Target)));
      if (haveStyles) continue;  // the first styles part in document order is used
      haveStyles = true;
      auto parsed = parseStyles(r.Target, *bytes);
      if (!parsed.has_value()) return Fail(parsed.error());
      styles = std::move(parsed.value());
    }
  }

  // The shared strings are decoded: their XML is freed before the rows take
  // memory, unless a sheet names the same part and still reads it.
  if (haveShared) {
    const std::string& sst = *sharedTarget;
    bool read = false;
    for (const SheetEntry& e : wb.sheets) {
      // A missing relationship is passed over here; the sheet loop below reports it with the
      // sheet's name.
      const Relationship* rel = e.relID.empty() ? nullptr : wbRels->find(e.relID);
      if (rel != nullptr && rel->Target == sst) read = true;
    }
    if (!read) pkg.release(sst);
  }

  Budget budget;
  std::set<std::string> names, ids, targets;
  int64_t readOK = 0;
  std::optional<Error> firstFailure;
  std::vector<Sheet> sheets;
  sheets.reserve(wb.sheets.size());
  for (const SheetEntry& e : wb.sheets) {
    if (e.name.empty()) return Fail("xlsx: sheet without a name");
    // Names are compared in lower case, so "Data" and "DATA" clash.
    if (!names.insert(ToLowerUnicode(e.name)).second) {
      return Fail(Str("xlsx: duplicate sheet name ", Quote(e.name)));
    }
    // Sheets without a sheetId are not compared with each other.
    if (!e.sheetId.empty() && !ids.insert(e.sheetId).second) {
      return Fail(Str("xlsx: duplicate sheetId ", Quote(e.sheetId)));
    }
    const Relationship* rel = e.relID.empty() ? nullptr : wbRels->find(e.relID);
    if (rel == nullptr) {
      return Fail(
          Str("xlsx: sheet ", Quote(e.name), " references missing relationship ", Quote(e.relID)));
    }
    // This rule is what lets a worksheet's bytes be released right after parsing: no later sheet
    // can need them.
    if (!targets.insert(rel->Target).second) {
      return Fail(Str("xlsx: worksheet part ", Quote(rel->Target), " used by more than one sheet"));
    }
    if (!e.state.empty() && e.state != "visible" && e.state != "hidden" &&
        e.state != "veryHidden") {
      return Fail(Str("xlsx: sheet ", Quote(e.name), " has unknown state ", Quote(e.state)));
    }

    Sheet sheet;
    sheet.Name = e.name;
    // A worksheet that cannot be read (or whose warnings overrun the
    // workbook's budget) becomes one warning row; other sheets still count.
    auto failSheet = [&](const Error& cause) {
      // Only the first failure is kept, and it is returned only if no worksheet could be read.
      if (!firstFailure) {
        firstFailure = Error(Str("sheet ", Quote(e.name), ": ", cause.message()), cause);
      }
      sheet.Rows.clear();
      // This row is not charged to the budget, so it can be added even when the budget is what ran
      // out.
      sheet.Rows.push_back(
          warningRow(Str("corrupt worksheet (", rel->Target, "): ", cause.message())));
    };
    const std::string& type = rel->Type;
    bool read = false;
    if (type.ends_with("/worksheet")) {
      const std::string* bytes = pkg.find(rel->Target);
      // A part that is absent fails the workbook, unlike one that is present but corrupt.
      if (bytes == nullptr) return Fail(Str("xlsx: missing worksheet part ", Quote(rel->Target)));
      auto rows = parseWorksheet(rel->Target, *bytes, shared, styles, budget);
      // Released before the result is looked at, so the XML is freed for a failed sheet too.
      pkg.release(rel->Target);
      if (rows.has_value()) {
        sheet.Rows = std::move(rows.value());
        read = true;
      } else {
        failSheet(rows.error());
      }
    } else if (type.ends_with("/chartsheet") || type.ends_with("/dialogsheet")) {
      // The last segment of the type names the kind, for example "chartsheet". Such a sheet keeps
      // its place in the result but does not count as read.
      std::string warning = Str("unsupported sheet type: ", type.substr(type.rfind('/') + 1));
      if (Status st = budget.chargeWarning(warning); !st.has_value()) {
        failSheet(st.error());
      } else {
        sheet.Rows.push_back(warningRow(std::move(warning)));
      }
    } else {
      return Fail(
          Str("xlsx: sheet ", Quote(e.name), " has unsupported relationship type ", Quote(type)));
    }

    if (e.state == "hidden" || e.state == "veryHidden") {
      const char* warning = e.state == "hidden" ? "hidden sheet" : "very hidden sheet";
      // Every row gets its own copy of the warning, so the charge is per row: "hidden sheet" is 12
      // bytes, and three rows cost 36. An empty sheet pays for the one row added below.
      const int64_t times = std::max<int64_t>(static_cast<int64_t>(sheet.Rows.size()), 1);
      if (Status st = budget.chargeWarning(warning, times); !st.has_value()) {
        failSheet(st.error());
        // The rows have just been replaced by a failure row, so this sheet must not count as a
        // successful read.
        read = false;
      }
      if (sheet.Rows.empty()) {
        sheet.Rows.push_back(warningRow(warning));
      } else {
        // Goes in front of the row's other warnings, and also onto a failure row.
        for (Row& row : sheet.Rows) row.Warnings.insert(row.Warnings.begin(), warning);
      }
    }
    if (read) ++readOK;
    sheets.push_back(std::move(sheet));
  }
  // One readable worksheet is enough to return the result, with failed sheets as warning rows. A
  // workbook of chart sheets alone has no failure and is returned as well.
  if (readOK == 0 && firstFailure) return Fail(std::move(*firstFailure));
  return sheets;
}

}  // namespace tolvo::xlsx
