// generate_samples writes the five built-in sample workbooks and a C++ source
// that carries their bytes, into the folder given as its only argument.
//
// It runs at build time. Every entry gets the same fixed time stamp and
// attributes, entries are added in a fixed order and stored uncompressed, so
// the bytes (and with them the book ids the samples open as) depend on
// nothing but this file: not on the clock, not on the zlib version.
//
// It uses only the standard library and libzip, because it has to run before
// the project's own libraries are needed.
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/xml_escape.h"
#include "platform/text_path.h"

namespace {

using Row = std::vector<std::string>;  // cell texts from column A; "" is no cell
using tolvo::EscapeXML;

// One sheet's content before it becomes XML. The position of a row in rows is its sheet row, and
// the position of a text within a Row is its column, so an empty text has to stay in place to keep
// the later cells in their columns.
struct Workbook {
  std::string sheet;
  std::vector<Row> rows;
};

// 2026-11-01 00:00:00 in MS-DOS form.
constexpr zip_uint16_t kDosDate = ((2026 - 1980) << 9) | (11 << 5) | 1;
// Midnight packs to zero. writeXLSX stamps every entry with this and kDosDate, whose arithmetic
// gives (46 << 9) + (11 << 5) + 1 = 23905.
constexpr zip_uint16_t kDosTime = 0;
// The same moment as kDosDate, in the text form that core.xml needs. The two are separate
// constants, so a new date has to be entered in both.
constexpr const char* kCreated = "2026-11-01T00:00:00Z";

// Spreadsheet letters have no zero digit, so each step works on n - 1: index 0 gives "A" and 25
// gives "Z". For index 26, n is 27: 26 % 26 yields 'A', n becomes 1 and yields another 'A', so the
// result is "AA". Digits come out lowest first, hence the insertion at the front.
std::string columnLetters(size_t zeroBased) {
  std::string letters;
  size_t n = zeroBased + 1;
  while (n > 0) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  return letters;
}

constexpr const char* kXMLDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
constexpr const char* kMainNS = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr const char* kRelNS =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

// Builds the sheet part with the texts inline, so the package needs no shared-string part. Every
// cell is text, which keeps the leading zeros of values such as "00000201".
std::string worksheetXML(const Workbook& wb) {
  // The widest row sets the dimension and the column range. For clean() that is 7 columns and 102
  // rows (section line, header, 100 readings), so the reference reads A1:G102.
  size_t width = 1;
  for (const Row& r : wb.rows) width = std::max(width, r.size());
  std::ostringstream x;
  x << kXMLDecl << "<worksheet xmlns=\"" << kMainNS << "\" xmlns:r=\"" << kRelNS << "\">";
  x << "<dimension ref=\"A1:" << columnLetters(width - 1) << wb.rows.size() << "\"/>";
  x << "<sheetViews><sheetView workbookViewId=\"0\"/></sheetViews>";
  x << "<sheetFormatPr defaultRowHeight=\"15\"/>";
  x << "<cols><col min=\"1\" max=\"" << width << "\" width=\"16\" customWidth=\"1\"/></cols>";
  x << "<sheetData>";
  for (size_t i = 0; i < wb.rows.size(); ++i) {
    size_t r = i + 1;
    x << "<row r=\"" << r << "\">";
    for (size_t c = 0; c < wb.rows[i].size(); ++c) {
      const std::string& text = wb.rows[i][c];
      // An empty text writes no cell, but c still advances, so the next cell keeps its own
      // reference. In the header of ambiguous(), F and G are skipped and "Reason" still lands in
      // H2.
      if (text.empty()) continue;
      // Escaping matters here: sections() holds the reason "<estimated>", whose angle brackets
      // would otherwise be read as markup.
      x << "<c r=\"" << columnLetters(c) << r << "\" t=\"inlineStr\"><is><t>" << EscapeXML(text)
        << "</t></is></c>";
    }
    x << "</row>";
  }
  x << "</sheetData>";
  x << "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
       "footer=\"0.3\"/>";
  x << "</worksheet>";
  return x.str();
}

// Declares the type of each part. The part names must match the entry names in writeXLSX, with a
// leading slash; the .rels parts are covered by the extension default. A part that is added or
// renamed there needs its Override changed here.
std::string contentTypesXML() {
  std::string x = kXMLDecl;
  x += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
  x += "<Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
  x += "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
  x += "<Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/"
       ">";
  x +=
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
  x += "<Override PartName=\"/xl/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
  x += "<Override PartName=\"/docProps/core.xml\" "
       "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>";
  x += "<Override PartName=\"/docProps/app.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
  x += "</Types>";
  return x;
}

// The entry point of the package: a reader finds the workbook and both property parts through
// these relationships. The targets are relative to the package root.
std::string packageRelsXML() {
  std::string x = kXMLDecl;
  x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  x +=
      "<Relationship Id=\"rId1\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
      "Target=\"xl/workbook.xml\"/>";
  x += "<Relationship Id=\"rId2\" "
       "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
       "core-properties\" Target=\"docProps/core.xml\"/>";
  x += "<Relationship Id=\"rId3\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
       "extended-properties\" Target=\"docProps/app.xml\"/>";
  x += "</Relationships>";
  return x;
}

std::string appXML() {
  std::string x = kXMLDecl;
  x += "<Properties "
       "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">";
  x += "<Application>Tolvo v5</Application></Properties>";
  return x;
}

// The creation and modification times both come from kCreated rather than the clock, so that two
// runs give equal bytes.
std::string coreXML() {
  std::string x = kXMLDecl;
  x += "<cp:coreProperties "
       "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
       "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
       "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
       "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
  x += "<dc:title>Tolvo v5 sample meter readings</dc:title>";
  x += "<dc:creator>Tolvo v5</dc:creator>";
  x += std::string("<dcterms:created xsi:type=\"dcterms:W3CDTF\">") + kCreated +
       "</dcterms:created>";
  x += std::string("<dcterms:modified xsi:type=\"dcterms:W3CDTF\">") + kCreated +
       "</dcterms:modified>";
  x += "</cp:coreProperties>";
  return x;
}

// Names the single sheet. The r:id "rId1" is resolved through workbookRelsXML, so the two ids have
// to stay equal.
std::string workbookXML(const Workbook& wb) {
  std::string x = kXMLDecl;
  x += std::string("<workbook xmlns=\"") + kMainNS + "\" xmlns:r=\"" + kRelNS + "\">";
  x += "<bookViews><workbookView/></bookViews>";
  x += "<sheets><sheet name=\"" + EscapeXML(wb.sheet) + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets>";
  x += "</workbook>";
  return x;
}

// These targets are relative to the folder of workbook.xml: "worksheets/sheet1.xml" means the
// entry xl/worksheets/sheet1.xml.
std::string workbookRelsXML() {
  std::string x = kXMLDecl;
  x += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  x += "<Relationship Id=\"rId1\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
       "Target=\"worksheets/sheet1.xml\"/>";
  x += "<Relationship Id=\"rId2\" "
       "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
       "Target=\"styles.xml\"/>";
  x += "</Relationships>";
  return x;
}

// The smallest usable style table. The cells name no style and so fall back to the first cellXfs
// record, and each count attribute has to equal the number of its children.
std::string stylesXML() {
  std::string x = kXMLDecl;
  x += std::string("<styleSheet xmlns=\"") + kMainNS + "\">";
  x += "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>";
  // Excel reserves the first two fill slots for "none" and "gray125", so both are listed although
  // only the first is referenced.
  x += "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
       "<fill><patternFill patternType=\"gray125\"/></fill></fills>";
  x += "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>";
  x += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/>"
       "</cellStyleXfs>";
  x += "<cellXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" "
       "xfId=\"0\"/></cellXfs>";
  x += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/>"
       "</cellStyles>";
  x += "</styleSheet>";
  return x;
}

// Ends the process at once without unwinding the callers, so an archive still open in writeXLSX is
// never closed. As libzip writes the file in zip_close, nothing appears at the path in that case.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "generate_samples: %s\n", what.c_str());
  std::exit(1);
}

