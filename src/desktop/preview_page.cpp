// The preview and simulation page (page 5): the confirmation step between
// review and ledger, and the simulated run as a background job.
#include "base/strings.h"
#include "desktop/constants.h"
#include "desktop/desktop.h"
#include "desktop/text_format.h"
#include "review/saved_book.h"

namespace tolvo::desktop {

Status Desktop::preview() {
  if (!book) return Fail("open a workbook first");
  const ledger::PreviewCounts& counts = view.Preview.Counts;
  bool allExcluded = counts.Total >= 1 && counts.Total == counts.Excluded;
  if (view.Preview.Rows.empty() && !allExcluded) {
    return Fail("no eligible rows. Check mappings, corrections or exclusions");
  }
  ledger::Preview copy = view.Preview;
  copy.Operator = operatorName();
  Status valid = ledger::ValidatePreview(copy);
  if (!valid) return valid;
  confirmed = std::move(copy);

  win.clearPage();
  win.page = kPreviewPage;
  win.bar(kNoId,
          Str("     TOLVO    /    Confirm simulation     \u2022     ", lane, "     /     ",
              Short(book->Name, 55)),
          0, 0, 1152, 54, 5);
  win.label(kNoId,
            Str(confirmed.Rows.size(), " eligible    /    ",
                confirmed.Counts.Held - confirmed.Counts.Excluded, " on hold    /    ",
                confirmed.Counts.Excluded, " excluded"),
            20, 78, 1100, 38, 2);
  win.label(kNoId,
            "All eligible rows are listed, including rows hidden by a filter. Only this revision "
            "can run. Nothing is sent to AS/400.",
            20, 119, 1100, 28, 0);
  win.bar(
      0,
      "  SOURCE                    ACCOUNT           SERVICE       METER            PERIOD      "
      "READING       REASON",
      20, 156, 1110, 34, 4);
  win.list(kPreviewList, 20, 190, 1110, 392);
  for (const ledger::PreviewRow& r : confirmed.Rows) {
    win.add(kPreviewList, Str(" ", PadRight(r.SourceCell, 25), " ", PadRight(r.Account, 17), " ",
                              PadRight(r.Service, 13), " ", PadRight(r.Meter, 16), " ",
                              PadRight(r.Period, 11), " ", PadRight(r.Reading, 13), " ", r.Reason));
  }
  win.btn(kBackToReview, "Back to review", 20, 604, 190, 34);
  win.btn(kSimulateNext3Button, "Simulate next 3", 672, 604, 205, 34);
  win.btn(kSimulateAllButton, "Simulate all eligible", 892, 604, 236, 34);
  win.bar(kStatusLine, "  Repeated events and conflicting readings will not be sent twice.", 0, 684,
          1152, 40, 1);
  win.pageReady = true;
  return OK();
}

void Desktop::simulate(int64_t limit) {
  if (!book || book->Mode != lane || book->Version != confirmed.Revision ||
      book->ID != confirmed.Source.SHA256) {
    win.warn(Error("this preview has expired"));
    return;
  }
  std::filesystem::path saved = book->Path(archive());
  ledger::Preview pinned = confirmed;
  ledger::Store ledgerStore = store();
  win.job("  Checking source revision and saving simulated results\u2026",
          [this, saved, pinned, ledgerStore, limit]() -> Completion {
            Status err = OK();
            ledger::RunResult result;
            Result<review::Book> current = review::Load(saved);
            if (!current) {
              err = Fail(current.error());
            } else if (current->Version != pinned.Revision) {
              err = Fail("saved workbook changed, open a new preview");
            }
            if (err) {
              Result<ledger::ImportResult> imported = ledgerStore.Import(pinned);
              if (!imported) err = Fail(imported.error());
            }
            if (err) err = ledgerStore.RunReviewed(limit, pinned, &result);
            return [this, err, result] {
              showPage(kLedgerPage);
              if (!err) {
                win.warn(err);
              } else if (result.Blocked) {
                win.notify("  Paused. Reconcile the uncertain attempt before continuing.");
              } else {
                win.notify(Str("  Verified ", result.Committed,
                               " new simulated readings. Check holds, exclusions and duplicate "
                               "events below."));
                scheduleIdleUpdateCheck();
              }
            };
          });
}

}  // namespace tolvo::desktop
