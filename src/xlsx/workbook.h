// Workbook structure: content types, relationships and the sheet list.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "xlsx/package.h"
#include "xlsx/xlsx.h"

namespace tolvo::xlsx {

// Relationship is one Relationship element; after readRels, Target holds the
// resolved package path.
struct Relationship {
  std::string ID;
  std::string Type;
  std::string Target;
  std::string TargetMode;
};

// Rels is one relationships part: its relationships in document order, with
// a lookup by ID.
struct Rels {
  std::vector<Relationship> list;
  std::map<std::string, size_t> byID;

  const Relationship* find(const std::string& id) const {
    auto it = byID.find(id);
    return it == byID.end() ? nullptr : &list[it->second];
  }
};

// checkContentTypes refuses macro-enabled and external-link content types and
// duplicate overrides.
Status checkContentTypes(const Package& pkg);

// resolveTarget turns a relationship target into a package path relative to
// the base folder (no trailing slash; empty for the package root).
Result<std::string> resolveTarget(std::string_view base, std::string_view target);

// readRels reads and validates one relationships part; an absent part that is
// not required gives an empty result.
Result<Rels> readRels(const Package& pkg, const std::string& name, std::string_view base,
                      bool required);

// readWorkbook produces one Sheet per declared sheet, in declared order. Each
// worksheet part's bytes are released once its rows are read (a part serves
// one sheet only), and the shared strings part's once it is decoded (unless a
// sheet names it too), so the rows take the place of the XML.
Result<std::vector<Sheet>> readWorkbook(Package& pkg);

}  // namespace tolvo::xlsx