// writeXLSX writes the package with libzip and returns the file's bytes.
std::string writeXLSX(const std::filesystem::path& path, const Workbook& wb) {
  // The order here is the order of the entries in the archive, and so part of the bytes. The
  // vector also owns the buffers that libzip only borrows, so it has to live until zip_close has
  // returned.
  const std::vector<std::pair<std::string, std::string>> entries = {
      {"[Content_Types].xml", contentTypesXML()},
      {"_rels/.rels", packageRelsXML()},
      {"docProps/app.xml", appXML()},
      {"docProps/core.xml", coreXML()},
      {"xl/workbook.xml", workbookXML(wb)},
      {"xl/_rels/workbook.xml.rels", workbookRelsXML()},
      {"xl/styles.xml", stylesXML()},
      {"xl/worksheets/sheet1.xml", worksheetXML(wb)},
  };
  // ZIP_EXCL makes the open fail on an existing file, so the result of an earlier run has to go
  // first. Without the flag, libzip would open the old archive and add to it.
  std::filesystem::remove(path);
  int err = 0;
  zip_t* za = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_EXCL, &err);
  if (za == nullptr) die("cannot create " + path.string());
  for (const auto& [name, data] : entries) {
    // The last argument, 0, leaves ownership of the data with entries; libzip must not free it.
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    if (src == nullptr) die("zip source for " + name);
    zip_int64_t idx = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      // zip_file_add takes over the source only when it succeeds; after a failure it still belongs
      // to the caller.
      zip_source_free(src);
      die("zip add " + name + ": " + zip_strerror(za));
    }
    auto i = static_cast<zip_uint64_t>(idx);
    // Storing keeps the compressor out of the bytes, and the fixed time and zero attributes
    // replace values that could differ between runs or platforms.
    if (zip_set_file_compression(za, i, ZIP_CM_STORE, 0) != 0 ||
        zip_file_set_dostime(za, i, kDosTime, kDosDate, 0) != 0 ||
        zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_DOS, 0) != 0) {
      die("zip attributes " + name + ": " + zip_strerror(za));
    }
  }
  // The sources are read and the file is written in this call, so write errors surface here and
  // the read-back below has to come after it.
  if (zip_close(za) != 0) die("zip close " + path.string() + ": " + zip_strerror(za));
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) die("cannot read back " + path.string());
  return bytes;
}

