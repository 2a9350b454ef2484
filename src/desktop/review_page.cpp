// The page frame, the review page (page 1) and the text display (page 6).
#include <algorithm>
#include <system_error>

#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "desktop/constants.h"
#include "desktop/desktop.h"
#include "desktop/drawn_field.h"
#include "desktop/text_format.h"
#include "platform/bounded_read.h"
#include "platform/file.h"
#include "platform/text_path.h"
#include "review/mapping.h"
#include "review/saved_book.h"
#include "samples/samples.h"

namespace tolvo::desktop {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBanner =
    "     TOLVO     /     Meter readings                                       CITY OF DUNMAROK"
    "                              SIMULATION ONLY";
constexpr const char* kNavCaptions[4] = {"Workbooks", "Zimbra mail", "AS/400 check",
                                         "Ledger & recovery"};

std::string lower(std::string_view s) { return ToLowerASCII(s); }

std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += sep;
    out += parts[i];
  }
  return out;
}

// The extension of a file name: from its last full stop after the last
// slash or backslash.
std::string extensionOf(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = base.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(base.substr(dot));
}

std::string baseName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// countsLine: the counts with the first three cause groups and the F8 hint.
// The line keeps its place and font; when the whole text does not fit it,
// what gives way is the summary, so that the hint always shows: the last
// groups go first, then the one left is shortened.
std::string countsLine(const Window& win, const std::string& counts,
                       std::vector<review::CauseGroup> groups) {
  if (groups.empty()) return counts;
  if (groups.size() > 3) groups.resize(3);
  auto line = [&] {
    std::vector<std::string> parts;
    for (const review::CauseGroup& g : groups) parts.push_back(Str(g.Cause, ":", g.Count));
    return Str(counts, "    [", join(parts, ", "), "]  (F8 next issue)");
  };
  while (groups.size() > 1 && !win.fits(kCountsLine, line())) groups.pop_back();
  const std::string cause = groups.back().Cause;
  for (int n = CharCount(cause) - 1; n >= 1 && !win.fits(kCountsLine, line()); --n) {
    groups.back().Cause = Short(cause, n);
  }
  return line();
}

// newestFirst orders the positions of the files by their modification time,
// the newest first; files written at the same time keep their name order.
// A file whose time cannot be read comes last.
std::vector<int> newestFirst(const std::vector<fs::path>& files) {
  std::vector<std::pair<fs::file_time_type, int>> byTime;
  for (size_t i = 0; i < files.size(); ++i) {
    std::error_code ec;
    fs::file_time_type t = fs::last_write_time(files[i], ec);
    byTime.emplace_back(ec ? fs::file_time_type::min() : t, static_cast<int>(i));
  }
  std::stable_sort(byTime.begin(), byTime.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<int> out;
  for (const auto& [t, i] : byTime) out.push_back(i);
  return out;
}

// The saved workbooks list's line of a readable book.
std::string savedLine(const review::Book& b) {
  return Str(PadRight(Short(b.Name, 23), 23), "  r", PadRight(Str(b.Version), 3), " ",
             b.ID.substr(0, 7));
}

}  // namespace

void Desktop::showPage(int n) {
  win.clearPage();
  win.page = n;
  win.bar(kNoId, kBanner, 0, 0, 1152, 52, 5);
  for (int k = 1; k <= 4; ++k) {
    std::string caption = kNavCaptions[k - 1];
    if (k == n) caption = "\u2022   " + caption;
    win.btn(kNavWorkbooks + (k - 1), caption, 20 + 180 * (k - 1), 63, 170, 34);
  }
  win.label(kNoId, "Review lane", 780, 70, 105, 23, 1);
  win.btn(kLaneButton, lane + "    /    Switch", 890, 63, 238, 34);
  win.bar(kStatusLine, "  No live posting. Changes are saved under your Windows user profile.", 0,
          684, 1152, 40, 1);
  switch (n) {
    case kReviewPage:
      reviewPage();
      break;
    case kMailPage:
      mailPage();
      break;
    case kTerminalPage:
      terminalPage();
      break;
    case kLedgerPage:
      ledgerPage();
      break;
    default:
      break;
  }
  win.pageBuilt();
}

