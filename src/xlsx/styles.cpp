/*
 * Works out, for each cell style in the styles part, the note that tells a reader its number
 * format is more than plain. StylesRecord collects the declared formats and the format id of each
 * "xf"; parseStyles then turns every id into a note and adds the styles to the table in document
 * order. Formats that need no remark get an empty note.
 */
#include <map>

#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "xlsx/cells.h"

namespace tolvo::xlsx {
namespace {

// The built-in number formats that change what a stored number means. Ids 23
// to 36 are absent on purpose: they read as plain numbers.
const char* builtinFormat(int64_t id) {
  switch (id) {
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
      return "#,##0";
    case 4:
      return "#,##0.00";
    case 5:
    // Ids that share a meaning but differ in detail get a describing word instead of a format
    // code.
    case 6:
    case 7:
    case 8:
      return "currency";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 11:
      return "0.00E+00";
    case 12:
      return "# ?/?";
    case 13:
      return "# ?\?/?\?";
    case 14:
    case 15:
    case 16:
    case 17:
      return "date";
    case 18:
    case 19:
    case 20:
    case 21:
      return "time";
    case 22:
      return "date-time";
    case 37:
    case 38:
      return "#,##0;(#,##0)";
    case 39:
    case 40:
      return "#,##0.00;(#,##0.00)";
    case 41:
    case 42:
    case 43:
    case 44:
      return "accounting";
    case 45:
    case 46:
    case 47:
      return "time";
    case 48:
      return "##0.0E+0";
    case 49:
      return "@";
    default:
      // Null means there is no description; parseStyles then decides by the id's range.
      return nullptr;
  }
}

// A format code is quoted in the warning of every cell styled with it, so a
// long code is cut (at a character boundary) with "…" inside the quotes.
constexpr size_t kMaxQuotedCodePoints = 255;

// Only bytes that start a character are counted. The cut comes when character 256 begins, so a
// code of exactly 255 characters is quoted whole.
std::string quotedCode(std::string_view code) {
  size_t points = 0;
  for (size_t i = 0; i < code.size(); ++i) {
    // UTF-8 continuation bytes have the top bits 10: in E2 80 A6 only E2 is counted, so the three
    // bytes are one character.
    if ((static_cast<unsigned char>(code[i]) & 0xC0) == 0x80) continue;  // inside a character
    if (points == kMaxQuotedCodePoints) return Quote(Str(code.substr(0, i), "\u2026"));
    ++points;
  }
  return Quote(code);
}

// Id 49 counts as text whatever code the part declares for it.
bool isTextFormat(int64_t id, std::string_view code) {
  return id == 49 || code == "@" || EqualFoldASCII(code, "general");
}

// Gathers formats and styles without judging them, since an "xf" can only be matched to its format
// once the whole part has been read. The section is tracked because an "xf" also occurs outside
// "cellXfs", and those must not shift the positions of the cell styles.
class StylesRecord final : public XmlRecord {
 public:
  struct NumFmt {
    int64_t id;
    std::string code;
  };

  std::string_view root() const override { return "styleSheet"; }

  bool start(int depth, const XmlName& name, const XmlAttrs& attrs) override {
    if (depth == 2) {
      section_ = name.local == "numFmts"   ? Section::kNumFmts
                 : name.local == "cellXfs" ? Section::kCellXfs
                                           : Section::kOther;
      return true;
    }
    if (depth != 3) return true;
    if (section_ == Section::kNumFmts && name.local == "numFmt") {
      NumFmt f{0, {}};
      if (!readId(attrs, f.id)) return false;
      if (auto code = attrs.get("formatCode")) f.code = *code;
      numFmts.push_back(std::move(f));
    } else if (section_ == Section::kCellXfs && name.local == "xf") {
      int64_t id = 0;
      if (!readId(attrs, id)) return false;
      xfs.push_back(id);
    }
    return true;
  }
  void end(int depth) override {
    if (depth == 2) section_ = Section::kOther;
  }
  void restart() override {
    numFmts.clear();
    xfs.clear();
    section_ = Section::kOther;
  }

  std::vector<NumFmt> numFmts;
  std::vector<int64_t> xfs;

 private:
  enum class Section { kOther, kNumFmts, kCellXfs };

  // An absent attribute leaves the caller's 0, which parseStyles treats as General. A malformed
  // one sets the failure text and stops the decoding.
  bool readId(const XmlAttrs& attrs, int64_t& out) {
    auto v = attrs.get("numFmtId");
    if (!v) return true;
    if (!parseXmlInt(*v, out)) {
      failure = Str("invalid integer numFmtId ", Quote(*v));
      return false;
    }
    return true;
  }
  Section section_ = Section::kOther;
};

}  // namespace

Result<StyleTable> parseStyles(std::string_view partName, std::string_view bytes) {
  StylesRecord record;
  Status st = decodeXML(partName, bytes, record);
  if (!st.has_value()) return Fail(st.error());

  std::map<int64_t, std::string> custom;
  for (const auto& f : record.numFmts) {
    // Formats without an id are all stored under 0, so two of them also count as duplicates.
    if (!custom.emplace(f.id, f.code).second) {
      return Fail(Str("xlsx: duplicate numFmtId ", f.id, " in styles"));
    }
  }
  // The note depends on the number format id alone: made once per id.
  StyleTable table;
  std::map<int64_t, uint32_t> noteOf;
  for (int64_t n : record.xfs) {
    // For the ids 0, 14, 14, 0 a note is added twice, but a style four times: skipping a repeated
    // one would shift the styles after it.
    auto known = noteOf.find(n);
    if (known != noteOf.end()) {
      table.addXf(known->second);
      continue;
    }
    std::string note;
    // Tested first, so a format the part declares for id 0 has no effect.
    if (n == 0) {
      // General
    } else if (auto it = custom.find(n); it != custom.end()) {
      // The part's own declaration wins over the built-in meaning of the same id.
      if (!isTextFormat(n, it->second)) {
        note = Str("numeric format ", quotedCode(it->second), " (numFmtId ", n, ")");
      }
    } else if (const char* desc = builtinFormat(n)) {
      if (n != 49) note = Str("numeric format ", desc, " (numFmtId ", n, ")");
    } else if (n > 49 && n < 164) {
      // Ids 50 to 163 are reported only when the part does not declare them. Other ids without a
      // description, such as 23 or 200, keep the empty note.
      note = Str("unsupported numeric format (numFmtId ", n, ")");
    }
    const uint32_t id = table.addNote(std::move(note));
    noteOf.emplace(n, id);
    table.addXf(id);
  }
  return table;
}

}  // namespace tolvo::xlsx