// Pads with zeros on the left: pad(8, 4) gives "0008". A number longer than the width is returned
// uncut.
std::string pad(int value, int width) {
  std::string s = std::to_string(value);
  // The comparison is made in int and comes first because width - s.size() is unsigned and would
  // wrap to a huge count for a longer number.
  return std::string(width > static_cast<int>(s.size()) ? width - s.size() : 0, '0') + s;
}

// The column order that the rows built in clean() follow; the two have to change together.
const Row kHeader = {"Account", "Service", "Meter", "Period", "Event", "New Reading", "Reason"};

// clean: 100 eligible rows under one INTERIM section. `changedMeter` gets
// `changedReading` instead of its usual reading.
Workbook clean(int changedMeter = 0, const std::string& changedReading = "") {
  // The section line and the header take sheet rows 1 and 2, so reading i stands in row i + 2.
  Workbook wb{"Interim", {{"INTERIM"}, kHeader}};
  for (int i = 1; i <= 100; ++i) {
    // Services count up from 0301 to 0399; the hundredth row wraps to 0301.
    int service = i <= 99 ? 300 + i : 301;
    // Usual readings run from "5000" for meter 1 to "5099" for meter 100. As i starts at 1, the
    // default changedMeter of 0 matches no row. With clean(8, "98765"), only MTR0008 differs,
    // holding "98765" instead of "5007".
    std::string reading = i == changedMeter ? changedReading : std::to_string(4999 + i);
    wb.rows.push_back(
        {pad(i, 8), pad(service, 4), "MTR" + pad(i, 4), "2026-11", "REGULAR", reading, "21"});
  }
  return wb;
}

// ambiguous: the two columns between Event and Reason carry no header, so
// the reading column cannot be told from the headers.
Workbook ambiguous() {
  // Columns F and G both hold plausible numbers, such as 5120 and 5044, under missing header
  // cells.
  return Workbook{"Interim",
                  {{"INTERIM"},
                   {"Account", "Service", "Meter", "Period", "Event", "", "", "Reason"},
                   {"00000201", "0301", "MTR0201", "2026-11", "REGULAR", "5120", "5044", "21"},
                   {"00000202", "0302", "MTR0202", "2026-11", "REGULAR", "5210", "5150", "21"}}};
}