void Desktop::reviewPage() {
  win.label(kNoId, "Workbooks", 20, 112, 185, 34, 2);
  win.btn(kOpenXlsxButton, "Open XLSX", 205, 110, 137, 34);
  win.list(kSavedList, 20, 155, 322, 149);
  win.label(kNoId, "Built-in samples", 20, 314, 320, 24, 1);
  win.list(kSamplesList, 20, 341, 322, 138);
  win.btn(kOpenSampleButton, "Open selected sample", 20, 487, 322, 34);
  win.label(kOriginText,
            "Select a workbook or try Mixed sections to inspect exceptions. Reopening a renamed "
            "file restores its review.",
            20, 536, 322, 128, 3);
  win.label(kReviewTitle, "Reading review", 365, 109, 475, 36, 2);
  win.btn(kPreviewButton, "Preview selected workbook", 875, 109, 253, 34);
  win.label(kCountsLine, "No workbook selected", 365, 149, 748, 23, 1);
  win.edit(kFilterEdit, "", 365, 178, 316, false);
  win.label(kNoId, "Find meter or account", 689, 183, 198, 26, 3);
  win.btn(kFilterIssuesButton, "Filter issues", 920, 176, 208, 34);
  win.bar(kNoId, "  CELL        ACCOUNT         METER          READING         STATE", 365, 220,
          763, 31, 4);
  win.list(kRowsList, 365, 251, 763, 167);
  win.label(kRowDetails, "Select any row to see its source and original values.", 365, 424, 763, 42,
            3);
  win.label(kNoId, "Reading", 365, 467, 130, 22, 1);
  win.label(kNoId, "Reason", 510, 467, 116, 22, 1);
  win.label(kNoId, "Review note required for changes", 635, 467, 445, 22, 1);
  win.edit(kReadingEdit, "", 365, 490, 135, false);
  win.edit(kReasonEdit, "", 510, 490, 115, false);
  win.edit(kReviewNoteEdit, "", 635, 490, 493, false);
  win.btn(kSaveEditButton, "Save edit", 365, 530, 141, 34);
  win.btn(kExcludeButton, "Exclude row", 515, 530, 140, 34);
  win.btn(kRestoreButton, "Restore row", 664, 530, 140, 34);
  win.btn(kSourceCellsButton, "Source cells", 814, 530, 152, 34);
  win.btn(kHistoryButton, "Edit history", 976, 530, 152, 34);
  win.label(kNoId,
            "Column order     Account  /  Service  /  Meter  /  Period  /  Event  /  Reading  /  "
            "Reason",
            365, 579, 766, 22, 1);
  win.edit(kColumnOrderEdit, "", 365, 605, 308, false);
  win.btn(kMapSectionButton, "Map section", 683, 602, 185, 34);
  win.btn(kInspectLedgerButton, "Inspect ledger", 878, 602, 250, 34);
  win.label(kNoId,
            "Enter column letters, e.g. A B C D E F G. Use - for an absent reason. Review the "
            "source before mapping.",
            365, 641, 763, 39, 3);

  for (std::string_view name : kSampleNames) win.add(kSamplesList, name);
  win.selectAt(kSamplesList, 4);
  // The rows list starts empty; so does its index, or F8 would look up rows
  // of a review that a lane switch has dropped.
  rowIndex.clear();
  listedValid = false;

  showFiles();
  if (!book && !savedFiles.empty()) {
    // Every change saves its book, so the file written last is the review
    // the clerk was working on; an unreadable one gives way to the next.
    bool opened = false;
    for (int i : newestFirst(savedFiles)) {
      if (loadFile(i)) {
        win.selectAt(kSavedList, i);
        opened = true;
        break;
      }
    }
    if (!opened) win.notify("  Saved workbook unavailable. Open another file.");
  }
  refreshReview();
}

