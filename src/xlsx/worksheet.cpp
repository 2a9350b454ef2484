#include "xlsx/worksheet.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

#include "base/quote.h"
#include "base/strings.h"
#include "xlsx/fast_xml_tokenizer.h"

namespace tolvo::xlsx {
namespace {

// ColumnLetters is a column's letters, right-aligned in two places: columns
// stay below kMaxColumns, and two letters name every one of them.
struct ColumnLetters {
  char text[2];
  uint8_t count;
};
static_assert(kMaxColumns <= 26 * 27, "two letters name every column");

// columnLetters holds every column's letters, made once by colLetters: each
// cell needs its label, and the conversion's loop costs more than the rest
// of the label.
const std::array<ColumnLetters, kMaxColumns>& columnLetters() {
  static const std::array<ColumnLetters, kMaxColumns> table = [] {
    std::array<ColumnLetters, kMaxColumns> t{};
    for (int col = 0; col < kMaxColumns; ++col) {
      char letters[kMaxColLetters];
      const int count = colLetters(col, letters);
      ColumnLetters& entry = t[static_cast<size_t>(col)];
      entry.count = static_cast<uint8_t>(count);
      std::memcpy(entry.text + 2 - count, letters, static_cast<size_t>(count));
    }
    return t;
  }();
  return table;
}

// is1 tests a one-letter name, the cell's attributes and children, without
// a comparison call: it runs several times for every cell.
bool is1(std::string_view name, char c) { return name.size() == 1 && name[0] == c; }

// WorksheetReader walks the token stream of one worksheet. Rows and cells are
// handled as their elements end, so a cell is decoded whole before any rule
// looks at it.
class WorksheetReader final {
 public:
  WorksheetReader(std::string_view part, const SharedStrings& shared, const StyleTable& styles,
                  Budget& budget)
      : part_(part), shared_(shared), styles_(styles), budget_(budget) {}

  bool startElement(const XmlName& name, const XmlAttrs& attrs) {
    const int level = ++depth_;  // the root element is level 1
    if (inCell_) return cellStart(level, name, attrs);
    if (skipLevel_ != 0 || inMerge_) return true;
    if (inRow_) {
      if (level == rowLevel_ + 1 && is1(name.local, 'c')) return beginCell(level, attrs);
      skipLevel_ = level;  // any other child of a row is skipped whole
      return true;
    }
    if (level == 1) {
      if (name.local != "worksheet") {
        return failWith("xlsx: ", part_, " root is <", name.local, ">, expected <worksheet>");
      }
      rootSeen_ = true;
      return true;
    }
    if (level == 2 && name.local == "sheetData") {
      if (sheetDataSeen_) return failWith("xlsx: duplicate <sheetData> in ", part_);
      sheetDataSeen_ = true;
      inSheetData_ = true;
      return true;
    }
    if (inSheetData_ && name.local == "row") return beginRow(level, attrs);
    if (name.local == "mergeCell") {
      inMerge_ = true;
      mergeLevel_ = level;
      mergeRef_ = attrs.get("ref").value_or("");
      return true;
    }
    return true;
  }

  bool endElement() {
    const int level = depth_--;
    if (inCell_) {
      if (level == cellLevel_) return finishCell();
      cellEnd(level);
      return true;
    }
    if (skipLevel_ != 0) {
      if (level == skipLevel_) skipLevel_ = 0;
      return true;
    }
    if (inMerge_) {
      if (level == mergeLevel_) return finishMerge();
      return true;
    }
    if (inRow_ && level == rowLevel_) return finishRow();
    if (inSheetData_ && level == 2) inSheetData_ = false;
    return true;
  }

  bool text(std::string_view data) {
    if (!inCell_) return true;
    if (depth_ == cellLevel_ + 1 && child_ == Child::kV) {
      cell_.V->append(data);
    } else if (child_ == Child::kIs && depth_ > cellLevel_ + 1) {
      isReader_.text(depth_ - cellLevel_ - 1, data);
    }
    return true;
  }

