// Document type declarations in every part kind, read through the whole
// reader: the first one of a prolog is skipped unread, every further one
// makes the part not well-formed, and no entity of any subset ever expands.
#include <gtest/gtest.h>

#include "book.h"
#include "xlsx/worksheet.h"
#include "xlsx/xml.h"

namespace tolvo::xlsx {
namespace {

using testing::MinimalBook;
using testing::ReadError;

constexpr std::string_view kDecl =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kSheet = "xl/worksheets/sheet1.xml";

// withProlog puts `extra` between the XML declaration and the root element.
std::string withProlog(const std::string& part, const std::string& extra) {
  EXPECT_TRUE(part.starts_with(kDecl));
  return std::string(kDecl) + extra + part.substr(kDecl.size());
}

TEST(Doctype, EveryPartKind) {
  const std::string big = "<!ENTITY e \"" + std::string(200, 'x') + "\">";
  struct Form {
    const char* name;
    std::string prolog;  // put before the root
    std::string after;   // put after the root
    std::string cause;   // the token error; empty when trailing content
  } forms[] = {
      {"two declarations", "<!DOCTYPE r>\n<!DOCTYPE r [" + big + "]>", "",
       "line 3: more than one document type declaration"},
      {"three declarations", "<!DOCTYPE r><!DOCTYPE r><!DOCTYPE r [" + big + "]>", "",
       "line 2: more than one document type declaration"},
      {"SYSTEM then a parameter entity",
       "<!DOCTYPE r SYSTEM \"file:///etc/passwd\"><!DOCTYPE r [<!ENTITY % p \"x\"> %p;]>", "",
       "line 2: more than one document type declaration"},
      {"one after the root", "", "<!DOCTYPE r [" + big + "]>",
       "line 2: document type declaration after the root element"},
      {"one in the prolog and one after the root", "<!DOCTYPE r>", "\n<!DOCTYPE r>",
       "line 3: document type declaration after the root element"},
  };
  const char* parts[] = {"[Content_Types].xml",
                         "_rels/.rels",
                         "xl/_rels/workbook.xml.rels",
                         "xl/workbook.xml",
                         "xl/sharedStrings.xml",
                         "xl/styles.xml",
                         kSheet};
  for (const Form& f : forms) {
    for (const char* part : parts) {
      testing::Book book = MinimalBook("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>", {"a"});
      for (auto& e : book.entries) {
        if (e.name == part) e.data = withProlog(e.data, f.prolog) + f.after;
      }
      const bool worksheet = std::string_view(part) == kSheet;
      std::string want;
      if (worksheet) {
        want = std::string("sheet \"Sheet1\": xlsx: corrupt XML in ") + part + ": " + f.cause;
      } else if (!f.after.empty()) {
        want = std::string("xlsx: unexpected trailing content in ") + part;
      } else {
        want = std::string("xlsx: corrupt XML in ") + part + ": " + f.cause;
      }
      EXPECT_EQ(ReadError(book.zip()), want) << f.name << " in " << part;
    }
  }
}

// The attack as found: a second declaration whose entity a cell references.
TEST(Doctype, SecondDeclarationNeverExpandsIntoACell) {
  std::string refs;
  for (int i = 0; i < 400; ++i) refs += "&e;";
  const std::string sheet = withProlog(
      testing::WorksheetXML("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + refs +
                            "</t></is></c></row>"),
      "<!DOCTYPE a><!DOCTYPE worksheet [<!ENTITY e \"" + std::string(2000, 'x') + "\">]>");
  SharedStrings shared;
  StyleTable styles;
  Budget budget;
  auto rows = parseWorksheet(kSheet, sheet, shared, styles, budget);
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error().message(), std::string("xlsx: corrupt XML in ") + kSheet +
                                        ": line 2: more than one document type declaration");
}

// One declaration: skipped unread, so every entity it declares, however it
// is declared, is undefined where it is used.
TEST(Doctype, FirstDeclarationDeclaresNothing) {
  const std::string sheet = testing::WorksheetXML(
      "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&e;</t></is></c></row>");
  const std::string undefined =
      std::string("xlsx: corrupt cell in ") + kSheet + ": line 2: undefined entity";
  const struct {
    const char* name;
    std::string prolog;
    std::string want;
  } cases[] = {
      {"internal entity", "<!DOCTYPE worksheet [<!ENTITY e \"x\">]>", undefined},
      {"SYSTEM entity", "<!DOCTYPE worksheet [<!ENTITY e SYSTEM \"file:///etc/hostname\">]>",
       undefined},
      {"parameter entity declaring it",
       "<!DOCTYPE worksheet [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]>", undefined},
      {"external subset", "<!DOCTYPE worksheet SYSTEM \"http://127.0.0.1:1/e.dtd\">", undefined},
      {"PUBLIC with a subset",
       "<!DOCTYPE worksheet PUBLIC \"-//x//y\" \"e.dtd\" [<!ENTITY e \"x\">]>", undefined},
  };
  for (const auto& c : cases) {
    SharedStrings shared;
    StyleTable styles;
    Budget budget;
    auto rows = parseWorksheet(kSheet, withProlog(sheet, c.prolog), shared, styles, budget);
    EXPECT_EQ(rows.has_value() ? "ok" : rows.error().message(), c.want) << c.name;
  }
  // Without a reference the declaration is simply skipped.
  SharedStrings shared;
  StyleTable styles;
  Budget budget;
  EXPECT_TRUE(parseWorksheet(kSheet,
                             withProlog(testing::WorksheetXML("<row r=\"1\"/>"),
                                        "<!DOCTYPE worksheet [<!ENTITY e \"x\">]>"),
                             shared, styles, budget)
                  .has_value());
}

}  // namespace
}  // namespace tolvo::xlsx
