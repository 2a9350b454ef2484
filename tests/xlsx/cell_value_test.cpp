#include <gtest/gtest.h>

#include "xlsx/cells.h"

namespace tolvo::xlsx {
namespace {

TEST(TextOf, Escapes) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"Meter_x0020_No", "Meter No"},
      {"plain", "plain"},
      {"_x0041__x0042_", "AB"},
      {"_x004a_ _x004A_", "J J"},
      {"_x20_", "_x20_"},           // only two hex digits
      {"_xZZZZ_", "_xZZZZ_"},       // not hex
      {"_x+041_", "_x+041_"},       // no sign
      {"_xD800_", "\xEF\xBF\xBD"},  // a surrogate half
      {"_x00e9_", "\xC3\xA9"},
      {"_x0041", "_x0041"},            // unterminated
      {"a_x\xff", "a_x\xEF\xBF\xBD"},  // an invalid byte becomes U+FFFD once escapes are looked for
      {"\xff", "\xff"},                // no "_x": unchanged
  };
  for (const Case& c : cases) EXPECT_EQ(textOf(c.in), c.out) << c.in;
}

TEST(SharedStrings, ItemsAndRuns) {
  auto ss = parseSharedStrings(
      "xl/sharedStrings.xml",
      "<sst xmlns=\"urn:s\"><si><t>Meter_x0020_No</t></si>"
      "<si><r><rPr><b/></rPr><t>Bold</t></r><r><t xml:space=\"preserve\"> part</t></r></si>"
      "<si><t>head</t><r><t>+run</t></r><rPh><t>ignored</t></rPh></si>"
      "<si/></sst>");
  ASSERT_TRUE(ss.has_value()) << ss.error().message();
  EXPECT_EQ(ss.value(), (SharedStrings{"Meter No", "Bold part", "head+run", ""}));
}

TEST(SharedStrings, DeclaredCountIsOnlyAHint) {
  // The root's counts size the list in advance; false or hostile ones must
  // neither change the items nor make the reader ask for absurd memory.
  for (const char* attrs :
       {"", " uniqueCount=\"1\"", " uniqueCount=\"9223372036854775807\"", " uniqueCount=\"-5\"",
        " uniqueCount=\"x\"", " count=\"100000000000\""}) {
    auto ss = parseSharedStrings("xl/s.xml", std::string("<sst") + attrs +
                                                 "><si><t>a</t></si><si><t>b</t></si>"
                                                 "<si><t>c_x0020_d</t></si></sst>");
    ASSERT_TRUE(ss.has_value()) << attrs << ": " << ss.error().message();
    EXPECT_EQ(ss.value(), (SharedStrings{"a", "b", "c d"})) << attrs;
  }
}

TEST(SharedStrings, Errors) {
  auto root = parseSharedStrings("xl/s.xml", "<strings/>");
  ASSERT_FALSE(root.has_value());
  EXPECT_EQ(root.error().message(),
            "xlsx: corrupt XML in xl/s.xml: expected element type <sst> but have <strings>");
}

TEST(SharedStrings, Limit) {
  auto make = [](int n) {
    std::string xml = "<sst>";
    for (int i = 0; i < n; ++i) xml += "<si/>";
    return xml + "</sst>";
  };
  auto ok = parseSharedStrings("xl/s.xml", make(500000));
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->size(), 500000u);
  auto over = parseSharedStrings("xl/s.xml", make(500001));
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message(), "xlsx: 500001 shared strings exceeds limit");
}

std::string styles(const std::string& numFmts, const std::string& xfs) {
  return "<styleSheet><numFmts>" + numFmts +
         "</numFmts><cellStyleXfs><xf numFmtId=\"14\"/>"
         "</cellStyleXfs><cellXfs>" +
         xfs + "</cellXfs></styleSheet>";
}