  // where names the element a token error interrupted.
  std::string_view where() const {
    if (inCell_) return "cell";
    if (inMerge_) return "mergeCell";
    if (inRow_ && skipLevel_ == 0) return "row";
    return "XML";
  }

  // reserveRows makes room for as many rows as a part of this size can
  // hold (a row element takes at least 6 bytes), up to the row limit, so the
  // list is not copied as it grows: the room is only address space until
  // rows fill it.
  void reserveRows(size_t partBytes) {
    rows_.reserve(std::min<size_t>(static_cast<size_t>(kMaxRows), partBytes / 6));
  }

  bool rootSeen() const { return rootSeen_; }
  std::optional<Error>& error() { return error_; }
  std::vector<Row>& rows() { return rows_; }
  std::vector<MergeRange>& merges() { return merges_; }

 private:
  enum class Child { kOther, kF, kV, kIs };

  [[gnu::cold, gnu::noinline]] bool fail(Error e) {
    error_ = std::move(e);
    return false;
  }
  // failWith stops the stream with the message these pieces make. It is
  // built on the way out only, in a function of its own, so the paths every
  // cell takes stay small: fewer registers to save, less code to fetch.
  template <class... Args>
  [[gnu::cold, gnu::noinline]] bool failWith(const Args&... pieces) {
    return fail(Error(Str(pieces...)));
  }

  [[gnu::cold, gnu::noinline]] bool failStyleIndex(std::string_view value) {
    std::string cause = Str("invalid integer attribute s=", Quote(value));
    return fail(Error(Str("xlsx: corrupt cell in ", part_, ": ", cause), Error(cause)));
  }
  // failInPart wraps a cell's error with the part it is in ("%w (in %s)").
  [[gnu::cold, gnu::noinline]] bool failInPart(const Error& cause) {
    return fail(Error(Str(cause.message(), " (in ", part_, ")"), cause));
  }

  bool addWarning(std::string w) {
    if (!charge(w)) return false;
    warnings_.push_back(std::move(w));
    return true;
  }
  // charge counts a warning of this row against the workbook's budget.
  bool charge(std::string_view w) {
    if (Status st = budget_.chargeWarning(w); !st.has_value()) return fail(st.error());
    return true;
  }

  bool beginRow(int level, const XmlAttrs& attrs) {
    inRow_ = true;
    rowLevel_ = level;
    rowIndex_ = 0;
    rowHidden_ = false;
    warnings_.clear();
    cells_.clear();
    seen_.reset();
    highest_ = -1;
    nextColumn_ = 0;
    for (int i = 0; i < attrs.size(); ++i) {
      std::string_view local = attrs.name(i).local;
      std::string_view value = attrs.value(i);
      if (local == "r") {
        int64_t r = 0;
        if (!ParseInt64(value, r) || r < 1) {
          return failWith("xlsx: bad row index ", Quote(value), " in ", part_);
        }
        rowIndex_ = r;
      } else if (local == "hidden") {
        rowHidden_ = value == "1" || value == "true";
      }
    }
    if (rowHidden_) return addWarning("hidden row");
    return true;
  }

  bool beginCell(int level, const XmlAttrs& attrs) {
    inCell_ = true;
    cellLevel_ = level;
    child_ = Child::kOther;
    // The type is kept from the cell before and written only when this
    // cell's differs (absent is empty): most cells of a column, and many of
    // a row, share it, and a copy into a string is a call.
    cell_.R.clear();
    cell_.S.reset();
    cell_.HasF = false;
    cell_.FKind.clear();
    cell_.V.reset();
    cell_.Is.reset();
    refIsNext_ = false;
    std::string_view type;
    for (int i = 0; i < attrs.size(); ++i) {
      std::string_view local = attrs.name(i).local;
      if (local.size() != 1) continue;
      std::string_view value = attrs.value(i);
      if (local[0] == 'r') {
        // The usual reference is spelled as the label of the next column in
        // a row whose index is known: it splits into exactly that column and
        // row, so it is recognised here, while the value is at hand, and
        // neither copied nor split. The row index and the next column change
        // only when a cell ends, so they are the same when this one does,
        // and so is the label, which the cell's value then uses as it is.
        refIsNext_ = false;
        if (rowIndex_ != 0 && nextColumn_ < kMaxColumns) {
          nextLabel_ = label(nextColumn_);
          refIsNext_ = EqualShort(value, nextLabel_);
        }
        if (refIsNext_) {
          cell_.R.clear();
        } else {
          cell_.R = value;
        }
      } else if (local[0] == 't') {
        type = value;
      } else if (local[0] == 's') {
        int64_t s = 0;
        if (!parseXmlInt(value, s)) return failStyleIndex(value);
        cell_.S = s;
      }
    }
    if (!EqualShort(cell_.T, type)) cell_.T.assign(type);
    return true;
  }