void Desktop::showFiles() {
  savedFiles.clear();
  std::error_code ec;
  fs::path folder = archive() / lane;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.extension() == ".t5") savedFiles.push_back(p);
  }
  std::sort(savedFiles.begin(), savedFiles.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
  int remembered = -1;
  std::vector<std::string> shown;
  shown.reserve(savedFiles.size());
  std::map<fs::path, SavedEntry> kept;
  for (size_t i = 0; i < savedFiles.size(); ++i) {
    const fs::path& p = savedFiles[i];
    // A file is loaded (and unprotected) again only when it changed.
    std::error_code statError;
    const uintmax_t size = fs::file_size(p, statError);
    const fs::file_time_type modified =
        statError ? fs::file_time_type() : fs::last_write_time(p, statError);
    auto known = savedEntries.find(p);
    SavedEntry entry;
    if (!statError && known != savedEntries.end() && known->second.size == size &&
        known->second.modified == modified) {
      entry = std::move(known->second);
    } else {
      entry.size = size;
      entry.modified = modified;
      Result<review::Book> b = review::Load(p);
      if (b) {
        entry.line = savedLine(*b);
        entry.id = b->ID;
      } else {
        entry.line = "Unreadable file  " + p.filename().string().substr(0, 8);
      }
    }
    shown.push_back(entry.line);
    if (book && !entry.id.empty() && entry.id == book->ID) remembered = static_cast<int>(i);
    // A file whose size or time could not be read is loaded every time.
    if (!statError) kept.emplace(p, std::move(entry));
  }
  savedEntries = std::move(kept);
  // One batch, drawn once: a list redrawn after every line it is given
  // costs the window more than reading the files did.
  std::vector<std::string_view> lines(shown.begin(), shown.end());
  win.splice(kSavedList, 0, win.count(kSavedList), lines);
  if (remembered >= 0) win.selectAt(kSavedList, remembered);
}

void Desktop::rememberSaved(const review::Book& b) {
  const fs::path p = b.Path(archive());
  std::error_code ec;
  SavedEntry entry;
  entry.size = fs::file_size(p, ec);
  if (!ec) entry.modified = fs::last_write_time(p, ec);
  if (ec) return;
  entry.line = savedLine(b);
  entry.id = b.ID;
  savedEntries[p] = std::move(entry);
}

const review::Workbook* Desktop::reading(std::string_view bytes) {
  // Kept readings are found by their bytes, which costs less than hashing
  // them for the id.
  for (size_t i = 0; i < readings.size(); ++i) {
    if (readings[i]->Bytes == bytes) {
      std::rotate(readings.begin(), readings.begin() + static_cast<ptrdiff_t>(i),
                  readings.begin() + static_cast<ptrdiff_t>(i) + 1);
      return readings.front().get();
    }
  }
  // Over-size bytes are refused by the review model with its own message.
  if (bytes.size() > static_cast<size_t>(review::kMaxWorkbookBytes)) return nullptr;
  Result<review::Workbook> read = review::ReadWorkbook(bytes);
  if (!read) return nullptr;
  readings.insert(readings.begin(), std::make_unique<const review::Workbook>(std::move(*read)));
  if (readings.size() > kKeptReadings) readings.pop_back();
  return readings.front().get();
}

Result<review::View> Desktop::build(const review::Book& b) {
  const review::Workbook* read = reading(b.Original);
  return read != nullptr ? b.Build(*read) : b.Build();
}

Result<review::View> Desktop::restoredView(const review::Book& b, const review::Workbook* read,
                                           review::View trial) {
  // The saved review is the trial book's workbook with its own name and
  // changes: the trial view needs only the lines those changes touch.
  if (read != nullptr) {
    Result<review::ViewUpdate> update = b.Update(*read, trial);
    if (update) {
      std::move(*update).ApplyTo(trial);
      return trial;
    }
  }
  return build(b);
}

