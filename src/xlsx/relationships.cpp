/*
 * Turns one relationships part into a list whose targets are already package paths. RelsRecord
 * gathers the raw attributes, then readRels checks the entries in document order, resolves each
 * target against the base folder and indexes it by Id. The first entry that breaks a rule fails
 * the whole part.
 */
#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "xlsx/path.h"
#include "xlsx/workbook.h"
#include "xlsx/xml.h"

namespace tolvo::xlsx {
namespace {

class RelsRecord final : public XmlRecord {
 public:
  bool start(int depth, const XmlName& name, const XmlAttrs& attrs) override {
    if (depth != 2 || name.local != "Relationship") return true;
    auto attr = [&](std::string_view local) { return std::string(attrs.get(local).value_or("")); };
    list.push_back({attr("Id"), attr("Type"), attr("Target"), attr("TargetMode")});
    return true;
  }
  // Decoding may begin again from the first event; entries kept from the earlier pass would then
  // look like duplicate Ids.
  void restart() override { list.clear(); }
  std::vector<Relationship> list;
};

}  // namespace

Result<std::string> resolveTarget(std::string_view base, std::string_view target) {
  if (target.empty() || target.find('\\') != std::string_view::npos ||
      target.find('\0') != std::string_view::npos || target.find("://") != std::string_view::npos) {
    return Fail(Str("xlsx: invalid relationship target ", Quote(target)));
  }
  std::string path;
  if (target.front() == '/') {
    // A target from the package root is not cleaned, so "/xl/../a.xml" keeps its ".." and is
    // refused below.
    path = std::string(target.substr(1));
  } else if (base.empty()) {
    path = cleanPath(target);
  } else {
    // With base "xl", "../a.xml" becomes "a.xml", while "../../a.xml" cleans to "../a.xml", which
    // climbs out of the package and is refused below.
    path = cleanPath(Str(base, "/", target));
  }
  if (unsafePath(path)) return Fail(Str("xlsx: unsafe relationship target ", Quote(target)));
  return path;
}

Result<Rels> readRels(const Package& pkg, const std::string& name, std::string_view base,
                      bool required) {
  Rels rels;
  const std::string* bytes = pkg.find(name);
  if (bytes == nullptr) {
    if (required) return Fail(Str("xlsx: missing ", name));
    return rels;
  }
  RelsRecord record;
  if (Status st = decodeXML(name, *bytes, record); !st.has_value()) return Fail(st.error());
  for (Relationship& r : record.list) {
    if (r.ID.empty()) return Fail(Str("xlsx: relationship without Id in ", name));
    if (rels.byID.count(r.ID) != 0) {
      return Fail(Str("xlsx: duplicate relationship Id ", Quote(r.ID), " in ", name));
    }
    // Tested before the target is resolved, so an external link gets this message and not the one
    // for an invalid target.
    if (EqualFoldASCII(r.TargetMode, "External")) {
      return Fail(
          Str("xlsx: external reference ", Quote(r.Target), " is not allowed (", name, ")"));
    }
    if (r.Type.ends_with("/externalLink") || r.Type.ends_with("/vbaProject")) {
      return Fail(Str("xlsx: disallowed relationship type ", Quote(r.Type), " in ", name));
    }
    auto path = resolveTarget(base, r.Target);
    if (!path.has_value()) return Fail(path.error());
    r.Target = std::move(path.value());
    // The index is the place the entry takes on the next line; the Id must be copied before the
    // entry is moved.
    rels.byID.emplace(r.ID, rels.list.size());
    rels.list.push_back(std::move(r));
  }
  return rels;
}

}  // namespace tolvo::xlsx
