// The page frame, the review page (page 1) and the text display (page 6).
#include <algorithm>
#include <system_error>

#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "desktop/constants.h"
#include "desktop/desktop.h"
#include "desktop/text_format.h"
#include "platform/plain_file.h"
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

// readLimited reads at most `limit` bytes of the file.
Result<std::string> readLimited(const fs::path& path, size_t limit) {
  Result<platform::InputFile> f = platform::InputFile::Open(path);
  if (!f) return Fail(f.error());
  std::string out;
  char buf[65536];
  while (out.size() < limit) {
    size_t want = std::min(sizeof buf, limit - out.size());
    Result<size_t> n = f->Read(buf, want);
    if (!n) return Fail(n.error());
    if (*n == 0) break;
    out.append(buf, *n);
  }
  return out;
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
  win.pageReady = true;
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

  showFiles();
  if (!book && !savedFiles.empty()) {
    if (loadFile(static_cast<int>(savedFiles.size()) - 1)) {
      win.selectAt(kSavedList, static_cast<int>(savedFiles.size()) - 1);
    } else {
      win.notify("  Saved workbook unavailable. Open another file.");
    }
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
  win.resetList(kSavedList);
  int remembered = -1;
  for (size_t i = 0; i < savedFiles.size(); ++i) {
    Result<review::Book> b = review::Load(savedFiles[i]);
    if (!b) {
      win.add(kSavedList, "Unreadable file  " + savedFiles[i].filename().string().substr(0, 8));
      continue;
    }
    win.add(kSavedList, Str(PadRight(Short(b->Name, 23), 23), "  r", PadRight(Str(b->Version), 3),
                            " ", b->ID.substr(0, 7)));
    if (book && b->ID == book->ID) remembered = static_cast<int>(i);
  }
  if (remembered >= 0) win.selectAt(kSavedList, remembered);
}

Status Desktop::loadFile(int index) {
  if (index < 0 || index >= static_cast<int>(savedFiles.size())) {
    return Fail("select a saved workbook");
  }
  Result<review::Book> loaded = review::Load(savedFiles[static_cast<size_t>(index)]);
  if (!loaded) return Fail(loaded.error());
  Result<review::View> built = loaded->Build();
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
  Result<review::Book> opened = review::Open(bytes, name, lane, origin);
  if (!opened) return Fail(opened.error());
  Result<review::Added> added = review::Add(archive(), *opened);
  if (!added) return Fail(added.error());
  Result<review::View> built = added->Book.Build();
  if (!built) return Fail(built.error());
  book = std::move(added->Book);
  view = std::move(*built);
  issuesOnly = false;
  showPage(kReviewPage);
  if (added->Found) {
    win.notify("  Same workbook recognized. Your earlier review and saved changes were restored.");
  }
  return OK();
}

Status Desktop::openLocal() {
  std::string path = win.pick();
  if (path.empty()) return OK();
  if (!EqualFoldASCII(extensionOf(path), ".xlsx")) return Fail("select an XLSX file");
  Result<std::string> bytes = readLimited(platform::PathFromUTF8(path), kLocalReadLimit);
  if (!bytes) return Fail(bytes.error());
  return intake(*bytes, baseName(path), "", "", "", "");
}

Status Desktop::openSample() {
  int i = win.index(kSamplesList);
  if (i < 0 || i >= static_cast<int>(std::size(kSampleNames))) return OK();
  std::string_view name = kSampleNames[i];
  Result<std::string_view> bytes = samples::Read(name);
  if (!bytes) return Fail(bytes.error());
  return intake(*bytes, name, "", "", "", "");
}

void Desktop::refreshReview() {
  if (!book) return;
  win.set(kReviewTitle, Short(book->Name, 37));
  std::vector<review::CauseGroup> groups = view.IssuesByCause();
  std::string summary;
  if (!groups.empty()) {
    std::vector<std::string> parts;
    for (size_t i = 0; i < groups.size() && i < 3; ++i) {
      parts.push_back(Str(groups[i].Cause, ":", groups[i].Count));
    }
    summary = "    [" + join(parts, ", ") + "]  (F8 next issue)";
  }
  const ledger::PreviewCounts& c = view.Preview.Counts;
  win.set(kCountsLine,
          Str(c.Total, " rows / ", c.Ready, " eligible / ", c.Held - c.Excluded, " review / ",
              c.Excluded, " excluded / Rev ", view.Preview.Revision, summary));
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

void Desktop::filterRows() {
  rowIndex.clear();
  win.resetList(kRowsList);
  win.set(kFilterIssuesButton, issuesOnly ? "Show all rows" : "Filter issues");
  std::string needle = lower(win.text(kFilterEdit));
  for (size_t i = 0; i < view.Lines.size(); ++i) {
    const review::Line& line = view.Lines[i];
    if (issuesOnly && (line.Excluded || line.Issue.empty())) continue;
    if (!needle.empty()) {
      std::string hay = lower(line.Row.Meter + " " + line.Row.Account + " " + line.Row.SourceCell);
      if (hay.find(needle) == std::string::npos) continue;
    }
    rowIndex.push_back(static_cast<int>(i));
    std::string cell = line.Row.SourceCell;
    std::string prefix = line.Sheet + "!";
    if (cell.empty()) {
      cell = Str(line.Index);
    } else if (cell.starts_with(prefix)) {
      cell = cell.substr(prefix.size());
    }
    win.add(kRowsList, Str(" ", PadRight(cell, 11), " ", PadRight(Short(line.Row.Account, 14), 15),
                           " ", PadRight(Short(line.Row.Meter, 13), 14), " ",
                           PadRight(Short(line.Row.Reading, 14), 15), " ",
                           line.Issue.empty() ? std::string("Eligible") : line.Issue));
  }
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
  std::string note = line->Issue;
  if (!line->Warnings.empty()) note = Short(join(line->Warnings, " / "), 90);
  std::string extra = Str(Short(line->Row.Service, 15), "    ", Short(line->Row.Period, 15), "    ",
                          Short(line->Row.Event, 15), "    ", note);
  if (line->Issue == review::kIssueCheckColumns) {
    std::vector<std::string> shown;
    for (const review::ColumnCandidate& c : view.CandidateColumns(line->Group)) {
      std::string item = c.Letter;
      if (!c.Examples.empty()) item += "=" + Short(c.Examples.front(), 10);
      shown.push_back(item);
    }
    extra = "Candidates: " + join(shown, "  ");
  }
  win.set(kRowDetails,
          Str(Short(line->Sheet, 25), "    /    ", line->Section, "    /    Row ", line->Index,
              "    /    Original reading ", Quote(Short(line->Original, 16)), "    /    Reason ",
              Quote(Short(line->RawReason, 16)), "\r\n", extra));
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
  Result<review::Applied> applied =
      book->Apply(view.Preview.Revision, action, value, reason, line, note, operatorName());
  if (!applied) return Fail(applied.error());
  Status saved = applied->Book.Save(archive());
  if (!saved) return saved;
  int position = win.index(kRowsList);
  book = std::move(applied->Book);
  view = std::move(applied->View);
  showFiles();
  refreshReview();
  if (position >= 0 && position < win.count(kRowsList)) {
    win.selectAt(kRowsList, position);
    selectLine();
  }
  win.notify("  Review saved. Reopen the preview to confirm the updated readings.");
  return OK();
}

void Desktop::inspectRow() {
  const review::Line* line = selected();
  if (line == nullptr) return;
  std::string text =
      Str(line->Sheet, "    \u2022    ", line->Section, "    \u2022    Row ", line->Index, "\n\n");
  size_t columns = std::max(line->Raw.size(), line->Headers.size());
  for (size_t i = 0; i < columns; ++i) {
    std::string header = i < line->Headers.size() ? line->Headers[i] : std::string();
    std::string value = i < line->Raw.size() ? line->Raw[i] : std::string();
    if (header.empty() && value.empty()) continue;
    text += Str(review::Letter(static_cast<int>(i) + 1), "     ", Short(header, 42), "     ",
                Short(value, 80), "\n");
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
  win.pageReady = true;
}

}  // namespace tolvo::desktop
