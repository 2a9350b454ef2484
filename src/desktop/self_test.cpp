// The built-in desktop self-test: one review-to-ledger cycle through the real
// window, pages and stores, in the temporary data folder start-up made.
#include "base/strings.h"
#include "desktop/constants.h"
#include "desktop/desktop.h"
#include "platform/bounded_read.h"
#include "safeio/safeio.h"
#include "samples/samples.h"

namespace tolvo::desktop {

namespace {

Error failedAt(std::string_view step) { return Error(Str("failed desktop check at ", step)); }

bool protectedFile(const std::filesystem::path& path) {
  auto read = platform::ReadBounded(path, safeio::kMarker.size() + safeio::kMaxPayload);
  return read && !read->OverLimit && read->Bytes.starts_with(safeio::kMarker);
}

}  // namespace

Status Desktop::smoke() {
  // 1: the window and the review page are there.
  if (!win.exists() || win.page != kReviewPage || !win.has(kRowsList))
    return Fail(failedAt("window"));

  // 2: every page of the frame can be built.
  for (int n : {kMailPage, kTerminalPage, kLedgerPage, kReviewPage}) {
    showPage(n);
    if (win.page != n || !win.has(kStatusLine)) return Fail(failedAt("navigation"));
  }

  // 3: the mixed-sections sample.
  Result<std::string_view> sample = samples::Read(kSampleNames[4]);
  if (!sample) return Fail(sample.error());
  Status opened = intake(*sample, kSampleNames[4], "", "", "", "");
  if (!opened) return opened;

  // 4: seven rows listed, five of them eligible.
  if (rowIndex.size() != 7 || win.count(kRowsList) != 7 || view.Preview.Counts.Ready != 5) {
    return Fail(failedAt("readings"));
  }

  // 5: the second row is the reading of 0.
  win.selectAt(kRowsList, 1);
  selectLine();
  if (win.index(kRowsList) != 1 || win.read(kReadingEdit) != "0")
    return Fail(failedAt("single row selection"));

  // 6: correct the blank reading of the first row.
  win.selectAt(kRowsList, 0);
  selectLine();
  win.set(kReadingEdit, "268");
  win.set(kReviewNoteEdit, "synthetic review");
  Status changed = change("edit");
  if (!changed) return changed;

  // 7: the saved book comes back with the correction.
  book.reset();
  showPage(kReviewPage);
  if (!book || book->Version != 2 || view.Lines.empty() || view.Lines[0].Row.Reading != "268") {
    return Fail(failedAt("restored correction"));
  }

  // 8: the preview lists the six eligible rows.
  Status previewed = preview();
  if (!previewed) return previewed;
  if (win.count(kPreviewList) != 6) return Fail(failedAt("preview"));

  // 9: import and post three of them.
  ledger::Store s = store();
  Result<ledger::ImportResult> imported = s.Import(confirmed);
  if (!imported) return Fail(imported.error());
  ledger::RunResult run;
  Status ran = s.RunReviewed(3, confirmed, &run);
  if (!ran || run.Committed != 3) return Fail(failedAt("dispatch"));

  // 10: the ledger page shows counts, a run and more.
  showPage(kLedgerPage);
  if (win.count(kLedgerList) <= 2) return Fail(failedAt("ledger page"));

  // 11: the ledger agrees.
  Result<ledger::LedgerStatus> status = s.Status();
  if (!status || status->Committed != 3 || status->Batches.empty() ||
      status->Batches.front().Unresolved != 4) {
    return Fail(failedAt("ledger counts"));
  }

  // 12: the saved review and the ledger state are protected for the user.
  if (!protectedFile(book->Path(archive())) || !protectedFile(s.Dir / ledger::kStateFile)) {
    return Fail(failedAt("Windows protection"));
  }

  // 13: done.
  win.Destroy();
  return OK();
}

}  // namespace tolvo::desktop