Status Desktop::loadFile(int index) {
  if (index < 0 || index >= static_cast<int>(savedFiles.size())) {
    return Fail("select a saved workbook");
  }
  Result<review::Book> loaded = review::Load(savedFiles[static_cast<size_t>(index)]);
  if (!loaded) return Fail(loaded.error());
  Result<review::View> built = build(*loaded);
  if (!built) return Fail(built.error());
  book = std::move(*loaded);
  view = std::move(*built);
  issuesOnly = false;
  return OK();
}

Status Desktop::intake(std::string_view bytes, std::string_view name, std::string_view folder,
                       std::string_view sender, std::string_view date, std::string_view subject) {
  review::Link origin{std::string(folder), std::string(sender), std::string(date),
                      std::string(subject)};
  const review::Workbook* read = reading(bytes);
  review::View trial;
  Result<review::Book> opened = review::Open(bytes, name, lane, origin, read, &trial);
  if (!opened) return Fail(opened.error());
  Result<review::Added> added = review::Add(archive(), *opened);
  if (!added) return Fail(added.error());
  rememberSaved(added->Book);
  // A workbook new to the lane is the book just built; a restored one has
  // its own name and changes and is built now.
  Result<review::View> built = added->Found ? restoredView(added->Book, read, std::move(trial))
                                            : Result<review::View>(std::move(trial));
  if (!built) return Fail(built.error());
  book = std::move(added->Book);
  view = std::move(*built);
  issuesOnly = false;
  showPage(kReviewPage);
  if (added->Found) {
    win.notify("  Same workbook recognized. Your earlier review and saved changes were restored.");
  }
  // The new book is saved and shown; its flush failed, and the clerk is told.
  if (added->Unflushed) return Fail(*added->Unflushed);
  return OK();
}

Status Desktop::openLocal() {
  std::string path = win.pick();
  if (path.empty()) return OK();
  if (!EqualFoldASCII(extensionOf(path), ".xlsx")) return Fail("select an XLSX file");
  // One byte past the workbook limit is read, so that Open refuses an
  // over-size file; a file larger still gets the same refusal here.
  Result<platform::BoundedRead> read =
      platform::ReadBounded(platform::PathFromUTF8(path), kLocalReadLimit);
  if (!read) return Fail(read.error());
  if (read->OverLimit) return Fail("XLSX exceeds 12 MiB");
  return intake(read->Bytes, baseName(path), "", "", "", "");
}

Status Desktop::openSample() {
  int i = win.index(kSamplesList);
  if (i < 0 || i >= static_cast<int>(std::size(kSampleNames))) return OK();
  std::string_view name = kSampleNames[i];
  Result<std::string_view> bytes = samples::Read(name);
  if (!bytes) return Fail(bytes.error());
  return intake(*bytes, name, "", "", "", "");
}

void Desktop::refreshReview(const std::vector<size_t>* changed) {
  if (!book) return;
  win.set(kReviewTitle, Short(book->Name, 37));
  const ledger::PreviewCounts& c = view.Preview.Counts;
  win.set(kCountsLine,
          countsLine(win,
                     Str(c.Total, " rows / ", c.Ready, " eligible / ", c.Held - c.Excluded,
                         " review / ", c.Excluded, " excluded / Rev ", view.Preview.Revision),
                     view.IssuesByCause()));
  prepareRows(changed);
  std::string origin = "Local file";
  const review::Link& o = book->Origin;
  if (!o.Folder.empty()) {
    origin = Str("Zimbra    ", Short(o.Folder, 32), "\r\n", Short(o.Sender, 32), "\r\n",
                 Short(o.Subject, 42), "\r\n", Short(o.Date, 32));
  }
  win.set(kOriginText, origin + "\r\nWorkbook ID    " + book->ID.substr(0, 14) +
                           "\r\nEdits are saved automatically.");
  filterRows();
}

