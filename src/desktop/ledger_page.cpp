// The ledger page (page 4): counts, runs, holds and conflicts of the lane's
// simulated ledger, and the clerk's decisions on them.
#include <algorithm>
#include <map>
#include <vector>

#include "base/strings.h"
#include "desktop/constants.h"
#include "desktop/desktop.h"
#include "desktop/text_format.h"
#include "ledger/errors.h"

namespace tolvo::desktop {

// Fills the list and ledgerKeys in step, so that a row's position leads to its event. Counts,
// blank lines, messages and batch rows carry an empty key, which the two decisions treat as
// nothing selected; hold and conflict rows carry their event key.
void Desktop::ledgerPage() {
  // Keys left from an earlier build would shift every position and tie a row to another event.
  ledgerKeys.clear();
  win.label(kNoId, "Ledger & recovery    /    " + lane, 20, 114, 1040, 40, 2);
  win.label(kNoId,
            "The two lanes have separate ledgers. A confirmed result needs matching evidence. An "
            "uncertain attempt is never replayed.",
            20, 156, 1110, 30, 0);
  win.list(kLedgerList, 20, 197, 1112, 340);

  ledger::Store s = store();
  Result<ledger::LedgerStatus> status = s.Status();
  if (!status) {
    win.notify("  Storage unavailable. No new simulation allowed until recovery.");
    addLedgerLine(status.error().message(), "");
    return;
  }
  addLedgerLine(Str(" Unique events     ", status->Ready, " ready     ", status->Held, " held     ",
                    status->Committed, " verified     ", status->Receipts, " receipts     ",
                    status->Conflicts, " conflicts"),
                "");
  addLedgerLine("", "");
  if (status->Batches.empty()) {
    addLedgerLine(" No workbooks simulated yet. Open a workbook and confirm its preview.", "");
  }
  // Walked backwards, so the last batch of the ledger stands at the top.
  for (auto it = status->Batches.rbegin(); it != status->Batches.rend(); ++it) {
    addLedgerLine(Str(" ", PadRight(Short(it->Source, 32), 33), " ", it->Verified, "/", it->Total,
                      " verified    ", it->Unresolved, " unresolved    ", it->Excluded,
                      " excluded    ", it->Outcome, "    ", it->ID.substr(0, 8)),
                  "");
  }

  Result<ledger::LedgerSnapshot> snap = s.Snapshot();
  if (!snap) {
    win.notify("  " + snap.error().message());
    return;
  }
  const ledger::LedgerState& state = snap->State;
  // Order sets the sequence of the rows, and Entries is only looked up by key; a key without an
  // entry is passed over.
  for (const std::string& key : state.Order) {
    auto it = state.Entries.find(key);
    if (it == state.Entries.end() || it->second.State != ledger::kHeld) continue;
    const ledger::LedgerEntry& e = it->second;
    addLedgerLine(Str(" HOLD   ", e.SourceCell, "    ", e.Meter, "    ", e.HoldReason), key);
  }
  // Each record counts once in its entry's ConflictCount until a decision
  // sets it to 0, so of an entry's records only the last ConflictCount are
  // still open; the earlier ones were decided.
  std::map<std::string, int64_t> later;  // records of the entry after this one
  std::vector<bool> open(state.Conflicts.size());
  // Goes from the last record to the first, counting in `later` how many of the same event were
  // already passed. With three records and a ConflictCount of 1, the last sees 0 < 1 and is open,
  // while the earlier two see 1 and 2 and are resolved. A record whose entry is gone has count 0
  // and so shows as resolved.
  for (size_t i = state.Conflicts.size(); i-- > 0;) {
    const ledger::ConflictRecord& c = state.Conflicts[i];
    auto it = state.Entries.find(c.EventKey);
    int64_t count = it == state.Entries.end() ? 0 : it->second.ConflictCount;
    open[i] = later[c.EventKey]++ < count;
  }
  // A second pass, because the flags need the backward walk while the rows are listed in ledger
  // order.
  for (size_t i = 0; i < state.Conflicts.size(); ++i) {
    const ledger::ConflictRecord& c = state.Conflicts[i];
    auto it = state.Entries.find(c.EventKey);
    std::string cell = it == state.Entries.end() ? std::string() : it->second.SourceCell;
    addLedgerLine(Str(open[i] ? " CONFLICT   " : " RESOLVED   ", cell, "    ", c.SourceName,
                      "    Incoming ", c.IncomingValues),
                  c.EventKey);
  }

  win.label(kNoId,
            "Audit note (required to clear a verified no-write hold or resolve a conflict):", 20,
            545, 580, 22, 1);
  win.edit(kAuditNoteEdit, "", 20, 568, 1112, false);
  win.btn(kReconcileButton, "Reconcile receipts", 20, 608, 175, 34);
  win.btn(kClearHoldButton, "Clear no-write hold", 205, 608, 180, 34);
  win.btn(kResolveConflictButton, "Resolve conflict", 395, 608, 165, 34);
  win.btn(kDetailsButton, "Reading details", 570, 608, 155, 34);
  win.btn(kRefreshButton, "Refresh", 735, 608, 120, 34);
  win.btn(kUpdateStatusButton, "Update status", 865, 608, 165, 34);
}

// Rows of this list must be added here and not by win.add alone, or ledgerKeys falls out of step
// with what is on screen.
void Desktop::addLedgerLine(std::string_view line, std::string_view key) {
  win.add(kLedgerList, line);
  ledgerKeys.emplace_back(key);
}

// Empty both when no row is selected (a negative index) and when the selected row stands for no
// event, so callers need a single test.
std::string Desktop::selectedLedgerKey() const {
  int i = win.index(kLedgerList);
  if (i < 0 || i >= static_cast<int>(ledgerKeys.size())) return "";
  return ledgerKeys[static_cast<size_t>(i)];
}

// Returns a held in-flight attempt to READY on the clerk's word. The snapshot serves only the
// checks before the question; the change itself is made by ClearNoWriteHold, whose failure is
// returned with the page left as it is, so the typed note is still there.
Status Desktop::clearHoldAction() {
  std::string note = win.text(kAuditNoteEdit);
  if (note.empty())
    return Fail("enter an audit note proving no write occurred before clearing a hold");
  std::string key = selectedLedgerKey();
  if (key.empty()) return Fail("select a HOLD row in the ledger list first");
  // The clerk is asked only about a line the ledger would clear: an attempt
  // held in flight with no receipt under its intent or its key.
  Result<ledger::LedgerSnapshot> snap = store().Snapshot();
  if (!snap) return Fail(snap.error());
  auto it = snap->State.Entries.find(key);
  if (it == snap->State.Entries.end()) return Fail(std::string(ledger::kErrKeyNotFound));
  if (!it->second.inFlight()) return Fail(std::string(ledger::kErrNotInFlight));
  // A receipt under either one is evidence that a write was recorded, which contradicts the
  // statement the clerk is about to confirm.
  if (snap->Receipts.receipt(it->second.IntentID) != nullptr ||
      snap->Receipts.ByEventKey.contains(key)) {
    return Fail(std::string(ledger::kErrReceiptExists));
  }
  if (!win.ask("Confirm that read-only verification proved no write was recorded for this held "
               "attempt, and return it to READY?")) {
    // Declining is not a failure, so the caller gets no error to report.
    return OK();
  }
  Status done = store().ClearNoWriteHold(key, operatorName(), note);
  if (!done) return done;
  showPage(kLedgerPage);
  win.notify("  No-write hold cleared with audit record. Open a preview before running.");
  return OK();
}

// Records one of two decisions on the selected event, keeping the existing reading or requeueing
// the row. Hold rows and conflict rows both lead here, since both carry the event key; the key
// alone picks the entry, not the particular conflict record.
Status Desktop::resolveConflictAction() {
  std::string note = win.text(kAuditNoteEdit);
  if (note.empty()) return Fail("enter an audit note explaining the conflict decision first");
  std::string key = selectedLedgerKey();
  if (key.empty()) return Fail("select a HOLD or CONFLICT row in the ledger list first");
  ledger::Store s = store();
  Result<ledger::LedgerSnapshot> snap = s.Snapshot();
  if (!snap) return Fail(snap.error());
  auto it = snap->State.Entries.find(key);
  if (it == snap->State.Entries.end()) return Fail("selected ledger event not found");
  // Keeping the existing reading is the default, and only a Yes to the requeue question below
  // replaces it.
  std::string decision(ledger::kDecisionKeepExisting);
  std::string question =
      "Record clerk confirmation to keep the existing recorded reading and clear the conflict "
      "flag?";
  // Requeueing is offered only for a held entry with no intent id. Once an intent exists an
  // attempt may have been made, and sending the row back to READY could repeat it. A No here does
  // not cancel; it goes on to the question about keeping the existing reading.
  if (it->second.State == ledger::kHeld && it->second.IntentID.empty() &&
      win.ask("Requeue this conflicted row to READY? Choose Yes to requeue, or No to keep the "
              "existing hold/state.")) {
    decision = ledger::kDecisionRequeue;
    question = "Confirm requeueing this conflicted row to READY with your audit note?";
  }
  // The question that guards both decisions; a No here leaves the ledger untouched.
  if (!win.ask(question)) return OK();
  Status done = s.ResolveConflict(key, decision, operatorName(), note);
  if (!done) return done;
  showPage(kLedgerPage);
  win.notify("  Conflict decision (" + decision + ") recorded in the audit log.");
  return OK();
}

// Shows one text line for each entry in ledger order, whatever its state, and does not depend on
// the selected row.
void Desktop::details() {
  Result<ledger::LedgerSnapshot> snap = store().Snapshot();
  if (!snap) {
    win.warn(snap.error());
    return;
  }
  std::string text;
  for (const std::string& key : snap->State.Order) {
    auto it = snap->State.Entries.find(key);
    if (it == snap->State.Entries.end()) continue;
    const ledger::LedgerEntry& e = it->second;
    text += Str(e.State.text(), "   ", e.SourceName, "   ", e.SourceCell, "    ", e.Account, "   ",
                e.Meter, "   ", e.Reading, "    ", e.IntentID, "    ", e.CommittedAt, "\n");
  }
  display("Event history", text);
}

}  // namespace tolvo::desktop
