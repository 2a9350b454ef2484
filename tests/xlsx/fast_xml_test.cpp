// The fast tokenizer against expat: what it reads must read the same, what it
// does not read must end exactly as expat alone ends, and a reader that gave
// up late must leave every sink and budget as expat alone leaves them.
#include "xlsx/fast_xml.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <vector>

#include "base/strings.h"
#include "book.h"
#include "xlsx/package.h"
#include "xlsx/worksheet.h"
#include "xml_event_log.h"

namespace tolvo::xlsx {
namespace {

using testing::XmlEventLog;

struct Mode {
  XmlShape shape;
  bool namespaces;
};
constexpr Mode kModes[] = {{XmlShape::kDocument, false},
                           {XmlShape::kDocument, true},
                           {XmlShape::kStream, false},
                           {XmlShape::kStream, true}};

const char* endName(XmlEnd e) {
  switch (e) {
    case XmlEnd::kDone:
      return "done";
    case XmlEnd::kStopped:
      return "stopped";
    case XmlEnd::kFailed:
      return "failed";
    case XmlEnd::kNoElement:
      return "no element";
    case XmlEnd::kTrailing:
      return "trailing";
  }
  return "?";
}

// compare runs one input in one mode on both paths and on the layer as the
// readers see it; it returns whether the fast path read it, and sets
// authority_end to how expat ended.
bool compare(const std::string& name, std::string_view xml, Mode m,
             XmlEnd* authority_end = nullptr) {
  SCOPED_TRACE(name + (m.namespaces ? " (namespaces)" : " (names as written)") +
               (m.shape == XmlShape::kStream ? " stream" : " document"));
  XmlEventLog fast, authority, both;
  FastEnd f = fastStreamXML(xml, fast, m.shape, m.namespaces);
  XmlOutcome e = streamXMLWithExpat(xml, authority, m.shape, m.namespaces);
  XmlOutcome b = streamXML(xml, both, m.shape, m.namespaces);
  if (f == FastEnd::kDone) {
    EXPECT_STREQ(endName(e.end), "done") << e.cause;
    EXPECT_EQ(fast.events(), authority.events());
  } else {
    EXPECT_NE(f, FastEnd::kStopped);
    if (f == FastEnd::kGaveUp) {
      EXPECT_EQ(fast.events(), "");
    }
  }
  EXPECT_STREQ(endName(b.end), endName(e.end));
  EXPECT_EQ(b.cause, e.cause);
  EXPECT_EQ(both.events(), authority.events());
  if (authority_end) *authority_end = e.end;
  return f == FastEnd::kDone;
}

TEST(FastXml, ReadsTheSubsetAsExpatDoesAndLeavesTheRestToIt) {
  struct Case {
    const char* name;
    std::string xml;
    bool plain;       // read by the fast path with names as written
    bool namespaces;  // read by it with namespaces resolved
  };
  const std::string sml = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const Case cases[] = {
      {"shared strings part",
       "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<sst xmlns=\"" + sml +
           "\" count=\"1\"><si><t xml:space=\"preserve\"> a&amp;b\r\nc\rd </t></si></sst>",
       true, true},
      {"byte order mark and a lower-case declaration",
       "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?><a/>", true, true},
      {"references", "<a>&lt;&amp;&gt;&quot;&apos;&#65;&#x42;&#0066;&#x10FFFF;&#xE000;</a>", true,
       true},
      {"attribute values normalised, references kept",
       "<a b=\"\t1\r\n2\r3\n4&#9;&#10;&#13;&amp;\" c='\"' d=\"'\"/>", true, true},
      {"cdata with line ends", "<a>x<![CDATA[<b>&amp;\r\ny\rz]]]>w</a>", true, true},
      {"comments everywhere blank text is", "<!-- p --><a><!-- -x- -->t<!---->u</a><!-- e -->\n",
       true, true},
      {"white space inside tags", "<a  b = '1'\n\tc=\"2\" >x</a\n>", true, true},
      {"multi-byte text and values",
       "<a b=\"\xE2\x82\xAC\">\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBF\xBD]]</a>", true, true},
      {"namespace scopes",
       "<a xmlns=\"u\" xmlns:p=\"v\" p:x=\"1\" x=\"2\"><p:b xmlns:p=\"w\" p:x=\"3\"/>"
       "<c xmlns=\"\"><p:d/></c><xml:e xml:lang=\"en\"/></a>",
       true, true},
      {"one local name in two namespaces", "<a xmlns:p=\"u\" xmlns:q=\"v\" p:x=\"1\" q:x=\"2\"/>",
       true, true},
      {"element spelt as a declaration", "<xmlns>t</xmlns>", true, true},
      {"unbound prefix", "<p:a/>", true, false},
      {"one attribute twice after resolution",
       "<a xmlns:p=\"u\" xmlns:q=\"u\" p:x=\"1\" q:x=\"2\"/>", true, false},
      {"two colons", "<a xmlns:a=\"u\"><a:b:c/></a>", true, false},
      {"local name starting with a digit", "<a p:2=\"1\"/>", true, false},
      {"undeclared prefix", "<a xmlns:p=\"\"/>", true, false},
      {"xml prefix redeclared", "<a xmlns:xml=\"http://www.w3.org/XML/1998/namespace\"/>", true,
       false},
      {"document type declaration", "<!DOCTYPE a><a/>", false, false},
      {"processing instruction in the prolog", "<?pi x?><a/>", false, false},
      {"processing instruction inside", "<a>x<?pi x?>y</a>", false, false},
      {"second root", "<a/><b/>", false, false},
      {"text after the root", "<a/>x", false, false},
      {"declaration not at the start", " <?xml version=\"1.0\"?><a/>", false, false},
      {"other encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", false, false},
      {"version 1.1", "<?xml version=\"1.1\"?><a/>", false, false},
      {"utf-16 byte order mark", std::string("\xFF\xFE<\0a\0/\0>\0", 10), false, false},
      {"non-ASCII name", "<\xC3\xA9/>", false, false},
      {"empty input", "", false, false},
      {"only a comment", "<!-- c -->", false, false},
      {"unclosed root", "<a><b/>", false, false},
      {"mismatched tag", "<a><b></a></b>", false, false},
      {"reference to nothing", "<a>&#0;</a>", false, false},
      {"reference to a surrogate", "<a>&#xD800;</a>", false, false},
      {"reference past U+10FFFF", "<a>&#x110000;</a>", false, false},
      {"reference to U+FFFE", "<a>&#xFFFE;</a>", false, false},
      {"upper-case X in a reference", "<a>&#X41;</a>", false, false},
      {"reference without its semicolon", "<a>&amp</a>", false, false},
      {"undefined entity", "<a>&nbsp;</a>", false, false},
      {"cdata end in text", "<a>]]></a>", false, false},
      {"double hyphen in a comment", "<a><!-- x -- y --></a>", false, false},
      {"comment ending in a hyphen", "<a><!-- x ---></a>", false, false},
      {"control character", "<a>\x01</a>", false, false},
      {"control character in an attribute", "<a b=\"\x1F\"/>", false, false},
      {"invalid byte", "<a>\xFF</a>", false, false},
      {"overlong form", "<a>\xC0\xAF</a>", false, false},
      {"encoded surrogate", "<a>\xED\xA0\x80</a>", false, false},
      {"U+FFFF", "<a>\xEF\xBF\xBF</a>", false, false},
      {"past U+10FFFF", "<a>\xF4\x90\x80\x80</a>", false, false},
      {"truncated sequence", "<a>\xE2\x82</a>", false, false},
      {"duplicate attribute", "<a b=\"1\" b=\"2\"/>", false, false},
      {"attributes without space", "<a b=\"1\"c=\"2\"/>", false, false},
      {"less-than in a value", "<a b=\"<\"/>", false, false},
      {"unquoted value", "<a b=1/>", false, false},
      {"space after the less-than", "< a/>", false, false},
  };
  // Past the fast path's limits: the rest is left to expat.
  std::string deep, wide = "<a";
  for (int i = 0; i < 65; ++i) deep += Str("<e xmlns:p", i, "=\"u", i, "\">");
  for (int i = 0; i < 65; ++i) deep += "</e>";
  for (int i = 0; i < 33; ++i) wide += Str(" a", i, "=\"\"");
  const Case limits[] = {
      {"65 declarations in scope", deep, true, false},
      {"33 attributes", wide + "/>", false, false},
  };
  for (const auto& list : {std::span<const Case>(cases), std::span<const Case>(limits)}) {
    for (const Case& c : list) {
      for (Mode m : kModes) {
        bool read = compare(c.name, c.xml, m);
        EXPECT_EQ(read, m.namespaces ? c.namespaces : c.plain)
            << c.name << (m.namespaces ? " (namespaces)" : " (names as written)");
      }
    }
  }
}

// The scans pass over plain bytes a block at a time, and one at a time near
// the end of the input: every byte that needs a look of its own must stop
// them wherever it falls, and no plain byte may. Each piece goes at every
// offset 0-31 of a run of plain bytes in each place a scan runs, with a long
// run after it (a block holds it) or none (the byte-wise tail may), and after
// a reference too (the scan that follows a decoded piece). The fast path must
// read exactly what expat reads, with the same events.
TEST(FastXml, EveryByteStopsTheScansWhereItMustAtEveryOffset) {
  std::vector<std::string> pieces;
  for (int c = 0; c < 0x80; ++c) pieces.emplace_back(1, static_cast<char>(c));
  for (const char* s : {"\xC3\xA9",
                        "\xE2\x82\xAC",
                        "\xF0\x9F\x98\x80",
                        "\xEF\xBF\xBD\xC3\xA9",
                        "\x80",
                        "\xBF",
                        "\xC0\xAF",
                        "\xC2",
                        "\xE2\x82",
                        "\xED\xA0\x80",
                        "\xEF\xBF\xBE",
                        "\xEF\xBF\xBF",
                        "\xF4\x90\x80\x80",
                        "\xF8",
                        "\xFF",
                        "]]>",
                        "]]",
                        "--",
                        "-->",
                        "&amp;",
                        "&#10;",
                        "&#x9;",
                        "&lt",
                        "\r\n",
                        "\r",
                        "\"'"}) {
    pieces.emplace_back(s);
  }
  const struct {
    const char* open;
    const char* close;
    bool decodes;  // references are read here
  } places[] = {
      {"<a>", "</a>", true},         {"<a b=\"", "\"/>", true},          {"<a b='", "'/>", true},
      {"<a><!--", "--></a>", false}, {"<a><![CDATA[", "]]></a>", false},
  };
  const Mode modes[] = {{XmlShape::kStream, false}, {XmlShape::kDocument, true}};
  int read = 0;
  for (const auto& place : places) {
    for (const char* before : {"", "&#65;"}) {
      if (*before && !place.decodes) continue;
      for (const std::string& piece : pieces) {
        for (int offset = 0; offset < 32; ++offset) {
          for (size_t after : {0, 40}) {
            const std::string xml = place.open + std::string(before) + std::string(offset, 'x') +
                                    piece + std::string(after, 'y') + place.close;
            for (Mode m : modes) {
              XmlEnd authority;
              const bool fast = compare(xml, xml, m, &authority);
              EXPECT_EQ(fast, authority == XmlEnd::kDone) << xml;
              read += fast;
            }
          }
        }
      }
    }
  }
  EXPECT_GT(read, 0);
}

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::map<std::string, std::string> partsOf(const std::string& bytes) {
  zip_error_t err;
  zip_error_init(&err);
  std::map<std::string, std::string> parts;
  if (zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err)) {
    if (zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err)) {
      if (auto pkg = loadPackage(z, bytes); pkg.has_value()) parts = std::move(pkg->parts);
      zip_discard(z);
    } else {
      zip_source_free(src);
    }
  }
  zip_error_fini(&err);
  return parts;
}