namespace {

std::string rowLine(const review::Line& line) {
  std::string_view cell = line.Row.SourceCell;
  std::string index;
  if (cell.empty()) {
    index = Str(line.Index);
    cell = index;
  } else if (cell.size() > line.Sheet.size() && cell.starts_with(line.Sheet) &&
             cell[line.Sheet.size()] == '!') {
    cell.remove_prefix(line.Sheet.size() + 1);
  }
  std::string out = " ";
  out.reserve(96);
  out += IsolatePadded(ShowInvisible(cell), 11);
  out += ' ';
  AppendField(out, line.Row.Account, 14, 15);
  out += ' ';
  AppendField(out, line.Row.Meter, 13, 14);
  out += ' ';
  AppendField(out, line.Row.Reading, 14, 15);
  out += ' ';
  out += Isolate(ShowInvisible(line.Issue.empty() ? std::string_view("Eligible") : line.Issue));
  return out;
}

}  // namespace

void Desktop::prepareRows(const std::vector<size_t>* changed) {
  const size_t n = view.Lines.size();
  auto make = [&](size_t i) {
    const review::Line& line = view.Lines[i];
    rowLines[i] = rowLine(line);
    std::string& search = rowSearch[i];
    search.clear();
    search.reserve(line.Row.Meter.size() + line.Row.Account.size() + line.Row.SourceCell.size() +
                   2);
    search += line.Row.Meter;
    search += ' ';
    search += line.Row.Account;
    search += ' ';
    search += line.Row.SourceCell;
    for (char& c : search) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  };
  if (changed != nullptr && rowLines.size() == n && rowSearch.size() == n) {
    for (size_t i : *changed) make(i);
  } else {
    rowLines.assign(n, std::string());
    rowSearch.assign(n, std::string());
    for (size_t i = 0; i < n; ++i) make(i);
  }
  // The rows listed now are rows of the view before: a longer needle must
  // search the whole new view.
  listedFromView = false;
}

void Desktop::filterRows() {
  if (rowLines.size() != view.Lines.size()) {
    prepareRows();
    listedValid = false;
  }
  win.set(kFilterIssuesButton, issuesOnly ? "Show all rows" : "Filter issues");
  const std::string needle = lower(win.text(kFilterEdit));
  auto listed = [&](size_t i) {
    const review::Line& line = view.Lines[i];
    if (issuesOnly && (line.Excluded || line.Issue.empty())) return false;
    return needle.empty() || rowSearch[i].find(needle) != std::string::npos;
  };
  // The list on screen is the last filter's result, unless the page was
  // built again since.
  const bool current = listedValid &&
                       win.count(kRowsList) == static_cast<int>(listedLines.size()) &&
                       listedLines.size() == rowIndex.size();
  std::vector<int> next;
  if (current && listedFromView && issuesOnly == listedIssuesOnly &&
      needle.find(listedNeedle) != std::string::npos) {
    // A needle that holds the last one lists some of the rows listed now.
    for (int i : rowIndex) {
      if (listed(static_cast<size_t>(i))) next.push_back(i);
    }
  } else {
    for (size_t i = 0; i < view.Lines.size(); ++i) {
      if (listed(i)) next.push_back(static_cast<int>(i));
    }
  }
  // Only the lines between the unchanged start and the unchanged end of the
  // list are put in.
  auto text = [&](size_t k) -> const std::string& {
    return rowLines[static_cast<size_t>(next[k])];
  };
  const size_t shown = current ? listedLines.size() : static_cast<size_t>(win.count(kRowsList));
  size_t head = 0;
  size_t tail = 0;
  if (current) {
    while (head < next.size() && head < shown && listedLines[head] == text(head)) ++head;
    while (tail < next.size() - head && tail < shown - head &&
           listedLines[shown - 1 - tail] == text(next.size() - 1 - tail)) {
      ++tail;
    }
  }
  std::vector<std::string_view> middle;
  middle.reserve(next.size() - head - tail);
  for (size_t k = head; k < next.size() - tail; ++k) middle.push_back(text(k));
  win.splice(kRowsList, static_cast<int>(head), static_cast<int>(shown - head - tail), middle);
  if (current) {
    listedLines.erase(listedLines.begin() + static_cast<ptrdiff_t>(head),
                      listedLines.end() - static_cast<ptrdiff_t>(tail));
    listedLines.insert(listedLines.begin() + static_cast<ptrdiff_t>(head), middle.begin(),
                       middle.end());
  } else {
    listedLines.assign(middle.begin(), middle.end());
  }
  rowIndex = std::move(next);
  listedNeedle = needle;
  listedIssuesOnly = issuesOnly;
  listedValid = true;
  listedFromView = true;
  if (!rowIndex.empty()) win.selectAt(kRowsList, 0);
  selectLine();
}