  bool cellStart(int level, const XmlName& name, const XmlAttrs& attrs) {
    if (level == cellLevel_ + 1) {
      if (is1(name.local, 'f')) {
        child_ = Child::kF;
        cell_.HasF = true;
        cell_.FKind = attrs.get("t").value_or("");
      } else if (is1(name.local, 'v')) {
        child_ = Child::kV;
        cell_.V.emplace();  // a repeated "v" replaces the earlier one
      } else if (name.local == "is") {
        child_ = Child::kIs;
        if (!cell_.Is) cell_.Is.emplace();
        isReader_ = RichStringReader(*cell_.Is);
      } else {
        child_ = Child::kOther;
      }
    } else if (child_ == Child::kIs) {
      isReader_.start(level - cellLevel_ - 1, name.local);
    }
    return true;
  }

  void cellEnd(int level) {
    if (level == cellLevel_ + 1) {
      child_ = Child::kOther;
    } else if (child_ == Child::kIs) {
      isReader_.end(level - cellLevel_ - 1);
    }
  }

  bool finishCell() {
    inCell_ = false;
    if (--budget_.Cells < 0) return failWith("xlsx: too many cells");
    int64_t column = nextColumn_;
    const bool hasRef = refIsNext_ || !cell_.R.empty();
    if (hasRef && !refIsNext_) {
      auto ref = splitRef(cell_.R);
      if (!ref.has_value()) return failWith("xlsx: ", ref.error().message(), " in ", part_);
      if (rowIndex_ != 0 && rowIndex_ != ref->Row) {
        return failWith("xlsx: cell ", cell_.R, " is inside row ", rowIndex_, " in ", part_);
      }
      if (rowIndex_ == 0) rowIndex_ = ref->Row;
      column = ref->Column;
    }
    if (column >= kMaxColumns) {
      return failWith("xlsx: column ", colName(static_cast<int>(column)), " exceeds limit of ",
                      kMaxColumns, " columns in ", part_);
    }
    const int col = static_cast<int>(column);
    if (seen_.test(static_cast<size_t>(col))) {
      return failWith("xlsx: duplicate cell ", colName(col), rowIndex_, " in ", part_);
    }
    if (hasRef && col < nextColumn_) {
      return failWith("xlsx: cell ", colName(col), rowIndex_, " out of order in ", part_);
    }
    seen_.set(static_cast<size_t>(col));
    const std::string_view cellLabel = refIsNext_ ? nextLabel_ : label(col);
    // The text is decided straight into its place in the row: columns only
    // grow within a row, so the cell is the list's new last entry, after
    // empty texts for any gap. Without a value (or a warning to point at)
    // the list goes back to its width before the cell.
    const size_t width = cells_.size();
    if (cells_.capacity() == 0) cells_.reserve(widthHint_);
    if (static_cast<size_t>(col) == width) {
      cells_.emplace_back();  // the usual next column: no gap to fill
    } else {
      cells_.resize(static_cast<size_t>(col) + 1);
    }
    const size_t warned = warnings_.size();
    auto has = cellValueTo(cell_, styles_, cellLabel, shared_, cells_.back(), warnings_);
    if (!has.has_value()) return failInPart(has.error());
    for (size_t i = warned; i < warnings_.size(); ++i) {
      if (!charge(warnings_[i])) return false;
    }
    if (*has) {
      budget_.TextBytes -= static_cast<int64_t>(cells_.back().size());
      if (budget_.TextBytes < 0) {
        return failWith("xlsx: cell text exceeds limit of ", kTextBudget, " bytes");
      }
      highest_ = col;
    } else if (warnings_.size() != warned) {
      // A warning always points inside the row's cells (col is beyond the
      // highest stored column: columns only grow).
      highest_ = col;
    } else {
      cells_.resize(width);
    }
    nextColumn_ = col + 1;
    return true;
  }