// Every XML part of the real workbooks is read by the fast path, and every
// input the fuzzer found a disagreement in now agrees.
TEST(FastXml, RealWorkbooksReadFastAndFuzzFindingsAgree) {
  int parts = 0;
  for (const auto& entry : std::filesystem::directory_iterator(TOLVO_XLSX_FIXTURES "/real")) {
    if (entry.path().extension() != ".xlsx") continue;
    for (const auto& [name, data] : partsOf(fileBytes(entry.path()))) {
      if (!name.ends_with(".xml") && !name.ends_with(".rels")) continue;
      ++parts;
      for (Mode m : kModes)
        EXPECT_TRUE(compare(entry.path().filename().string() + " " + name, data, m));
    }
  }
  EXPECT_GT(parts, 0) << "no real workbooks in " << TOLVO_XLSX_FIXTURES;
  for (const auto& entry : std::filesystem::directory_iterator(TOLVO_XML_REGRESSIONS)) {
    const std::string bytes = fileBytes(entry.path());
    for (Mode m : kModes) compare(entry.path().filename().string(), bytes, m);
  }
}

TEST(FastXml, SinkStopsBothPathsAtTheSameEvent) {
  const std::string xml = "<a><b x=\"1\">t</b><c/><d>u</d></a>";
  for (int stop = 1; stop <= 6; ++stop) {
    XmlEventLog fast(stop), authority(stop);
    EXPECT_EQ(fastStreamXML(xml, fast, XmlShape::kDocument, true), FastEnd::kStopped);
    EXPECT_EQ(streamXMLWithExpat(xml, authority, XmlShape::kDocument, true).end, XmlEnd::kStopped);
    EXPECT_EQ(fast.events(), authority.events()) << stop;
  }
}