void Desktop::jumpNextIssue() {
  int n = static_cast<int>(rowIndex.size());
  if (n == 0) return;
  int c = win.index(kRowsList);
  for (int step = 1; step <= n; ++step) {
    int p = ((c + step) % n + n) % n;
    size_t i = static_cast<size_t>(rowIndex[static_cast<size_t>(p)]);
    if (i >= view.Lines.size()) continue;
    const review::Line& line = view.Lines[i];
    if (!line.Excluded && !line.Issue.empty()) {
      win.selectAt(kRowsList, p);
      selectLine();
      return;
    }
  }
}

const review::Line* Desktop::selected() const {
  int p = win.index(kRowsList);
  if (p < 0 || p >= static_cast<int>(rowIndex.size())) return nullptr;
  size_t i = static_cast<size_t>(rowIndex[static_cast<size_t>(p)]);
  return i < view.Lines.size() ? &view.Lines[i] : nullptr;
}

void Desktop::selectLine() {
  win.set(kReadingEdit, "");
  win.set(kReasonEdit, "");
  win.set(kReviewNoteEdit, "");
  win.set(kColumnOrderEdit, "");
  const review::Line* line = selected();
  if (line == nullptr) {
    win.set(kRowDetails, "No matching row selected.");
    return;
  }
  // Every field read from the workbook is drawn shown and isolated.
  auto field = [](std::string_view raw, int n) { return Isolate(Short(ShowInvisible(raw), n)); };
  auto quoted = [](std::string_view raw, int n) {
    return Isolate(Quote(Short(ShowInvisible(raw), n)));
  };
  std::string note = Isolate(ShowInvisible(line->Issue));
  if (!line->Warnings.empty()) note = field(join(line->Warnings, " / "), 90);
  std::string extra = Str(field(line->Row.Service, 15), "    ", field(line->Row.Period, 15), "    ",
                          field(line->Row.Event, 15), "    ", note);
  if (line->Issue == review::kIssueCheckColumns) {
    std::vector<std::string> shown;
    for (const review::ColumnCandidate& c : view.CandidateColumns(line->Group)) {
      std::string item = c.Letter;
      if (!c.Examples.empty()) item += "=" + field(c.Examples.front(), 10);
      shown.push_back(item);
    }
    extra = "Candidates: " + join(shown, "  ");
  }
  win.set(kRowDetails, Str(field(line->Sheet, 25), "    /    ",
                           Isolate(ShowInvisible(line->Section)), "    /    Row ", line->Index,
                           "    /    Original reading ", quoted(line->Original, 16),
                           "    /    Reason ", quoted(line->RawReason, 16), "\r\n", extra));
  win.set(kReadingEdit, line->Row.Reading);
  win.set(kReasonEdit, line->Row.Reason);
  win.set(kColumnOrderEdit, line->Map);
}

