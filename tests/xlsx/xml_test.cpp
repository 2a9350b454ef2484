/*
 * Checks which documents decodeXML accepts and the exact error text it gives for the others. The
 * helper decode() runs decodeXML with an ItemsRecord, whose callbacks turn each child of the root
 * into a string, then flattens items or error into one line that a test can compare.
 * ErrorKeepsCause calls decodeXML directly, because it needs the error object as well as its
 * message.
 */
#include "xlsx/xml.h"

#include <gtest/gtest.h>

namespace tolvo::xlsx {
namespace {

// Collects the "v" attribute and the text of every child of the root.
class ItemsRecord final : public XmlRecord {
 public:
  explicit ItemsRecord(std::string root = "") : root_(std::move(root)) {}
  std::string_view root() const override { return root_; }
  bool start(int depth, const XmlName& name, const XmlAttrs& attrs) override {
    // The root has depth 1, so depth 2 selects its direct children; deeper elements leave no item.
    if (depth == 2) {
      // A missing attribute shows as "-", so <b/> gives "b=-:" while an empty v would give "b=:".
      items.push_back(std::string(name.local) + "=" + std::string(attrs.get("v").value_or("-")) +
                      ":");
    }
    return true;
  }
  void text(int depth, std::string_view data) override {
    // Appending joins text that arrives in pieces, and back() relies on start() having pushed the
    // item for the open child.
    if (depth == 2) items.back().append(data);
  }
  void restart() override { items.clear(); }
  std::vector<std::string> items;

 private:
  std::string root_;
};

struct Case {
  const char* name;
  // A std::string because the UTF-16 row contains NUL bytes: it is built with an explicit length
  // of 10, where a C string would end after "<".
  std::string xml;
  std::string want;  // "ok" plus the items joined by "|", or the error message
};

std::string decode(const std::string& xml, const std::string& root = "") {
  ItemsRecord rec(root);
  Status st = decodeXML("p.xml", xml, rec);
  if (!st.has_value()) return st.error().message();
  std::string out = "ok";
  for (const std::string& s : rec.items) out += "|" + s;
  return out;
}

TEST(DecodeXML, StrictnessTable) {
  const std::string corrupt = "xlsx: corrupt XML in p.xml: ";
  // Well-formed extra content after the root gets this message, without a line number; malformed
  // content there, such as "&bogus;", is reported as corrupt instead.
  const std::string trailing = "xlsx: unexpected trailing content in p.xml";
  // Entities declared in a doctype count as undefined when used. In the "billion laughs" row, &c;
  // would otherwise grow to 10 * 10 * 10 = 1000 letters.
  const Case cases[] = {
      {"plain", "<r><a v=\"1\">x</a><b/></r>", "ok|a=1:x|b=-:"},
      {"predefined and numeric entities", "<r><a>&lt;&amp;&gt;&quot;&apos;&#65;&#x42;</a></r>",
       "ok|a=-:<&>\"'AB"},
      {"cdata is text", "<r><a><![CDATA[<x>]]></a></r>", "ok|a=-:<x>"},
      {"namespaced names match by local name", "<p:r xmlns:p=\"urn:x\"><p:a p:v=\"2\"/></p:r>",
       "ok|a=2:"},
      {"prolog skipped", "<?xml version=\"1.0\" encoding=\"utf-8\"?><!-- c --><?pi x?>\n<r/>",
       "ok"},
      {"comment and blank lines after the root", "<r/>\n<!-- end -->\n\n", "ok"},
      {"doctype skipped when its entity is unused",
       "<!DOCTYPE r [<!ENTITY e \"boom\">]><r><a>x</a></r>", "ok|a=-:x"},
      {"doctype attribute defaults never apply",
       "<!DOCTYPE r [<!ATTLIST a v CDATA \"fromdtd\">]><r><a/></r>", "ok|a=-:"},
      {"declared entity in text", "<!DOCTYPE r [<!ENTITY e \"boom\">]><r><a>&e;</a></r>",
       corrupt + "line 1: undefined entity"},
      {"declared entity in attribute", "<!DOCTYPE r [<!ENTITY e \"boom\">]><r><a v=\"&e;\"/></r>",
       corrupt + "line 1: undefined entity"},
      {"billion laughs",
       "<!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
       "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r><a>&c;</a></r>",
       corrupt + "line 1: undefined entity"},
      {"external entity", "<!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>",
       corrupt + "line 1: undefined entity"},
      {"undeclared entity", "<r>&nbsp;</r>", corrupt + "line 1: undefined entity"},
      {"other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>",
       corrupt + "encoding \"ISO-8859-1\" declared, only UTF-8 is read"},
      {"utf-16 bytes", std::string("\xff\xfe<\0r\0/\0>\0", 10),
       corrupt + "line 1: UTF-16 byte order mark, only UTF-8 is read"},
      {"invalid utf-8", "<r>\xff</r>", corrupt + "line 1: not well-formed (invalid token)"},
      {"unclosed root", "<r><a>", corrupt + "line 1: no element found"},
      {"empty part", "", corrupt + "no element found"},
      {"mismatched tag", "<r><a></b></r>", corrupt + "line 1: mismatched tag"},
      {"second root element", "<r/><r/>", trailing},
      {"text after the root", "<r/>\nhello", trailing},
      {"processing instruction after the root", "<r/><?pi x?>", trailing},
      {"declaration after the root", "<r/><?xml version=\"1.0\" encoding=\"UTF-8\"?>", trailing},
      {"doctype after the root", "<r/><!DOCTYPE r>", trailing},
      {"broken content after the root", "<r/>&bogus;", corrupt + "line 1: undefined entity"},
  };
  // EXPECT_EQ lets the remaining rows run after a mismatch, and the name tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(decode(c.xml), c.want) << c.name;
}

TEST(DecodeXML, RequiredRoot) {
  EXPECT_EQ(decode("<sst/>", "sst"), "ok");
  EXPECT_EQ(decode("<x:sst xmlns:x=\"urn:any\"/>", "sst"), "ok");
  EXPECT_EQ(decode("<table/>", "sst"),
            "xlsx: corrupt XML in p.xml: expected element type <sst> but have <table>");
}

TEST(DecodeXML, ErrorKeepsCause) {
  ItemsRecord rec;
  Status st = decodeXML("p.xml", "<r>", rec);
  ASSERT_FALSE(st.has_value());
  // Must stop the test on failure, since the next line dereferences the cause.
  ASSERT_NE(st.error().cause(), nullptr);
  EXPECT_EQ(st.error().cause()->message(), "line 1: no element found");
}

TEST(DecodeXML, LineNumbersSurviveASkippedDoctype) {
  EXPECT_EQ(decode("<!DOCTYPE r [\n<!ENTITY e \"x\">\n]>\n<r>\n&e;</r>"),
            "xlsx: corrupt XML in p.xml: line 5: undefined entity");
}

}  // namespace
}  // namespace tolvo::xlsx