// lateTrouble puts `trouble` just before a part's last end tag, where the
// fast path has delivered all but that event; earlyPI puts a processing
// instruction after the declaration, where it gives up before any event.
// Expat ignores both instructions, so early and late must read the same.
std::string lateTrouble(std::string part, const std::string& trouble) {
  return part.insert(part.rfind("</"), trouble);
}
std::string earlyPI(std::string part) {
  size_t at = part.starts_with("<?xml") ? part.find("?>") + 2 : 0;
  return part.insert(at, "<?early?>");
}

// render sums the rows up: their count, cells and warnings, and the last row.
std::string render(const Result<WorksheetContent>& r, const Budget& b) {
  std::string out = Str("budget ", b.Cells, "/", b.TextBytes, "/", b.WarningBytes, ": ");
  if (!r.has_value()) return out + r.error().message();
  size_t cells = 0, warnings = 0;
  for (const Row& row : r->Rows) {
    cells += row.Cells.size();
    warnings += row.Warnings.size();
  }
  out += Str(r->Rows.size(), " rows, ", cells, " cells, ", warnings, " warnings");
  if (!r->Rows.empty()) {
    const Row& last = r->Rows.back();
    out += Str(", last ", last.Index, ":");
    for (const std::string& c : last.Cells) out += c + ",";
    for (const std::string& w : last.Warnings) out += "{" + w + "}";
  }
  return out;
}