Status Desktop::change(std::string_view action) {
  const review::Line* picked = selected();
  if (picked == nullptr || !book) return Fail("select a row first");
  review::Line line = *picked;
  std::string value = win.text(kReadingEdit);
  if (action == "map") {
    if (!win.ask("Apply this mapping to the entire section? All corrections and exclusions for "
                 "this section must be reviewed again.")) {
      return OK();
    }
    value = win.text(kColumnOrderEdit);
  }
  std::string reason = win.text(kReasonEdit);
  std::string note = win.text(kReviewNoteEdit);
  Status saved = OK();
  int position = win.index(kRowsList);
  // The view is updated in place when the workbook's reading is kept: only
  // the lines the change can affect are evaluated again, and only their
  // rows of the list are made again.
  if (const review::Workbook* read = reading(book->Original); read != nullptr) {
    Result<review::Revised> revised = book->Revise(view.Preview.Revision, action, value, reason,
                                                   line, note, operatorName(), *read, view);
    if (!revised) return Fail(revised.error());
    saved = revised->Book.Save(archive());
    // A save in place whose flush failed is kept like any save: the file on
    // disk is the new book. The clerk is told at the end.
    if (!saved && !platform::IsReplacedNotFlushed(saved.error())) return saved;
    rememberSaved(revised->Book);
    book = std::move(revised->Book);
    std::vector<size_t> changed;
    changed.reserve(revised->Update.Lines.size());
    for (const review::ViewUpdate::Changed& c : revised->Update.Lines) changed.push_back(c.Index);
    std::move(revised->Update).ApplyTo(view);
    showFiles();
    refreshReview(&changed);
  } else {
    Result<review::Applied> applied =
        book->Apply(view.Preview.Revision, action, value, reason, line, note, operatorName());
    if (!applied) return Fail(applied.error());
    saved = applied->Book.Save(archive());
    if (!saved && !platform::IsReplacedNotFlushed(saved.error())) return saved;
    rememberSaved(applied->Book);
    book = std::move(applied->Book);
    view = std::move(applied->View);
    showFiles();
    refreshReview();
  }
  if (position >= 0 && position < win.count(kRowsList)) {
    win.selectAt(kRowsList, position);
    selectLine();
  }
  if (!saved) return saved;
  win.notify("  Review saved. Reopen the preview to confirm the updated readings.");
  return OK();
}

void Desktop::inspectRow() {
  const review::Line* line = selected();
  if (line == nullptr) return;
  std::string text =
      Str(Isolate(ShowInvisible(line->Sheet)), "    \u2022    ",
          Isolate(ShowInvisible(line->Section)), "    \u2022    Row ", line->Index, "\n\n");
  size_t columns = std::max(line->Raw.size(), line->Headers.size());
  for (size_t i = 0; i < columns; ++i) {
    std::string header = i < line->Headers.size() ? line->Headers[i] : std::string();
    std::string value = i < line->Raw.size() ? line->Raw[i] : std::string();
    if (header.empty() && value.empty()) continue;
    text += Str(review::Letter(static_cast<int>(i) + 1), "     ",
                Isolate(Short(ShowInvisible(header), 42)), "     ",
                Isolate(Short(ShowInvisible(value), 80)), "\n");
  }
  display("Original cells", text);
}

void Desktop::history() {
  if (!book) return;
  std::string text;
  for (const review::Change& c : book->Changes) {
    text += Str(c.At, "   ", c.User, "   ", c.Action, "   ", c.Row, "\n", c.Reading, "   ",
                c.Reason, "   ", c.Note, "\n\n");
  }
  if (book->Changes.empty()) text = "No edits for this workbook.";
  display("Review history", text);
}

void Desktop::display(std::string_view title, std::string_view text) {
  win.clearPage();
  win.page = kTextPage;
  win.bar(kNoId, Str("     TOLVO    /    ", title), 0, 0, 1152, 54, 5);
  win.btn(kBackToReview, "Back to review", 20, 64, 196, 34);
  win.control(kTextDisplay, "EDIT", ToCRLF(text), 20, 113, 1112, 584, 4,
              kStyleTabStop | kStyleVerticalScroll | kStyleMultiline | kStyleAutoVerticalScroll |
                  kStyleReadOnly,
              kExStyleSunkenEdge);
  win.pageBuilt();
}

}  // namespace tolvo::desktop
