/*
 * Refuses a package whose content types declare macros or external links, or name one part twice.
 * The record only collects entries while the XML is read; they are judged afterwards, defaults
 * before overrides, and the first failure is returned.
 */
#include <set>

#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "xlsx/workbook.h"
#include "xlsx/xml.h"

namespace tolvo::xlsx {
namespace {

struct ContentType {
  std::string key;  // Extension or PartName
  std::string type;
};

class ContentTypesRecord final : public XmlRecord {
 public:
  bool start(int depth, const XmlName& name, const XmlAttrs& attrs) override {
    if (depth != 2) return true;
    // Copied because the attribute views may point into the tokenizer's scratch buffer, which the
    // next start tag clears. A missing attribute becomes empty text.
    auto attr = [&](std::string_view local) { return std::string(attrs.get(local).value_or("")); };
    if (name.local == "Default") {
      defaults.push_back({attr("Extension"), attr("ContentType")});
    } else if (name.local == "Override") {
      overrides.push_back({attr("PartName"), attr("ContentType")});
    }
    return true;
  }
  // A second reading delivers the same elements again, so entries kept from the first would make
  // each override look like a duplicate.
  void restart() override {
    defaults.clear();
    overrides.clear();
  }
  std::vector<ContentType> defaults;
  std::vector<ContentType> overrides;
};

// Matches substrings in lower case, so "sheet.macroEnabled.main+xml" is refused whatever its
// capitals.
Status checkType(const std::string& type) {
  const std::string lower = ToLowerASCII(type);
  if (lower.find("macroenabled") != std::string::npos ||
      lower.find("vbaproject") != std::string::npos) {
    return Fail(Str("xlsx: macros are not allowed (content type ", Quote(type), ")"));
  }
  if (lower.find("externallink") != std::string::npos) {
    return Fail(Str("xlsx: external references are not allowed (content type ", Quote(type), ")"));
  }
  return OK();
}

}  // namespace

Status checkContentTypes(const Package& pkg) {
  const std::string name = "[Content_Types].xml";
  const std::string* bytes = pkg.find(name);
  if (bytes == nullptr) return Fail("xlsx: missing [Content_Types].xml");
  ContentTypesRecord record;
  if (Status st = decodeXML(name, *bytes, record); !st.has_value()) return st;
  for (const ContentType& d : record.defaults) {
    if (Status st = checkType(d.type); !st.has_value()) return st;
  }
  std::set<std::string> seen;
  for (const ContentType& o : record.overrides) {
    // Part names differing only in ASCII case count as one: "/xl/A.xml" then "/XL/a.xml" fails.
    if (!seen.insert(ToLowerASCII(o.key)).second) {
      return Fail(Str("xlsx: duplicate content type override for ", Quote(o.key)));
    }
    if (Status st = checkType(o.type); !st.has_value()) return st;
  }
  return OK();
}

}  // namespace tolvo::xlsx