  // label is the cell's label for values and warnings (column letters and
  // the row index as known now), built in place: every cell needs one. The
  // row's digits sit after two letter slots and are written only when the
  // row index changes, so a cell pays for its letters alone.
  std::string_view label(int col) {
    if (labelRow_ != rowIndex_) {
      labelRow_ = rowIndex_;
      char* end = std::to_chars(labelBuf_ + 2, labelBuf_ + sizeof labelBuf_, rowIndex_).ptr;
      labelEnd_ = static_cast<size_t>(end - labelBuf_);
    }
    // The letters go just before the row's digits.
    const ColumnLetters& letters = letters_[static_cast<size_t>(col)];
    std::memcpy(labelBuf_, letters.text, sizeof letters.text);
    const size_t start = sizeof letters.text - letters.count;
    return std::string_view(labelBuf_ + start, labelEnd_ - start);
  }

  bool finishRow() {
    inRow_ = false;
    Row row;
    row.Index = rowIndex_ == 0 ? lastIndex_ + 1 : rowIndex_;
    if (row.Index <= lastIndex_) {
      return failWith("xlsx: row ", row.Index, " out of order or duplicate in ", part_);
    }
    if (row.Index > kMaxRows) {
      return failWith("xlsx: row ", row.Index, " exceeds limit of ", kMaxRows, " rows in ", part_);
    }
    // The next row most likely has as many columns: its list is allocated
    // once at that size.
    if (!cells_.empty()) widthHint_ = cells_.size();
    row.Cells = std::move(cells_);
    cells_ = {};
    row.Warnings = std::move(warnings_);
    warnings_.clear();
    lastIndex_ = row.Index;
    rows_.push_back(std::move(row));
    return true;
  }

  bool finishMerge() {
    inMerge_ = false;
    auto bad = [&] { return failWith("xlsx: bad merged range ", Quote(mergeRef_), " in ", part_); };
    size_t colon = mergeRef_.find(':');
    if (colon == std::string::npos || mergeRef_.find(':', colon + 1) != std::string::npos) {
      return bad();
    }
    auto a = splitRef(std::string_view(mergeRef_).substr(0, colon));
    auto b = splitRef(std::string_view(mergeRef_).substr(colon + 1));
    if (!a.has_value() || !b.has_value() || b->Column < a->Column || b->Row < a->Row) {
      return bad();
    }
    if (static_cast<int64_t>(merges_.size()) >= kMaxMergedRanges) {
      return failWith("xlsx: too many merged ranges in ", part_);
    }
    merges_.push_back(MergeRange{a->Column, a->Row, b->Column, b->Row});
    return true;
  }

  std::string_view part_;
  const SharedStrings& shared_;
  const StyleTable& styles_;
  Budget& budget_;
  std::optional<Error> error_;

  int depth_ = 0;
  bool rootSeen_ = false;
  bool sheetDataSeen_ = false;
  bool inSheetData_ = false;
  int skipLevel_ = 0;

  bool inMerge_ = false;
  int mergeLevel_ = 0;
  std::string mergeRef_;
  std::vector<MergeRange> merges_;

  bool inRow_ = false;
  int rowLevel_ = 0;
  int64_t rowIndex_ = 0;
  bool rowHidden_ = false;
  std::vector<std::string> warnings_;
  std::vector<std::string> cells_;  // the row's cells so far, up to highest_
  size_t widthHint_ = 0;            // the width of the last row with cells
  const std::array<ColumnLetters, kMaxColumns>& letters_ = columnLetters();
  char labelBuf_[32];
  int64_t labelRow_ = -1;  // the row index whose digits labelBuf_ holds
  size_t labelEnd_ = 0;
  std::bitset<kMaxColumns> seen_;
  int highest_ = -1;
  int nextColumn_ = 0;
  int64_t lastIndex_ = 0;
  std::vector<Row> rows_;

