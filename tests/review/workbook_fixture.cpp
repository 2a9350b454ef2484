/*
 * Builds XLSX packages in memory from lists of cell strings. MakeWorkbook gathers the XML parts as
 * name and text pairs, with sheetXML rendering each worksheet, then has libzip write them to a
 * memory source and reads that back as a string. StandardHeader and DataRow supply rows that share
 * one column order.
 */
#include "workbook_fixture.h"

#include <zip.h>

#include <stdexcept>
#include <utility>

#include "base/xml_escape.h"
#include "xlsx/xlsx.h"

namespace tolvo::review::fixture {
namespace {

std::string sheetXML(const SheetSpec& sheet) {
  std::string x =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  for (size_t r = 0; r < sheet.Rows.size(); ++r) {
    std::string idx = std::to_string(r + 1);
    x += "<row r=\"" + idx + "\">";
    for (size_t c = 0; c < sheet.Rows[r].size(); ++c) {
      const std::string& t = sheet.Rows[r][c];
      // Skipping a blank shifts nothing, because the reference comes from c: after "A" and "", a
      // third string is still placed by index 2.
      if (t.empty()) continue;
      std::string ref = xlsx::colName(static_cast<int>(c)) + idx;
      if (t[0] == '=') {
        // The cached value is fixed at 1, so =A1+B1 is stored as the formula A1+B1 with the value
        // 1, whatever the sum would be.
        x += "<c r=\"" + ref + "\"><f>" + EscapeXML(t.substr(1)) + "</f><v>1</v></c>";
      } else {
        // Inline strings need no shared strings part and keep 0301 as text with its leading zero.
        x += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + EscapeXML(t) + "</t></is></c>";
      }
    }
    x += "</row>";
  }
  return x + "</sheetData></worksheet>";
}

}  // namespace

std::string MakeWorkbook(const std::vector<SheetSpec>& sheets) {
  std::vector<std::pair<std::string, std::string>> parts;
  parts.emplace_back("[Content_Types].xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                     "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                     "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>");
  parts.emplace_back(
      "_rels/.rels",
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"xl/workbook.xml\"/></Relationships>");
  std::string wb =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><workbook "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>";
  std::string rels =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (size_t i = 0; i < sheets.size(); ++i) {
    // One number ties a sheet's entries together: i = 0 gives sheetId 1, rId1 and sheet1.xml. The
    // relationship target is relative to xl/, while the part name starts at the package root.
    std::string n = std::to_string(i + 1);
    wb += "<sheet name=\"" + EscapeXML(sheets[i].Name) + "\" sheetId=\"" + n + "\" r:id=\"rId" + n +
          "\"" + (sheets[i].Hidden ? " state=\"hidden\"" : "") + "/>";
    rels += "<Relationship Id=\"rId" + n +
            "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
            "worksheet\" Target=\"worksheets/sheet" +
            n + ".xml\"/>";
    parts.emplace_back("xl/worksheets/sheet" + n + ".xml", sheetXML(sheets[i]));
  }
  parts.emplace_back("xl/workbook.xml", wb + "</sheets></workbook>");
  parts.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");

  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* mem = zip_source_buffer_create(nullptr, 0, 0, &err);
  zip_t* za = zip_open_from_source(mem, ZIP_TRUNCATE, &err);
  if (za == nullptr) throw std::runtime_error("zip_open_from_source");
  // zip_close releases the archive's hold on mem; this extra reference keeps the written bytes
  // readable until zip_source_free.
  zip_source_keep(mem);
  for (const auto& [name, data] : parts) {
    // libzip does not copy this data and reads it in zip_close, so parts must stay alive and
    // unchanged until then.
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    if (zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
      throw std::runtime_error("zip_file_add");
    }
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip_close");
  zip_stat_t st;
  zip_source_stat(mem, &st);
  std::string bytes(st.size, '\0');
  zip_source_open(mem);
  zip_source_read(mem, bytes.data(), st.size);
  zip_source_close(mem);
  zip_source_free(mem);
  return bytes;
}

std::vector<std::string> StandardHeader() {
  return {"Account", "Service", "Meter", "Period", "Event", "New Reading", "Reason"};
}

std::vector<std::string> DataRow(const std::string& account, const std::string& reading,
                                 const std::string& reason) {
  // The order must match StandardHeader. Account 00000001 gets meter MTR00000001.
  return {account, "0301", "MTR" + account, "2026-11", "REGULAR", reading, reason};
}

}  // namespace tolvo::review::fixture
