// Import: a confirmed preview becomes a pinned run, new READY entries,
// conflicts and holds. All changes are made in memory and saved once, so an
// import is never half applied.
#include <unordered_set>
#include <utility>

#include "base/encoding.h"
#include "base/no_throw.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "ledger/errors.h"
#include "ledger/event_key.h"
#include "ledger/frame.h"
#include "ledger/store.h"
#include "ledger/store_internal.h"
#include "platform/file.h"

namespace tolvo::ledger {

namespace {

tolvo::Status importPreview(const Store& store, Preview preview, ImportResult& reported);

}  // namespace

Result<ImportResult> Store::Import(Preview preview) const {
  ImportResult result;
  if (tolvo::Status st = Import(std::move(preview), &result); !st) return Fail(st.error());
  return result;
}

tolvo::Status Store::Import(Preview preview, ImportResult* out) const {
  ImportResult local;
  ImportResult& reported = out != nullptr ? *out : local;
  reported = ImportResult{};
  tolvo::Status st =
      NoThrow("import", [&] { return importPreview(*this, std::move(preview), reported); });
  if (!st && !platform::IsReplacedNotFlushed(st.error())) reported = ImportResult{};
  return st;
}

namespace {

// importPreview is Import itself; `reported` is filled as Import describes.
tolvo::Status importPreview(const Store& store, Preview preview, ImportResult& reported) {
  if (tolvo::Status st = ValidatePreview(preview); !st) return Fail(st.error());
  auto frame = openFrame(store);
  if (!frame) return Fail(frame.error());
  LedgerState& state = frame->state;

  const std::string print = fingerprint(preview);
  // Newest first: the same preview is found again, an older or equal
  // revision of the same workbook that differs is refused. The workbook
  // digest is compared regardless of letter case here.
  for (auto run = state.Runs.rbegin(); run != state.Runs.rend(); ++run) {
    if (run->Fingerprint == print) {
      reported.RunID = run->RunID;
      reported.Unchanged = static_cast<int64_t>(preview.Rows.size());
      return OK();
    }
    if (EqualFoldASCII(run->SourceSHA256, preview.Source.SHA256) &&
        run->Revision >= preview.Revision) {
      return fail(kErrStaleRevision);
    }
  }

  ImportResult result;
  auto runID = NewRandomID();
  if (!runID) return Fail(runID.error());
  const std::string now = nowISO(store);

  std::unordered_set<std::string_view> incoming;
  incoming.reserve(preview.Rows.size());
  for (const PreviewRow& row : preview.Rows) incoming.insert(row.EventKey);

  // Retire what a newer revision of the same workbook dropped. Unlike the
  // search above, this compares the digest byte for byte.
  for (const PinnedRun& run : state.Runs) {
    if (run.SourceSHA256 != preview.Source.SHA256) continue;
    if (run.Counts.Total != preview.Counts.Total) return fail(kErrRowCountChanged);
    for (const PreviewRow& row : run.Manifest) {
      if (incoming.contains(row.EventKey)) continue;
      auto it = state.Entries.find(row.EventKey);
      if (it == state.Entries.end() || !Hold(it->second, kHoldRemoved)) continue;  // READY only
      ++result.Held;
    }
  }

  std::vector<std::string> keys;
  keys.reserve(preview.Rows.size());
  for (const PreviewRow& row : preview.Rows) {
    auto key = ComputeEventKeyForLane(preview.Lane, row.Account, row.Service, row.Meter, row.Period,
                                      row.Event);
    if (!key) return Fail(key.error());
    keys.push_back(*key);
    std::string hash = ComputePayloadHash(*key, row.Reading, row.Reason, row.ReviewNote);
    auto it = state.Entries.find(*key);
    if (it != state.Entries.end()) {
      LedgerEntry& e = it->second;
      if (e.PayloadHash == hash) {
        ++result.Unchanged;
        continue;
      }
      // Known event, other values: recorded, never applied.
      ++result.Conflicts;
      ++e.ConflictCount;
      ConflictRecord c;
      c.EventKey = *key;
      c.RunID = *runID;
      c.SourceName = preview.Source.Name;
      c.ExistingHash = e.PayloadHash;
      c.IncomingHash = hash;
      c.ExistingState = std::string(e.State.text());
      c.IncomingValues = Str("reading=", Quote(row.Reading), " reason=", Quote(row.Reason),
                             " reviewNote=", Quote(row.ReviewNote));
      c.RecordedAt = now;
      state.Conflicts.push_back(std::move(c));
      if (Hold(e, kHoldConflict)) ++result.Held;  // a READY entry is held
      continue;
    }
    LedgerEntry e;
    e.EventKey = *key;
    e.PayloadHash = std::move(hash);
    e.SourceName = preview.Source.Name;
    e.SourceCell = row.SourceCell;
    e.Account = row.Account;
    e.Service = row.Service;
    e.Meter = row.Meter;
    e.Period = row.Period;
    e.Event = row.Event;
    e.Reading = row.Reading;
    e.Reason = row.Reason;
    e.ReviewNote = row.ReviewNote;
    (void)Admit(e);  // a fresh entry: admitting it cannot be refused
    state.Order.push_back(*key);
    state.Entries.emplace(*key, std::move(e));
    ++result.New;
  }

  PinnedRun run;
  run.Fingerprint = print;
  run.Operator = preview.Operator.empty() ? std::string(kDefaultRunOperator) : preview.Operator;
  run.RunID = *runID;
  run.SourceName = preview.Source.Name;
  run.SourceSHA256 = preview.Source.SHA256;
  run.Revision = preview.Revision;
  run.Counts = preview.Counts;
  run.ImportedAt = now;
  run.EventKeys = std::move(keys);
  run.Manifest = std::move(preview.Rows);
  state.Runs.push_back(std::move(run));

  tolvo::Status saved = saveState(store, state, frame->saves, nullptr, &frame->lock);
  // A state in place whose flush failed is an import that happened: the
  // caller gets the run with the error.
  if (!saved && !platform::IsReplacedNotFlushed(saved.error())) return saved;
  result.RunID = *runID;
  reported = std::move(result);
  return saved;
}

}  // namespace

}  // namespace tolvo::ledger