TEST(Styles, NotesTable) {
  auto table = parseStyles(
      "xl/styles.xml",
      styles(
          "<numFmt numFmtId=\"164\" formatCode=\"yyyy-mm-dd\"/>"
          "<numFmt numFmtId=\"165\" formatCode=\"@\"/>"
          "<numFmt numFmtId=\"166\" formatCode=\"GENERAL\"/>"
          "<numFmt numFmtId=\"2\" formatCode=\"0.000\"/>",
          "<xf/><xf numFmtId=\"14\"/><xf numFmtId=\"164\"/><xf numFmtId=\"49\"/>"
          "<xf numFmtId=\"100\"/><xf numFmtId=\"200\"/><xf numFmtId=\"30\"/>"
          "<xf numFmtId=\"165\"/><xf numFmtId=\"166\"/><xf numFmtId=\"2\"/>"
          "<xf numFmtId=\"5\"/><xf numFmtId=\"-3\"/><xf numFmtId=\" 13 \"/><xf numFmtId=\"\"/>"));
  ASSERT_TRUE(table.has_value()) << table.error().message();
  EXPECT_EQ(table.value(), (StyleTable{
                               "",
                               "numeric format date (numFmtId 14)",
                               "numeric format \"yyyy-mm-dd\" (numFmtId 164)",
                               "",
                               "unsupported numeric format (numFmtId 100)",
                               "",
                               "",
                               "",
                               "",
                               "numeric format \"0.000\" (numFmtId 2)",  // a declared id wins
                               "numeric format currency (numFmtId 5)",
                               "",
                               "numeric format # ??/?? (numFmtId 13)",
                               "",
                           }));
}

TEST(Styles, LongCodesAreCutInTheNote) {
  // A code is quoted in the warning of every cell styled with it: a long one
  // is cut at 255 characters, never inside one, with "…" inside the quotes.
  const std::string e = "\xC3\xA9";  // é, two bytes
  const std::string a255(255, 'a');
  struct Case {
    const char* name;
    std::string code, quoted;
  } cases[] = {
      {"255 characters whole", a255, "\"" + a255 + "\""},
      {"256 cut", a255 + "b", "\"" + a255 + "\u2026\""},
      {"8 KB cut", std::string(8192, 'x'), "\"" + std::string(255, 'x') + "\u2026\""},
      {"counted in characters, not bytes", std::string(254, 'a') + e + "zz",
       "\"" + std::string(254, 'a') + e + "\u2026\""},
      {"255 two-byte characters whole",
       [&] {
         std::string s;
         for (int i = 0; i < 255; ++i) s += e;
         return s;
       }(),
       [&] {
         std::string s = "\"";
         for (int i = 0; i < 255; ++i) s += e;
         return s + "\"";
       }()},
      {"escapes apply after the cut", std::string(255, '"') + "x",
       "\"" +
           [] {
             std::string s;
             for (int i = 0; i < 255; ++i) s += "\\\"";
             return s;
           }() +
           "\u2026\""},
  };
  for (const Case& c : cases) {
    std::string attr;
    for (char ch : c.code) attr += ch == '"' ? std::string("&quot;") : std::string(1, ch);
    auto t = parseStyles(
        "xl/styles.xml",
        styles("<numFmt numFmtId=\"164\" formatCode=\"" + attr + "\"/>", "<xf numFmtId=\"164\"/>"));
    ASSERT_TRUE(t.has_value()) << c.name;
    EXPECT_EQ((*t)[0], "numeric format " + c.quoted + " (numFmtId 164)") << c.name;
  }
}

TEST(Styles, Errors) {
  struct Case {
    std::string xml, err;
  } cases[] = {
      {styles(
           "<numFmt numFmtId=\"164\" formatCode=\"a\"/><numFmt numFmtId=\"164\" formatCode=\"b\"/>",
           ""),
       "xlsx: duplicate numFmtId 164 in styles"},
      {styles("", "<xf numFmtId=\"x1\"/>"),
       "xlsx: corrupt XML in xl/styles.xml: invalid integer numFmtId \"x1\""},
      {styles("<numFmt numFmtId=\"1.5\"/>", ""),
       "xlsx: corrupt XML in xl/styles.xml: invalid integer numFmtId \"1.5\""},
      {"<styles/>",
       "xlsx: corrupt XML in xl/styles.xml: expected element type <styleSheet> but have <styles>"},
  };
  for (const Case& c : cases) {
    auto t = parseStyles("xl/styles.xml", c.xml);
    ASSERT_FALSE(t.has_value()) << c.xml;
    EXPECT_EQ(t.error().message(), c.err);
  }
}