TEST(FastXml, LateGiveUpReadsTheWorksheetOnceWithItsBudget) {
  // 1,000 hidden rows of 10 cells: 10,000 cells, 10,000 bytes of cell text and
  // of warnings, against budgets that could not pay for them twice.
  std::string rows;
  for (int r = 1; r <= 1000; ++r) {
    rows += Str("<row r=\"", r, "\" hidden=\"1\">");
    for (int c = 0; c < 10; ++c) rows += "<c><v>7</v></c>";
    rows += "</row>";
  }
  const std::string sheet = testing::WorksheetXML(rows);
  const struct {
    const char* name;
    std::string xml;
  } cases[] = {
      {"instruction after the cells", lateTrouble(sheet, "<?late?>")},
      {"invalid byte after the cells", lateTrouble(sheet, "<x>\xFF</x>")},
      {"declaration after the cells", lateTrouble(sheet, "<!DOCTYPE worksheet>")},
      {"undefined entity after the cells", lateTrouble(sheet, "&nbsp;")},
  };
  const SharedStrings shared;
  const StyleTable styles;
  for (const auto& c : cases) {
    XmlEventLog probe;
    ASSERT_EQ(fastStreamXML(c.xml, probe, XmlShape::kStream, false), FastEnd::kGaveUpAfterEvents)
        << c.name;
    Budget late{15000, 15000, 15000};
    auto lateRead = readWorksheet("s.xml", c.xml, shared, styles, late);
    Budget early{15000, 15000, 15000};
    auto earlyRead = readWorksheet("s.xml", earlyPI(c.xml), shared, styles, early);
    EXPECT_EQ(render(lateRead, late), render(earlyRead, early)) << c.name;
    EXPECT_EQ(late.Cells, 5000) << c.name;
  }
}

std::string render(const Result<std::vector<Sheet>>& r) {
  if (!r.has_value()) return r.error().message();
  std::string out;
  for (const Sheet& s : r.value()) {
    out += s.Name + ":";
    for (const Row& row : s.Rows) {
      out += Str(row.Index, "[");
      for (const std::string& c : row.Cells) out += c + ",";
      for (const std::string& w : row.Warnings) out += "{" + w + "}";
      out += "]";
    }
    out += ";";
  }
  return out;
}

TEST(FastXml, LateGiveUpInAnyPartReadsTheWorkbookOnce) {
  const testing::Book book = testing::MinimalBook(
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" s=\"1\"><v>2</v></c></row>",
      {"Account", "Meter"}, "<xf numFmtId=\"0\"/><xf numFmtId=\"164\"/>",
      "<numFmt numFmtId=\"164\" formatCode=\"0.0\"/>");
  const std::string want = render(book.read());
  ASSERT_NE(want.find("Sheet1:1[Account,"), std::string::npos) << want;

  for (const auto& e : book.entries) {
    testing::Book late = book, early = book;
    late.set(e.name, lateTrouble(e.data, "<?late?>"));
    early.set(e.name, earlyPI(e.data));
    EXPECT_EQ(render(late.read()), want) << e.name;
    EXPECT_EQ(render(early.read()), want) << e.name;
  }
  // Lists read twice would show only past their ends, so they are compared
  // whole.
  const std::string sst = testing::SharedStringsXML({"Account", "Meter"});
  EXPECT_EQ(parseSharedStrings("s", lateTrouble(sst, "<?late?>")).value(),
            parseSharedStrings("s", sst).value());
  const std::string styles =
      "<styleSheet><numFmts><numFmt numFmtId=\"164\" formatCode=\"0.0\"/></numFmts>"
      "<cellXfs><xf numFmtId=\"0\"/><xf numFmtId=\"164\"/></cellXfs></styleSheet>";
  EXPECT_EQ(parseStyles("s", lateTrouble(styles, "<?late?>")).value(),
            parseStyles("s", styles).value());
}

}  // namespace
}  // namespace tolvo::xlsx
