// The document tolvoctl read-workbook prints, as the shared JSON encoder
// writes it: what the tool's own writer must match byte for byte.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "xlsx/xlsx.h"

namespace tolvo::xlsx::testing {

inline std::string EncodedSheets(const std::vector<Sheet>& sheets) {
  json::Value list = json::Value::Array();
  for (const Sheet& s : sheets) {
    json::Value rows = json::Value::Array();
    for (const Row& r : s.Rows) {
      json::Value row = json::Value::Object();
      row.set("index", static_cast<long long>(r.Index));
      row.set("cells", json::Value::Strings(r.Cells));
      row.set("warnings", json::Value::Strings(r.Warnings));
      rows.push(std::move(row));
    }
    json::Value sheet = json::Value::Object();
    sheet.set("name", s.Name);
    sheet.set("rows", std::move(rows));
    list.push(std::move(sheet));
  }
  json::Value doc = json::Value::Object();
  doc.set("sheets", std::move(list));
  return json::EncodeIndent(doc);
}

}  // namespace tolvo::xlsx::testing
