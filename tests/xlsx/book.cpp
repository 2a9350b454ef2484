#include "book.h"

#include <algorithm>

namespace tolvo::xlsx::testing {

std::string RelsXML(const std::vector<Rel>& rels) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  for (const Rel& r : rels) {
    out += "<Relationship Id=\"" + r.id + "\" Type=\"" + r.type + "\" Target=\"" + r.target + "\"";
    if (!r.mode.empty()) out += " TargetMode=\"" + r.mode + "\"";
    out += "/>";
  }
  return out + "</Relationships>";
}

std::string WorksheetXML(const std::string& rows, const std::string& after) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"" +
         std::string(kRelNS) + "\"><sheetData>" + rows + "</sheetData>" + after + "</worksheet>";
}

std::string SharedStringsXML(const std::vector<std::string>& items) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" count=\"" +
      std::to_string(items.size()) + "\">";
  for (const std::string& s : items) out += "<si><t>" + s + "</t></si>";
  return out + "</sst>";
}

std::string WorkbookXML(const std::string& sheets, const std::string& extra) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"" +
         std::string(kRelNS) + "\"><sheets>" + sheets + "</sheets>" + extra + "</workbook>";
}

std::string SheetEntry(const std::string& name, const std::string& id, const std::string& rid,
                       const std::string& state) {
  std::string out = "<sheet name=\"" + name + "\" sheetId=\"" + id + "\"";
  if (!state.empty()) out += " state=\"" + state + "\"";
  return out + " r:id=\"" + rid + "\"/>";
}

Book& Book::set(const std::string& name, const std::string& content) {
  for (ZipEntry& e : entries) {
    if (e.name == name) {
      e.data = content;
      return *this;
    }
  }
  entries.push_back(ZipEntry{name, content});
  return *this;
}

Book& Book::remove(const std::string& name) {
  std::erase_if(entries, [&](const ZipEntry& e) { return e.name == name; });
  return *this;
}

Book MinimalBook(const std::string& rows, const std::vector<std::string>& shared,
                 const std::string& cellXfs, const std::string& numFmts) {
  Book b;
  b.set(
      "[Content_Types].xml",
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "</Types>");
  b.set("_rels/.rels", RelsXML({{"rId1", kRelOffice, "xl/workbook.xml", ""}}));
  b.set("xl/workbook.xml", WorkbookXML(SheetEntry("Sheet1", "1", "rId1")));
  b.set("xl/_rels/workbook.xml.rels", RelsXML({{"rId1", kRelWorksheet, "worksheets/sheet1.xml", ""},
                                               {"rId2", kRelShared, "sharedStrings.xml", ""},
                                               {"rId3", kRelStyles, "styles.xml", ""}}));
  b.set("xl/worksheets/sheet1.xml", WorksheetXML(rows));
  b.set("xl/sharedStrings.xml", SharedStringsXML(shared));
  std::string styles =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  if (!numFmts.empty()) styles += "<numFmts>" + numFmts + "</numFmts>";
  styles += "<cellXfs>" + cellXfs + "</cellXfs></styleSheet>";
  b.set("xl/styles.xml", styles);
  return b;
}

std::string ReadError(const std::string& zipBytes) {
  auto r = Read(zipBytes);
  return r.has_value() ? "ok" : r.error().message();
}

}  // namespace tolvo::xlsx::testing
