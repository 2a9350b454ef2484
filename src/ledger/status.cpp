// Status and Snapshot: read-only views of a verified store.
#include "base/no_throw.h"
#include "ledger/event_key.h"
#include "ledger/frame.h"
#include "ledger/store.h"
#include "ledger/store_internal.h"

namespace tolvo::ledger {

namespace {

// summarise is progress with `find(i, row)` giving the entry of the run's
// row i or nullptr, and `matches(row, entry)` telling whether the entry's
// hash is the row's payload hash.
template <class Find, class Matches>
BatchProgress summarise(const PinnedRun& run, Find&& find, Matches&& matches) {
  BatchProgress b;
  b.Outcome = std::string(kOutcomeOpen);
  b.ID = run.RunID;
  b.Source = run.SourceName;
  b.Total = run.Counts.Total;
  b.ReviewHeld = run.Counts.Held;
  b.Excluded = run.Counts.Excluded;
  // A row counts only when its event was committed with exactly this row's
  // values; an event committed earlier with other values does not finish it.
  for (size_t i = 0; i < run.Manifest.size(); ++i) {
    const PreviewRow& row = run.Manifest[i];
    const LedgerEntry* e = find(i, row);
    if (e == nullptr || e->State.kind() != EntryState::Kind::Committed) continue;
    if (matches(row, *e)) ++b.Verified;
  }
  // The counts come from disk and are not bounded by verification: wrap
  // instead of overflowing.
  b.Unresolved =
      static_cast<int64_t>(static_cast<uint64_t>(b.Total) - static_cast<uint64_t>(b.Verified) -
                           static_cast<uint64_t>(b.Excluded));
  if (b.Total > 0 && b.Unresolved == 0) {
    b.Outcome = std::string(b.Excluded > 0 ? kOutcomeWithExclusions : kOutcomeVerified);
  }
  return b;
}

bool hashMatches(const PreviewRow& row, const LedgerEntry& e) {
  return e.PayloadHash == ComputePayloadHash(row.EventKey, row.Reading, row.Reason, row.ReviewNote);
}

}  // namespace

BatchProgress progress(const LedgerState& state, const PinnedRun& run) {
  return summarise(
      run,
      [&](size_t, const PreviewRow& row) -> const LedgerEntry* {
        auto it = state.Entries.find(row.EventKey);
        return it == state.Entries.end() ? nullptr : &it->second;
      },
      hashMatches);
}

BatchProgress verifiedProgress(const std::vector<const LedgerEntry*>& rowEntries,
                               const PinnedRun& run) {
  return summarise(
      run,
      [&](size_t i, const PreviewRow&) -> const LedgerEntry* {
        return i < rowEntries.size() ? rowEntries[i] : nullptr;
      },
      [](const PreviewRow& row, const LedgerEntry& e) {
        // A verified entry's hash is that of its own values, under the key
        // it was found by: the same values need no hash of their own.
        if (row.Reading == e.Reading && row.Reason == e.Reason && row.ReviewNote == e.ReviewNote)
          return true;
        return hashMatches(row, e);
      });
}

Result<LedgerStatus> Store::Status() const {
  return NoThrow("status", [&]() -> Result<LedgerStatus> {
    // The entries of the runs' rows as verification found them: a new
    // store has none (and no runs).
    std::optional<RowEntries> verified;
    auto frame = openFrame(*this, &verified);
    if (!frame) return Fail(frame.error());
    const LedgerState& state = frame->state;
    LedgerStatus s;
    s.Runs = static_cast<int64_t>(state.Runs.size());
    s.Events = static_cast<int64_t>(state.Entries.size());
    s.Conflicts = static_cast<int64_t>(state.Conflicts.size());
    s.Receipts = static_cast<int64_t>(frame->receipts.ByIntent.size());
    for (const auto& [key, entry] : state.Entries) {
      switch (entry.State.kind()) {
        case EntryState::Kind::Ready:
          ++s.Ready;
          break;
        case EntryState::Kind::Held:
          ++s.Held;
          break;
        case EntryState::Kind::Committed:
          ++s.Committed;
          break;
        case EntryState::Kind::Unknown:
          break;
      }
    }
    s.Batches.reserve(state.Runs.size());
    for (size_t i = 0; i < state.Runs.size(); ++i) {
      const PinnedRun& run = state.Runs[i];
      s.Batches.push_back(verified && i < verified->size() ? verifiedProgress((*verified)[i], run)
                                                           : progress(state, run));
    }
    return s;
  });
}

Result<LedgerSnapshot> Store::Snapshot() const {
  return NoThrow("snapshot", [&]() -> Result<LedgerSnapshot> {
    auto frame = openFrame(*this);
    if (!frame) return Fail(frame.error());
    LedgerSnapshot snap;
    snap.State = std::move(frame->state);
    snap.Receipts = std::move(frame->receipts);
    return snap;
  });
}

json::Value ToJSON(const RunResult& r) {
  json::Value v = json::Value::Object();
  v.set("blocked", r.Blocked);
  v.set("attempted", r.Attempted);
  v.set("committed", r.Committed);
  v.set("held", r.Held);
  v.set("keys", json::Value::Strings(r.Keys));
  return v;
}

json::Value ToJSON(const BatchProgress& b) {
  json::Value v = json::Value::Object();
  v.set("excluded", b.Excluded);
  v.set("runId", b.ID);
  v.set("source", b.Source);
  v.set("sourceRows", b.Total);
  v.set("withheldAtReview", b.ReviewHeld);
  v.set("verified", b.Verified);
  v.set("unresolved", b.Unresolved);
  v.set("outcome", b.Outcome);
  return v;
}

json::Value ToJSON(const LedgerStatus& s) {
  json::Value batches = json::Value::Array();
  for (const BatchProgress& b : s.Batches) batches.push(ToJSON(b));
  json::Value v = json::Value::Object();
  v.set("Batches", std::move(batches));
  v.set("Runs", s.Runs);
  v.set("Events", s.Events);
  v.set("Ready", s.Ready);
  v.set("Held", s.Held);
  v.set("Committed", s.Committed);
  v.set("Conflicts", s.Conflicts);
  v.set("Receipts", s.Receipts);
  return v;
}

}  // namespace tolvo::ledger
