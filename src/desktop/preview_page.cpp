// The preview and simulation page (page 5): the confirmation step between
// review and ledger, and the simulated run as a background job.
#include <algorithm>
#include <atomic>
#include <memory>

#include "base/strings.h"
#include "desktop/constants.h"
#include "desktop/desktop.h"
#include "desktop/drawn_field.h"
#include "desktop/text_format.h"
#include "ledger/event_key.h"
#include "review/confirm.h"
#include "review/saved_book.h"

namespace tolvo::desktop {

Status Desktop::preview() {
  if (!book) return Fail("open a workbook first");
  Result<ledger::Preview> copy = review::Confirm(view, operatorName());
  if (!copy) return Fail(copy.error());
  confirmed = std::move(*copy);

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
    win.add(kPreviewList, Str(" ", IsolatePadded(ShowInvisible(r.SourceCell), 25), " ",
                              IsolatePadded(ShowInvisible(r.Account), 17), " ",
                              IsolatePadded(ShowInvisible(r.Service), 13), " ",
                              IsolatePadded(ShowInvisible(r.Meter), 16), " ",
                              IsolatePadded(ShowInvisible(r.Period), 11), " ",
                              IsolatePadded(ShowInvisible(r.Reading), 13), " ",
                              Isolate(ShowInvisible(r.Reason))));
  }
  win.btn(kBackToReview, "Back to review", 20, 604, 190, 34);
  win.btn(kStopRunButton, "Stop after this event", 432, 604, 225, 34);
  win.btn(kSimulateNext3Button, "Simulate next 3", 672, 604, 205, 34);
  win.btn(kSimulateAllButton, "Simulate all eligible", 892, 604, 236, 34);
  win.bar(kStatusLine, "  Repeated events and conflicting readings will not be sent twice.", 0, 684,
          1152, 40, 1);
  win.pageBuilt();
  return OK();
}

namespace {

// approvedReady counts the preview's events that a run would post now: READY
// in the store with the values the clerk confirmed.
int64_t approvedReady(const ledger::Store& store, const ledger::Preview& preview) {
  Result<ledger::LedgerSnapshot> snap = store.Snapshot();
  if (!snap) return 0;
  int64_t n = 0;
  for (const ledger::PreviewRow& r : preview.Rows) {
    auto it = snap->State.Entries.find(r.EventKey);
    if (it == snap->State.Entries.end() || it->second.State != ledger::kReady) continue;
    if (it->second.PayloadHash ==
        ledger::ComputePayloadHash(r.EventKey, r.Reading, r.Reason, r.ReviewNote)) {
      ++n;
    }
  }
  return n;
}

}  // namespace

void Desktop::simulate(int64_t limit) {
  if (!book || book->Mode != lane || book->Version != confirmed.Revision ||
      book->ID != confirmed.Source.SHA256) {
    win.warn(Error("this preview has expired"));
    return;
  }
  std::filesystem::path saved = book->Path(archive());
  ledger::Preview pinned = confirmed;
  ledger::Store ledgerStore = store();
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ProgressSlot> progress = win.progressHandle();
  runStop_ = stop;
  win.job(
      "  Checking source revision and saving simulated results\u2026",
      [this, saved, pinned, ledgerStore, limit, stop, progress]() -> Completion {
        Status err = OK();
        ledger::RunResult result;
        bool stopped = false;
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
        // One event per run: each run is a whole ledger operation that ends
        // with its commit, so stopping between two of them can never leave
        // an attempt between intent and commit.
        int64_t total = err ? approvedReady(ledgerStore, pinned) : 0;
        if (limit > 0) total = std::min(total, limit);
        while (err) {
          if (limit > 0 && result.Attempted >= limit) break;
          if (stop->load()) {
            stopped = true;
            break;
          }
          // The intent about to be written, of the events approved at the
          // start; the last run, which finds nothing left, shows nothing.
          int64_t n = result.Attempted + 1;
          if (n <= total) progress->Put(Str("  Simulating ", n, " of ", total, "\u2026"));
          ledger::RunResult one;
          err = ledgerStore.RunReviewed(1, pinned, &one);
          result.Attempted += one.Attempted;
          result.Committed += one.Committed;
          result.Held += one.Held;
          result.Keys.insert(result.Keys.end(), one.Keys.begin(), one.Keys.end());
          if (one.Blocked) {
            result.Blocked = true;
            break;
          }
          if (one.Attempted == 0) break;
        }
        return [this, err, result, stopped] {
          runStop_.reset();
          showPage(kLedgerPage);
          if (!err) {
            win.warn(err);
          } else if (result.Blocked) {
            win.notify(blockedByHoldWithoutReceipt()
                           ? "  Paused. Clear the no-write hold of the uncertain attempt before "
                             "continuing."
                           : "  Paused. Reconcile the uncertain attempt before continuing.");
          } else if (stopped) {
            win.notify(Str("  Stopped after ", result.Committed,
                           " simulated readings. Nothing is left in flight."));
          } else {
            win.notify(Str("  Verified ", result.Committed,
                           " new simulated readings. Check holds, exclusions and duplicate "
                           "events below."));
            scheduleIdleUpdateCheck();
          }
          if (closeAfterRun_) win.Destroy();
        };
      },
      kStopRunButton);
}

bool Desktop::blockedByHoldWithoutReceipt() const {
  // Reconcile can only settle an attempt whose receipt is on disk; one
  // without a receipt waits for the clerk to clear its hold.
  Result<ledger::LedgerSnapshot> snap = store().Snapshot();
  if (!snap) return false;
  for (const auto& [key, e] : snap->State.Entries) {
    if (!e.inFlight()) continue;
    if (snap->Receipts.receipt(e.IntentID) == nullptr && !snap->Receipts.ByEventKey.contains(key))
      return true;
  }
  return false;
}

void Desktop::stopRun() {
  if (runStop_) *runStop_ = true;
}

bool Desktop::closeDuringJob() {
  // Only a simulated run can stop early; a mail request keeps the wait.
  if (!runStop_) return false;
  if (!win.ask("Stop after the current reading and close?")) return true;
  stopRun();
  closeAfterRun_ = true;
  // The run may have ended while the question was open.
  if (!win.busy()) win.Destroy();
  return true;
}

}  // namespace tolvo::desktop
