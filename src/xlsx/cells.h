// Shared strings, styles and cell values: which text of a cell the review may
// use, and what must be flagged.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "xlsx/xml.h"

namespace tolvo::xlsx {

inline constexpr int64_t kMaxSharedStrings = 500000;

// RichString is a shared-string item (si) or an inline string (is).
struct RichString {
  std::optional<std::string> T;   // text of a direct "t" child
  std::vector<std::string> Runs;  // text of the "t" of each "r" child
  // text is the plain text: textOf(T) then textOf of every run.
  std::string text() const;
  // textInto is text() written over `out`, which keeps its room.
  void textInto(std::string& out) const;
  // take is text(), moving T out when it is the whole text unchanged.
  std::string take();
};

// RichStringReader fills a RichString from the events inside its element;
// `rel` is the depth below that element (1 for a direct child).
class RichStringReader {
 public:
  explicit RichStringReader(RichString& out) : out_(&out) {}
  void start(int rel, std::string_view local);
  void end(int rel);
  void text(int rel, std::string_view data);

 private:
  enum class Child { kOther, kT, kR };
  RichString* out_;
  Child child_ = Child::kOther;
  bool runText_ = false;
};

// textOf decodes the _xHHHH_ character escapes.
std::string textOf(std::string_view s);
// appendTextOf appends textOf(s) to out without a text of its own.
void appendTextOf(std::string& out, std::string_view s);

using SharedStrings = std::vector<std::string>;

// StyleTable maps a cell-format index (position of an xf under cellXfs) to a
// note: empty when the number format is General or Text, otherwise the
// description embedded in cell warnings. A note is kept once per number
// format, so a styles part that lists one format a million times costs an
// index per xf, not a million copies of its note.
class StyleTable {
 public:
  StyleTable() = default;
  // One xf per note, in order (for tests and fixed tables).
  StyleTable(std::initializer_list<std::string_view> notes) {
    for (std::string_view n : notes) addXf(addNote(std::string(n)));
  }
  // addNote stores a note and returns its number for addXf.
  uint32_t addNote(std::string note) {
    notes_.push_back(std::move(note));
    return static_cast<uint32_t>(notes_.size() - 1);
  }
  void addXf(uint32_t note) { xfs_.push_back(note); }

  size_t size() const { return xfs_.size(); }
  const std::string& operator[](size_t xf) const { return notes_[xfs_[xf]]; }
  bool operator==(const StyleTable& other) const {
    if (size() != other.size()) return false;
    for (size_t i = 0; i < size(); ++i) {
      if ((*this)[i] != other[i]) return false;
    }
    return true;
  }

 private:
  std::vector<uint32_t> xfs_;
  std::vector<std::string> notes_;
};

Result<SharedStrings> parseSharedStrings(std::string_view partName, std::string_view bytes);
Result<StyleTable> parseStyles(std::string_view partName, std::string_view bytes);

// CellXML is one "c" element as the worksheet reader decodes it.
struct CellXML {
  std::string R;  // reference, may be empty
  std::string T;  // type, may be empty
  std::optional<int64_t> S;
  bool HasF = false;  // an "f" child exists
  std::string FKind;  // its "t" attribute
  std::optional<std::string> V;
  std::optional<RichString> Is;
};

struct CellValue {
  std::string Value;
  std::vector<std::string> Warnings;
  bool HasValue = false;
};

// cellValue decides the text a cell gives, or its worksheet-failing error.
Result<CellValue> cellValue(const CellXML& cell, const StyleTable& styles, std::string_view label,
                            const SharedStrings& shared);
// cellValueTo is cellValue written straight where the caller keeps it: the
// text into `value`, which must be empty (a row's cell, so the text is
// written once, in its place), and the warnings appended to `warnings`. It
// returns whether the cell has a value; without one, `value` stays empty.
Result<bool> cellValueTo(const CellXML& cell, const StyleTable& styles, std::string_view label,
                         const SharedStrings& shared, std::string& value,
                         std::vector<std::string>& warnings);

}  // namespace tolvo::xlsx
