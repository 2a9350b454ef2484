/*
 * Recognises header rows and converts between written mappings and column numbers. autoMap names
 * each cell's field through fieldOf and writes one letter per field, with "-" for a field that is
 * missing or found twice. parseMapping reads such text back into 1-based columns but accepts "-"
 * for the reason alone, so an incomplete automatic mapping fails there until its gaps are filled.
 */
#include "review/mapping.h"

#include <algorithm>

#include "base/unicode_case.h"
#include "base/utf8.h"
#include "xlsx/xlsx.h"

namespace tolvo::review {
namespace {

constexpr std::string_view kMappingCountMessage =
    "enter seven letters in field order, using - for an absent reason";
constexpr std::string_view kMappingUniqueMessage = "choose unique columns for all required fields";

// The text must be in the form normalize produces, and the field must be a name in kFields, or the
// entry has no effect. fieldOf also gives up on ASCII characters other than letters, "#" and
// separators, so a synonym with a digit would need a change there.
struct Synonym {
  std::string_view text;
  std::string_view field;
};

// Compared exactly as written: lower case, single spaces, "#" included.
constexpr Synonym kSynonyms[] = {
    {"acct", "account"},
    {"account #", "account"},
    {"account no", "account"},
    {"account number", "account"},
    {"service id", "service"},
    {"service no", "service"},
    {"service code", "service"},
    {"service type", "service"},
    {"meter #", "meter"},
    {"meter id", "meter"},
    {"meter no", "meter"},
    {"meter number", "meter"},
    {"month", "period"},
    {"billing month", "period"},
    {"billing period", "period"},
    {"event kind", "event"},
    {"event type", "event"},
    {"nr", "new reading"},
    {"new read", "new reading"},
    {"new readings", "new reading"},
    {"actual reading", "new reading"},
    {"corrected reading", "new reading"},
    {"rsn", "reason"},
    {"reason code", "reason"},
};

// splitWords splits on Unicode white space, dropping empty words.
std::vector<std::string_view> splitWords(std::string_view s) {
  // The words are views into s, so the text behind it must outlive them.
  std::vector<std::string_view> words;
  size_t start = std::string_view::npos;
  size_t pos = 0;
  while (pos < s.size()) {
    Rune r = DecodeRune(s, pos);
    if (IsSpace(r.value)) {
      if (start != std::string_view::npos) {
        words.push_back(s.substr(start, pos - start));
        start = std::string_view::npos;
      }
    } else if (start == std::string_view::npos) {
      start = pos;
    }
    pos += r.size;
  }
  if (start != std::string_view::npos) words.push_back(s.substr(start));
  return words;
}

}  // namespace

// "Account_No." becomes "account no" and then "account". Text that matches no synonym is returned
// in its folded form.
std::string normalize(std::string_view header) {
  std::string folded(header);
  for (char& c : folded) {
    if (c == '_' || c == '-' || c == '.') c = ' ';
  }
  folded = ToLowerUnicode(folded);
  std::string joined;
  for (std::string_view word : splitWords(folded)) {
    if (!joined.empty()) joined += ' ';
    joined += word;
  }
  for (const Synonym& syn : kSynonyms) {
    if (joined == syn.text) return std::string(syn.field);
  }
  return joined;
}

namespace {

// The longest text a cell can normalise to and still name a field.
constexpr size_t kLongestName = [] {
  size_t n = 0;
  for (std::string_view f : kFields) n = std::max(n, f.size());
  for (const Synonym& s : kSynonyms) n = std::max(n, s.text.size());
  return n;
}();

int fieldNamed(std::string_view name) {
  for (int f = 0; f < kFieldCount; ++f) {
    if (name == kFields[f]) return f;
  }
  return -1;
}

bool isASCIISpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// fieldOf is the field whose name normalize(cell) is, or -1. Most cells of a
// sheet are data, and a header test runs on nearly every row, so an ASCII
// cell is normalised in place and given up at the first character no field
// name or synonym holds; other cells take the full Unicode path.
int fieldOf(std::string_view cell) {
  char name[kLongestName];
  size_t size = 0;
  bool space = false;
  for (char c : cell) {
    // The partial name is dropped and the whole cell is normalised afresh, so both paths must
    // agree on what names a field.
    if (static_cast<unsigned char>(c) >= 0x80) return fieldNamed(normalize(cell));
    if (c == '_' || c == '-' || c == '.' || isASCIISpace(c)) {
      // A separator is held back until the next letter or "#", which drops leading and trailing
      // ones and makes a run count as one space.
      space = size > 0;
      continue;
    }
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if ((c < 'a' || c > 'z') && c != '#') return -1;
    // A held space needs a second place in the buffer, so this bound keeps both writes below
    // inside name.
    if (size + (space ? 2 : 1) > kLongestName) return -1;
    if (space) name[size++] = ' ';
    space = false;
    name[size++] = c;
  }
  std::string_view joined(name, size);
  for (const Synonym& syn : kSynonyms) {
    if (joined == syn.text) return fieldNamed(syn.field);
  }
  return fieldNamed(joined);
}

}  // namespace

AutoMapping autoMap(const std::vector<std::string>& cells) {
  std::array<int, kFieldCount> found{};
  std::array<int, kFieldCount> matches{};
  for (size_t j = 0; j < cells.size(); ++j) {
    int f = fieldOf(cells[j]);
    if (f < 0) continue;
    // found keeps the last match, which is used only when it is the sole one.
    ++matches[f];
    found[f] = static_cast<int>(j) + 1;
  }

  AutoMapping out;
  int matchedFields = 0;
  for (int f = 0; f < kFieldCount; ++f) {
    if (matches[f] > 0) ++matchedFields;
    if (f > 0) out.Map += ' ';
    out.Map += matches[f] == 1 ? Letter(found[f]) : "-";
  }
  // Fields found twice still count. "Account", "Meter", "Meter No", "Period" match three fields,
  // so the row is a header with the map "A - - D - - -".
  out.Header = matchedFields >= 3;
  return out;
}

int column(std::string_view token) {
  // Three letters give at most 18278, so value cannot overflow. "AB" is 1 * 26 + 2 = 28.
  if (token.empty() || token.size() > 3) return 0;
  int value = 0;
  for (char c : token) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') return 0;
    value = value * 26 + (c - 'A' + 1);
  }
  return value > kMaxColumn ? 0 : value;
}

// colName counts from zero, so column must be at least 1; 28 gives "AB".
std::string Letter(int column) { return xlsx::colName(column - 1); }

Result<Mapping> parseMapping(std::string_view written) {
  // The tokens point into this copy, so it must not change once it is split.
  std::string text(written);
  for (char& c : text) {
    if (c == ',') c = ' ';
  }
  text = ToUpperASCII(text);
  std::vector<std::string_view> tokens = splitWords(text);
  if (tokens.size() != kFieldCount) return Fail(std::string(kMappingCountMessage));

  Mapping m{};
  for (int i = 0; i < kFieldCount; ++i) {
    if (i == kReasonField && tokens[i] == "-") {
      m[i] = 0;
      continue;
    }
    int col = column(tokens[i]);
    bool used = false;
    for (int k = 0; k < i; ++k) used = used || m[k] == col;
    // Zero covers a malformed token, a column past the limit and "-" for a required field. "A B C
    // D E F F" fails because the last column is already taken, while "A B C D E F -" parses.
    if (col == 0 || used) return Fail(std::string(kMappingUniqueMessage));
    m[i] = col;
  }
  return m;
}

}  // namespace tolvo::review