struct ValueCase {
  const char* name;
  CellXML cell;
  std::string value;
  std::vector<std::string> warnings;
  bool hasValue;
  std::string error;  // when not empty, the expected error
};

CellXML cell(std::string t, std::optional<std::string> v, std::optional<int64_t> s = {}) {
  CellXML c;
  c.T = std::move(t);
  c.V = std::move(v);
  c.S = s;
  return c;
}

TEST(CellValue, Table) {
  const StyleTable styles = {"", "numeric format date (numFmtId 14)",
                             "unsupported numeric format (numFmtId 100)"};
  const SharedStrings shared = {"zero", "one", "two", "three"};
  CellXML formula = cell("", "42");
  formula.HasF = true;
  CellXML shared_formula = cell("s", "1");
  shared_formula.HasF = true;
  shared_formula.FKind = "shared";
  CellXML normal_formula = cell("", "1");
  normal_formula.HasF = true;
  normal_formula.FKind = "normal";
  CellXML inline_empty = cell("inlineStr", std::nullopt);
  inline_empty.Is.emplace();
  CellXML inline_text = cell("inlineStr", std::nullopt);
  inline_text.Is.emplace();
  inline_text.Is->T = "In_x0020_line";
  const std::string B7 = "B7";
  const std::string nines308(308, '9');  // just below the largest double
  const std::string zeros400(400, '0');
  const ValueCase cases[] = {
      {"formula", formula, "", {"B7: formula not evaluated; cached value not trusted"}, false},
      {"shared formula",
       shared_formula,
       "",
       {"B7: shared formula not evaluated; cached value not trusted"},
       false},
      {"normal formula",
       normal_formula,
       "",
       {"B7: formula not evaluated; cached value not trusted"},
       false},
      {"number", cell("", "12.5"), "12.5", {}, true},
      {"number n", cell("n", "-1e3"), "-1e3", {}, true},
      {"number kept with its spaces", cell("n", " 12 "), " 12 ", {}, true},
      {"number absent", cell("n", std::nullopt), "", {}, false},
      {"number blank", cell("", "  "), "", {}, false},
      {"infinity", cell("", "-Infinity"), "-Infinity", {}, true},
      {"nan", cell("", "NaN"), "NaN", {}, true},
      {"hex float", cell("", "0x1.8p1"), "0x1.8p1", {}, true},
      {"underflow reads as zero", cell("", "1e-400"), "1e-400", {}, true},
      {"overflow",
       cell("", "1e400"),
       "",
       {},
       false,
       "xlsx: B7 has invalid numeric value \"1e400\""},
      {"not a number",
       cell("", "12a"),
       "",
       {},
       false,
       "xlsx: B7 has invalid numeric value \"12a\""},
      {"signed nan",
       cell("", "+nan"),
       "",
       {},
       false,
       "xlsx: B7 has invalid numeric value \"+nan\""},
      {"hex without exponent",
       cell("", "0x10"),
       "",
       {},
       false,
       "xlsx: B7 has invalid numeric value \"0x10\""},
      {"two signs", cell("", "+-1"), "", {}, false, "xlsx: B7 has invalid numeric value \"+-1\""},
      {"point without fraction", cell("", "1."), "1.", {}, true},
      {"fraction without integer", cell("", "-.5"), "-.5", {}, true},
      {"point alone", cell("", "."), "", {}, false, "xlsx: B7 has invalid numeric value \".\""},
      {"two points",
       cell("", "1.2.3"),
       "",
       {},
       false,
       "xlsx: B7 has invalid numeric value \"1.2.3\""},
      {"308 integer digits", cell("", nines308), nines308, {}, true},
      {"309 integer digits overflow",
       cell("", nines308 + "9"),
       "",
       {},
       false,
       "xlsx: B7 has invalid numeric value \"" + nines308 + "9\""},
      {"many leading zeros", cell("", zeros400 + "1.5"), zeros400 + "1.5", {}, true},
      {"General style", cell("", "5", 0), "5", {}, true},
      {"date style",
       cell("", "45000", 1),
       "45000",
       {"B7: unsupported numeric format date (numFmtId 14); raw value kept"},
       true},
      {"unsupported id style",
       cell("", "1", 2),
       "1",
       {"B7: unsupported unsupported numeric format (numFmtId 100); raw value kept"},
       true},
      {"undefined style",
       cell("", "1", 3),
       "1",
       {"B7: style index 3 not defined; number format unknown"},
       true},
      {"negative style",
       cell("", "1", -1),
       "1",
       {"B7: style index -1 not defined; number format unknown"},
       true},
      {"shared string", cell("s", "2"), "two", {}, true},
      {"shared string index with spaces", cell("s", " 3 "), "three", {}, true},
      {"shared string absent", cell("s", std::nullopt), "", {}, false},
      {"shared string negative",
       cell("s", "-1"),
       "",
       {},
       false,
       "xlsx: B7 references invalid shared string \"-1\""},
      {"shared string past the end",
       cell("s", "4"),
       "",
       {},
       false,
       "xlsx: B7 references invalid shared string \"4\""},
      {"shared string not a number",
       cell("s", "x"),
       "",
       {},
       false,
       "xlsx: B7 references invalid shared string \"x\""},
      {"str",
       cell("str", "abc"),
       "abc",
       {"B7: string formula result without formula; value not trusted"},
       true},
      {"str absent",
       cell("str", std::nullopt),
       "",
       {"B7: string formula result without formula; value not trusted"},
       true},
      {"inline absent", cell("inlineStr", std::nullopt), "", {}, false},
      {"inline empty", inline_empty, "", {}, true},
      {"inline text", inline_text, "In line", {}, true},
      {"bool 0", cell("b", "0"), "FALSE", {}, true},
      {"bool true", cell("b", " true "), "TRUE", {}, true},
      {"bool false", cell("b", "false"), "FALSE", {}, true},
      {"bool 1", cell("b", "1"), "TRUE", {}, true},
      {"bool blank", cell("b", ""), "", {}, false},
      {"bool upper case",
       cell("b", "TRUE"),
       "",
       {},
       false,
       "xlsx: B7 has invalid boolean \"TRUE\""},
      {"error", cell("e", "#N/A"), "#N/A", {"B7: error cell \"#N/A\""}, true},
      {"error empty", cell("e", std::nullopt), "", {"B7: error cell \"\""}, false},
      {"iso date", cell("d", "2024-01-31"), "2024-01-31", {"B7: ISO date cell"}, true},
      {"iso date empty", cell("d", ""), "", {"B7: ISO date cell"}, false},
      {"upper case type",
       cell("N", "1"),
       "",
       {},
       false,
       "xlsx: B7 has unsupported cell type \"N\""},
      {"unknown type", cell("S", "1"), "", {}, false, "xlsx: B7 has unsupported cell type \"S\""},
  };
  for (const ValueCase& c : cases) {
    auto r = cellValue(c.cell, styles, B7, shared);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.has_value()) << c.name;
      EXPECT_EQ(r.error().message(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().message();
    EXPECT_EQ(r->Value, c.value) << c.name;
    EXPECT_EQ(r->Warnings, c.warnings) << c.name;
    EXPECT_EQ(r->HasValue, c.hasValue) << c.name;
  }
}

}  // namespace
}  // namespace tolvo::xlsx