// sections: two sections with their own column orders and the exceptions
// the desktop self-test relies on.
Workbook sections() {
  // The INTERIM rows cover a missing reading, a zero and a text that is no number; "" writes no
  // cell, whereas "0" writes one. Under DEVIATION the second row has a reason in angle brackets
  // and the third has none. The header is repeated per section because the column order changes.
  return Workbook{"Data",
                  {{"INTERIM"},
                   {"Account", "Service", "Meter", "Period", "Event", "Reason", "New Reading"},
                   {"00100001", "0372", "INT0001", "2026-11", "REGULAR", "21", ""},
                   {"00100002", "0372", "INT0002", "2026-11", "REGULAR", "21", "0"},
                   {"00100003", "0372", "INT0003", "2026-11", "REGULAR", "21", "not read"},
                   {"DEVIATION"},
                   {"Meter", "Account", "New Reading", "Reason", "Period", "Event", "Service"},
                   {"DEV0001", "00100004", "12345", "21", "2026-11", "REGULAR", "0372"},
                   {"DEV0002", "00100005", "23456", "<estimated>", "2026-11", "REGULAR", "0372"},
                   {"DEV0003", "00100006", "34567", "", "2026-11", "REGULAR", "0372"},
                   {"DEV0004", "00100007", "45678", "21", "2026-11", "REGULAR", "0372"}}};
}

// cppBytes writes the bytes as a concatenation of octal-escaped literals.
void cppBytes(std::ostream& out, const std::string& bytes) {
  // Each byte takes four characters, so a full line carries 96 between its quotes.
  constexpr size_t kPerLine = 24;
  for (size_t i = 0; i < bytes.size(); i += kPerLine) {
    out << "    \"";
    for (size_t j = i; j < std::min(bytes.size(), i + kPerLine); ++j) {
      char buf[5];
      // An octal escape ends after three digits at most, so always writing three keeps a following
      // escape or digit apart. 'P' (80) becomes \120. The cast stops a negative char from being
      // widened into a much longer number, which buf (backslash, three digits, terminator) could
      // not hold.
      std::snprintf(buf, sizeof buf, "\\%03o", static_cast<unsigned char>(bytes[j]));
      out << buf;
    }
    out << "\"\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args = tolvo::platform::ProgramArguments(argc, argv);
  if (args.size() != 1) die("usage: generate_samples OUTPUT_FOLDER");
  std::filesystem::path dir = tolvo::platform::PathFromUTF8(args[0]);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) die("cannot create " + dir.string() + ": " + ec.message());

  struct Out {
    std::string name;
    std::string bytes;
  };
  // The position in this list becomes the number in kBytes0, kBytes1 and so on, and the order of
  // kEmbedded. The number of entries has to match kSampleCount in samples.h: more would not
  // compile, and fewer would leave empty samples at the end.
  std::vector<Out> outs;
  outs.push_back({"01-clean.xlsx", writeXLSX(dir / "01-clean.xlsx", clean())});
  // Written again from scratch, not copied: equal bytes prove the output
  // depends on the content alone.
  outs.push_back({"02-renamed.xlsx", writeXLSX(dir / "02-renamed.xlsx", clean())});
  outs.push_back({"03-changed.xlsx", writeXLSX(dir / "03-changed.xlsx", clean(8, "98765"))});
  outs.push_back({"04-ambiguous.xlsx", writeXLSX(dir / "04-ambiguous.xlsx", ambiguous())});
  outs.push_back({"05-sections.xlsx", writeXLSX(dir / "05-sections.xlsx", sections())});
  // Checked before the source is written, so bytes that vary between two writes never reach
  // samples_data.cpp.
  if (outs[0].bytes != outs[1].bytes) die("02-renamed.xlsx differs from 01-clean.xlsx");

  std::ostringstream cpp;
  cpp << "// Generated by generate_samples at build time; not edited by hand.\n";
  cpp << "#include \"samples/embedded.h\"\n\nnamespace tolvo::samples {\nnamespace {\n\n";
  for (size_t i = 0; i < outs.size(); ++i) {
    cpp << "constexpr char kBytes" << i << "[] =\n";
    cppBytes(cpp, outs[i].bytes);
    cpp << "    ;\n\n";
  }
  cpp << "}  // namespace\n\nconst Sample kEmbedded[kSampleCount] = {\n";
  for (size_t i = 0; i < outs.size(); ++i) {
    // The minus 1 drops the terminator that the compiler appends to a string literal; the explicit
    // length also keeps the zero bytes inside the workbook.
    cpp << "    {\"" << outs[i].name << "\", {kBytes" << i << ", sizeof kBytes" << i << " - 1}},\n";
  }
  cpp << "};\n\n}  // namespace tolvo::samples\n";

  std::filesystem::path cppPath = dir / "samples_data.cpp";
  // Binary mode keeps the line ends as "\n" on Windows too.
  std::ofstream out(cppPath, std::ios::binary | std::ios::trunc);
  out << cpp.str();
  // Closing flushes the buffer, so a late write error shows in the state tested next.
  out.close();
  if (!out) die("cannot write " + cppPath.string());
  return 0;
}
