/*
 * Checks three path functions by table: one judges raw zip entry names, one tidies a
 * slash-separated path without touching a disk, and one joins a relationship target to its base
 * folder and refuses what would leave the package. Each test loops over its rows and labels a
 * failure with the row's input, so a new rule usually needs just a new row.
 */
#include "xlsx/path.h"

#include <gtest/gtest.h>

#include "xlsx/workbook.h"

namespace tolvo::xlsx {
namespace {

TEST(UnsafePath, Table) {
  struct Case {
    // A std::string, not a C string, so that a row can hold a name with a NUL inside.
    std::string name;
    bool unsafe;
  } cases[] = {
      {"xl/workbook.xml", false},
      {"[Content_Types].xml", false},
      {"xl/", false},  // a directory keeps its one trailing slash
      {"xl/worksheets/sheet1.xml", false},
      {"", true},
      {"/xl/a.xml", true},
      {"xl//a.xml", true},
      {"xl/./a.xml", true},
      {"xl/../a.xml", true},
      {"..", true},
      {".", true},
      {"xl\\a.xml", true},
      {"C:a.xml", true},
      {std::string("xl/a\0.xml", 9), true},
      {"xl//", true},
      {"/", true},
      {"a/b/", false},
      {"a/b/..", true},
  };
  for (const Case& c : cases) EXPECT_EQ(unsafePath(c.name), c.unsafe) << c.name;
}

TEST(CleanPath, Table) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"", "."},           {"a//b", "a/b"},  {"a/./b", "a/b"},
               {"a/b/../c", "a/c"}, {"../a", "../a"}, {"a/../../b", "../b"},
               {"/../a", "/a"},     {"a/b/", "a/b"},  {"./", "."}};
  // In "a/../../b" the first ".." cancels "a" and the second is kept, giving "../b". In "/../a"
  // there is nothing above the root, so the ".." is dropped.
  for (const Case& c : cases) EXPECT_EQ(cleanPath(c.in), c.out) << c.in;
}

TEST(ResolveTarget, Table) {
  struct Case {
    const char* base;
    const char* target;
    const char* result;  // the path, or the error message
  } cases[] = {
      {"xl", "worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl", "/xl/worksheets/sheet1.xml", "xl/worksheets/sheet1.xml"},
      {"xl", "./styles.xml", "xl/styles.xml"},
      {"xl/worksheets", "../media/a.png", "xl/media/a.png"},
      {"", "xl/workbook.xml", "xl/workbook.xml"},
      {"xl", "../../secret.xml", "xlsx: unsafe relationship target \"../../secret.xml\""},
      {"xl", "/xl//a.xml", "xlsx: unsafe relationship target \"/xl//a.xml\""},
      {"xl", "/", "xlsx: unsafe relationship target \"/\""},
      {"", ".", "xlsx: unsafe relationship target \".\""},
      {"xl", "C:/x.xml", "xlsx: unsafe relationship target \"C:/x.xml\""},
      {"xl", "", "xlsx: invalid relationship target \"\""},
      {"xl", "a\\b.xml", "xlsx: invalid relationship target \"a\\\\b.xml\""},
      {"xl", "https://example.invalid/x",
       "xlsx: invalid relationship target \"https://example.invalid/x\""},
  };
  for (const Case& c : cases) {
    // A leading slash starts at the package root and ignores the base. From "xl/worksheets",
    // "../media/a.png" climbs one folder to "xl/media/a.png"; from "xl", "../../secret.xml" climbs
    // one too many.
    auto r = resolveTarget(c.base, c.target);
    EXPECT_EQ(r.has_value() ? r.value() : r.error().message(), c.result) << c.target;
  }
}

}  // namespace
}  // namespace tolvo::xlsx