  bool inCell_ = false;
  bool refIsNext_ = false;      // the cell's reference is the next column's label
  std::string_view nextLabel_;  // that label, in labelBuf_, when it is
  int cellLevel_ = 0;
  Child child_ = Child::kOther;
  CellXML cell_;
  RichString unusedRich_;
  RichStringReader isReader_{unusedRich_};
};

// WorksheetSink feeds one WorksheetReader; a restart starts a fresh reader
// with the workbook's budget as it was when the part began, so a part read
// twice charges the budget once.
class WorksheetSink final : public XmlSink {
 public:
  WorksheetSink(std::string_view part, size_t partBytes, const SharedStrings& shared,
                const StyleTable& styles, Budget& budget)
      : part_(part),
        partBytes_(partBytes),
        shared_(shared),
        styles_(styles),
        budget_(budget),
        start_(budget) {
    fresh();
  }
  bool startElement(const XmlName& name, const XmlAttrs& attrs) override {
    return reader_->startElement(name, attrs);
  }
  bool endElement() override { return reader_->endElement(); }
  bool text(std::string_view data) override { return reader_->text(data); }
  void restart() override {
    budget_ = start_;
    fresh();
  }
  WorksheetReader& reader() { return *reader_; }

 private:
  void fresh() {
    reader_.emplace(part_, shared_, styles_, budget_);
    reader_->reserveRows(partBytes_);
  }

  std::string_view part_;
  size_t partBytes_;
  const SharedStrings& shared_;
  const StyleTable& styles_;
  Budget& budget_;
  const Budget start_;
  std::optional<WorksheetReader> reader_;
};

}  // namespace

Status Budget::chargeWarning(std::string_view warning, int64_t times) {
  // Both factors are bounded (a warning by the part it came from, times by
  // the row limit), so the product cannot overflow.
  WarningBytes -= static_cast<int64_t>(warning.size()) * times;
  if (WarningBytes < 0) {
    return Fail(Str("xlsx: warning text exceeds limit of ", kWarningBudget, " bytes"));
  }
  return OK();
}

Result<WorksheetContent> readWorksheet(std::string_view partName, std::string_view bytes,
                                       const SharedStrings& shared, const StyleTable& styles,
                                       Budget& budget) {
  WorksheetSink sink(partName, bytes.size(), shared, styles, budget);
  // Worksheets match everything by local name, so names are not resolved.
  XmlOutcome out = streamXMLTo(bytes, sink, XmlShape::kStream, false);
  WorksheetReader& reader = sink.reader();
  switch (out.end) {
    case XmlEnd::kStopped:
      return Fail(std::move(*reader.error()));
    case XmlEnd::kFailed:
    case XmlEnd::kTrailing:  // not given for a stream
      return Fail(Error(Str("xlsx: corrupt ", reader.where(), " in ", partName, ": ", out.cause),
                        Error(out.cause)));
    case XmlEnd::kNoElement:
      return Fail(Str("xlsx: empty worksheet ", partName));
    case XmlEnd::kDone:
      break;
  }
  if (!reader.rootSeen()) return Fail(Str("xlsx: empty worksheet ", partName));
  std::vector<Row>& rows = reader.rows();
  // Most of the room stays unused only for a part that is mostly not rows.
  if (rows.capacity() / 2 > rows.size()) rows.shrink_to_fit();
  return WorksheetContent{std::move(rows), std::move(reader.merges())};
}

Result<std::vector<Row>> parseWorksheet(std::string_view partName, std::string_view bytes,
                                        const SharedStrings& shared, const StyleTable& styles,
                                        Budget& budget) {
  auto content = readWorksheet(partName, bytes, shared, styles, budget);
  if (!content.has_value()) return Fail(content.error());
  Status merged = applyMerges(content->Rows, content->Merges, budget);
  if (!merged.has_value()) return Fail(merged.error());
  return std::move(content->Rows);
}

}  // namespace tolvo::xlsx
