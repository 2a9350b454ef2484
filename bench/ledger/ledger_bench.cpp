// Ledger speed against the floor the file format sets.
//
// Every save rewrites a whole document, so a run costs O(events x store
// size) by design; what can be kept small is the constant. For each size
// this measures (a) an import and a full run (limit 0), per posted event and
// per save, and one state save, receipt save and load in isolation at the
// final size; and (b) the floor for the same byte counts: one SHA-256 pass
// over the compact document (the digest), one AES-256-GCM pass over the
// indented one (the protection), and write + fsync + rename + folder fsync of
// the record (for loads: read + decryption + the hash). It prints the ratios;
// the goal is at most 1.3. Then Status and Snapshot on a 20,000-entry store.
//
//   ledger_bench [EVENTS...]      (default 100 1000 5000)
// Runs in a fresh folder under $TMPDIR (default /tmp) with its own user key.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/json.h"
#include "base/strings.h"
#include "ledger/atomic.h"
#include "ledger/encode.h"
#include "ledger/event_key.h"
#include "ledger/private_file.h"
#include "ledger/store.h"
#include "ledger/store_internal.h"
#include "platform/bounded_read.h"
#include "platform/file.h"
#include "platform/user_protect.h"
#include "safeio/safeio.h"

namespace tolvo::ledger {
namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// median time of `reps` calls.
double median(int reps, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) {
    auto start = Clock::now();
    fn();
    t.push_back(seconds(Clock::now() - start));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// medianOnCopies is median for a step that takes over a text, as a load
// hands the text it decrypted to the parser: each run gets its own copy,
// made before the clock starts.
double medianOnCopies(int reps, const std::string& text,
                      const std::function<void(std::string)>& fn) {
  std::vector<double> t;
  for (int i = 0; i < reps; ++i) {
    std::string copy = text;
    auto start = Clock::now();
    fn(std::move(copy));
    t.push_back(seconds(Clock::now() - start));
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

void check(const Status& st, const char* what) {
  if (!st) {
    std::fprintf(stderr, "%s: %s\n", what, st.error().message().c_str());
    std::exit(1);
  }
}

PreviewRow makeRow(int i) {
  PreviewRow r;
  r.Account = Str(10000000 + i);
  r.Service = "0301";
  r.Meter = Str("MTR", 100000 + i);
  r.Period = "2026-11";
  r.Event = "REGULAR";
  r.SourceCell = Str("Readings!F", i + 2);
  r.Reading = Str(5000 + i);
  r.Reason = "21";
  r.ReviewNote = i % 10 == 0 ? "checked against the previous month" : "";
  r.EventKey = *ComputeEventKeyForLane("TEST", r.Account, r.Service, r.Meter, r.Period, r.Event);
  return r;
}

Preview makePreview(int n, int workbook) {
  Preview p;
  p.Operator = "bench";
  p.Lane = "TEST";
  p.Mode = std::string(kPreviewMode);
  p.Source.Name = "readings.xlsx";
  p.Source.SHA256 = Sha256Hex(Str("workbook ", workbook));
  p.Revision = 1;
  for (int i = 0; i < n; ++i) p.Rows.push_back(makeRow(i));
  p.Counts.Total = n;
  p.Counts.Ready = n;
  return p;
}

struct Floor {
  double hash = 0, protect = 0, disk = 0;
  double total() const { return hash + protect + disk; }
};

// floorLoad: read + decryption + one hash pass.
double floorLoad(const std::filesystem::path& file, const std::string& compact, int reps) {
  return median(reps, [&] {
    auto bytes = platform::ReadBounded(file, size_t{1} << 31);
    check(bytes ? OK() : Fail(bytes.error()), "read");
    auto plain = safeio::Unprotect(bytes->Bytes);
    check(plain ? OK() : Fail(plain.error()), "unprotect");
    (void)Sha256Hex(compact);
  });
}

double med(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void timed(std::vector<double>& into, const std::function<void()>& fn) {
  auto start = Clock::now();
  fn();
  into.push_back(seconds(Clock::now() - start));
}

std::string protect(const std::string& text) {
  auto blob = platform::ProtectForUser(text, safeio::kMarker);
  check(blob ? OK() : Fail(blob.error()), "protect");
  return std::string(safeio::kMarker) + *blob;
}

void printSave(const char* what, double save, const Floor& f) {
  std::printf(
      "  %-22s %10.3f ms   floor %8.3f ms (hash %.3f, protect %.3f, disk %.3f)"
      "   ratio %.2f, %.3f ms beyond the floor\n",
      what, save * 1e3, f.total() * 1e3, f.hash * 1e3, f.protect * 1e3, f.disk * 1e3,
      save / f.total(), (save - f.total()) * 1e3);
}

void sizeRun(const std::filesystem::path& root, int n) {
  const std::filesystem::path dir = root / Str("store-", n);
  Store store = NewStore(dir);
  Preview p = makePreview(n, n);

  auto start = Clock::now();
  auto imported = store.Import(p);
  check(imported ? OK() : Fail(imported.error()), "import");
  double importTime = seconds(Clock::now() - start);

  RunResult r;
  start = Clock::now();
  check(store.RunReviewed(0, p, &r), "run");
  double runTime = seconds(Clock::now() - start);
  if (r.Committed != n) {
    std::fprintf(stderr, "run committed %lld of %d\n", static_cast<long long>(r.Committed), n);
    std::exit(1);
  }
  // Per event: two state saves and one receipt save (and one receipt read-back).
  const double saves = 3.0 * n;

  // Saves and loads in isolation, at the final size.
  auto snap = store.Snapshot();
  check(snap ? OK() : Fail(snap.error()), "snapshot");
  LedgerState state = snap->State;
  ReceiptStore receipts = snap->Receipts;
  const int reps = n >= 5000 ? 7 : 15;
  const std::string stateCompact = json::Encode(ToJSONWithoutDigest(state));
  const std::string stateIndented = json::EncodeIndent(ToJSON(state));
  const std::string receiptIndented = json::EncodeIndent(ToJSON(receipts));

  // A save as a run makes it (one record changed since the last save, the
  // text of the others kept) and as a single-save operation makes it (no
  // text kept), each timed alternately with the floor for the same bytes so
  // that both see the same disk.
  EncodeCache cache;
  int64_t counter = 0;
  check(saveState(store, state, counter, &cache), "save state");
  check(saveReceipts(store, receipts, &cache), "save receipts");
  std::vector<double> runSave, plainSave, hash, prot, disk, receiptSave, receiptProt, receiptDisk;
  std::string record;
  auto it = state.Entries.begin();
  for (int i = 0; i < reps; ++i, ++it) {
    if (it == state.Entries.end()) it = state.Entries.begin();  // stores smaller than reps
    it->second.CommittedAt = nowISO(store);                     // the kind of change a commit makes
    timed(runSave, [&] {
      cache.onlyEntry = it->first;  // as a run tells its saves which entry it changed
      check(saveState(store, state, counter, &cache), "save state");
    });
    timed(plainSave, [&] { check(saveState(store, state, counter), "save state"); });
    timed(hash, [&] { (void)Sha256Hex(stateCompact); });
    timed(prot, [&] { record = protect(stateIndented); });
    // Each floor write replaces a file of its own size, as each save does.
    timed(disk, [&] { check(atomicWriteBytes(dir / "floor-state.bin", record), "write"); });

    SimulatedReceipt extra = receipts.ByIntent.begin()->second;  // one receipt more
    extra.IntentID = *NewRandomID();
    extra.EventKey = Str("extra ", i);
    receipts.ByIntent[extra.IntentID] = extra;
    receipts.ByEventKey[extra.EventKey] = extra.IntentID;
    timed(receiptSave, [&] { check(saveReceipts(store, receipts, &cache), "save receipts"); });
    timed(receiptProt, [&] { record = protect(receiptIndented); });
    timed(receiptDisk,
          [&] { check(atomicWriteBytes(dir / "floor-receipts.bin", record), "write"); });
  }
  const Floor stateFloor{med(hash), med(prot), med(disk)};
  const Floor receiptFloor{0, med(receiptProt), med(receiptDisk)};  // receipts carry no digest
  // The parts of a save in a run that stay in memory, timed on their own:
  // the digest and the file's text from the kept texts (against the hash),
  // and the protection of that text (against the floor's).
  std::vector<double> runText, runProtect;
  for (int i = 0; i < reps; ++i, ++it) {
    if (it == state.Entries.end()) it = state.Entries.begin();
    it->second.CommittedAt = nowISO(store);
    timed(runText, [&] {
      cache.onlyEntry = it->first;
      state.Digest = StateDigest(state, &cache);
      EncodeStateFile(state, &cache, cache.stateFile);
    });
    timed(runProtect, [&] {
      auto protectedText = safeio::Protect(cache.stateFile);
      check(protectedText ? OK() : Fail(protectedText.error()), "protect");
    });
  }
  // Back to the verified documents before the loads.
  check(saveReceipts(store, snap->Receipts), "save receipts");
  check(saveState(store, snap->State, counter), "save state");

  double stateLoad = median(reps, [&] {
    auto s = loadState(store);
    check(s ? OK() : Fail(s.error()), "load state");
  });
  double receiptLoad = median(reps, [&] {
    auto s = loadReceipts(store);
    check(s ? OK() : Fail(s.error()), "load receipts");
  });
  double stateLoadFloor = floorLoad(dir / kStateFile, stateCompact, reps);
  double receiptLoadFloor = floorLoad(dir / kReceiptsFile, "", reps);

  // Where a state load spends its time.
  auto stateRead = platform::ReadBounded(dir / kStateFile, size_t{1} << 31);
  check(stateRead ? OK() : Fail(stateRead.error()), "read");
  const std::string* stateRecord = &stateRead->Bytes;
  std::string plain = *safeio::Unprotect(*stateRecord);
  auto doc = json::Parse(plain);
  double tDecrypt = median(reps, [&] { (void)safeio::Unprotect(*stateRecord); });
  double tDirect =
      medianOnCopies(reps, plain, [](std::string t) { (void)ParseState(std::move(t)); });
  double tParse = median(reps, [&] { (void)json::Parse(plain); });
  double tDecode = median(reps, [&] { (void)StateFromJSON(*doc); });
  double tDigest = median(reps, [&] { (void)stateDigest(snap->State); });
  double tVerify = median(reps, [&] { (void)verifyState(store, snap->State); });

  std::printf("\n%d events (state %.2f MB, receipts %.2f MB indented)\n", n,
              stateIndented.size() / 1e6, receiptIndented.size() / 1e6);
  std::printf("  import                 %10.3f ms\n", importTime * 1e3);
  std::printf("  full run               %10.3f s   %8.3f ms per posted event, %8.3f ms per save\n",
              runTime, runTime / n * 1e3, runTime / saves * 1e3);
  printSave("state save in a run", med(runSave), stateFloor);
  std::printf(
      "    in memory            digest and file text %.3f ms (hash alone %.3f), protect %.3f ms"
      " (floor %.3f)\n",
      med(runText) * 1e3, stateFloor.hash * 1e3, med(runProtect) * 1e3, stateFloor.protect * 1e3);
  printSave("state save, no reuse", med(plainSave), stateFloor);
  printSave("receipt save in a run", med(receiptSave), receiptFloor);
  std::printf("  state load             %10.3f ms   floor %8.3f ms   ratio %.2f\n", stateLoad * 1e3,
              stateLoadFloor * 1e3, stateLoad / stateLoadFloor);
  std::printf("  receipt load           %10.3f ms   floor %8.3f ms   ratio %.2f\n",
              receiptLoad * 1e3, receiptLoadFloor * 1e3, receiptLoad / receiptLoadFloor);
  std::printf(
      "  state load parts       decrypt %.3f, parse and decode into records %.3f, verify %.3f"
      " (of which digest %.3f) ms\n",
      tDecrypt * 1e3, tDirect * 1e3, tVerify * 1e3, tDigest * 1e3);
  std::printf("  through a json tree    parse %.3f + decode %.3f ms\n", tParse * 1e3,
              tDecode * 1e3);
  // The floors a run cannot go below: per posted event two state saves at
  // this size, one receipt save and one receipt read-back; the receipt store
  // grows from empty to this size during the run, so on average it costs half
  // its final floors.
  const double runFloor =
      n * (2 * stateFloor.total() + 0.5 * receiptFloor.total() + 0.5 * receiptLoadFloor);
  std::printf("  full run against floors %9.3f s   floor sum %8.3f s   ratio %.2f\n", runTime,
              runFloor, runTime / runFloor);
}

// A store of `n` committed events, written directly through the store's own
// saves (a full run of that size would take hours by design).
void bigStore(const std::filesystem::path& root, int n) {
  const std::filesystem::path dir = root / Str("big-", n);
  Store store = NewStore(dir);
  Preview p = makePreview(n, 0);
  auto imported = store.Import(p);
  check(imported ? OK() : Fail(imported.error()), "import");
  auto snap = store.Snapshot();
  check(snap ? OK() : Fail(snap.error()), "snapshot");
  LedgerState state = snap->State;
  ReceiptStore receipts = snap->Receipts;
  const std::string now = nowISO(store);
  for (auto& [key, e] : state.Entries) {
    auto id = NewRandomID();
    e.State = EntryState::FromText(kCommitted);
    e.IntentID = *id;
    e.IntentWrittenAt = now;
    e.VerifiedReceiptID = *id;
    e.CommittedAt = now;
    receipts.ByIntent[*id] =
        SimulatedReceipt{*id,      key,     e.PayloadHash, e.Account, e.Service, e.Meter,
                         e.Period, e.Event, e.Reading,     e.Reason,  now};
    receipts.ByEventKey[key] = *id;
  }
  check(saveReceipts(store, receipts), "save receipts");
  int64_t saves = 0;
  check(saveState(store, state, saves), "save state");

  double status = median(5, [&] {
    auto s = store.Status();
    check(s ? OK() : Fail(s.error()), "status");
  });
  double snapshot = median(5, [&] {
    auto s = store.Snapshot();
    check(s ? OK() : Fail(s.error()), "snapshot");
  });
  // Where they spend it: both run the operation frame, which loads and
  // verifies the state, then loads the receipts and checks them against it.
  double tState = median(5, [&] {
    auto s = loadState(store);
    check(s ? OK() : Fail(s.error()), "load state");
  });
  auto loaded = loadState(store);
  check(loaded ? OK() : Fail(loaded.error()), "load state");
  double tReceipts = median(5, [&] {
    auto r = checkedReceipts(store, *loaded);
    check(r ? OK() : Fail(r.error()), "receipts");
  });
  auto stateRead = platform::ReadBounded(dir / kStateFile, size_t{1} << 31);
  check(stateRead ? OK() : Fail(stateRead.error()), "read");
  const std::string plain = *safeio::Unprotect(stateRead->Bytes);
  double tDecode = medianOnCopies(5, plain, [](std::string t) { (void)ParseState(std::move(t)); });
  auto receiptsRead = platform::ReadBounded(dir / kReceiptsFile, size_t{1} << 31);
  check(receiptsRead ? OK() : Fail(receiptsRead.error()), "read");
  const std::string receiptsPlain = *safeio::Unprotect(receiptsRead->Bytes);
  double tReceiptsDecode =
      medianOnCopies(5, receiptsPlain, [](std::string t) { (void)ParseReceipts(std::move(t)); });
  double tVerify = median(5, [&] { (void)verifyState(store, *loaded); });
  double tDigest = median(5, [&] { (void)stateDigest(*loaded); });
  double tFloor = floorLoad(dir / kStateFile, json::Encode(ToJSONWithoutDigest(*loaded)), 5);
  double tReceiptsFloor = floorLoad(dir / kReceiptsFile, "", 5);
  std::printf("\n%d-entry store (all committed, state %.2f MB)\n", n, plain.size() / 1e6);
  std::printf("  Status                 %10.3f ms\n", status * 1e3);
  std::printf("  Snapshot               %10.3f ms\n", snapshot * 1e3);
  std::printf(
      "  their parts            state load %.3f (floor %.3f; parse and decode %.3f, verify %.3f"
      " of which digest %.3f), receipts load and cross-check %.3f (floor %.3f; parse and decode "
      "%.3f) ms\n",
      tState * 1e3, tFloor * 1e3, tDecode * 1e3, tVerify * 1e3, tDigest * 1e3, tReceipts * 1e3,
      tReceiptsFloor * 1e3, tReceiptsDecode * 1e3);
}

}  // namespace
}  // namespace tolvo::ledger

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures appear as they are measured
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {100, 1000, 5000};

  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/tolvo-ledger-bench-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    return 1;
  }
  const std::filesystem::path root = pattern;
  // A key of its own: the bench never touches the real user's folders.
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("HOME", root.c_str(), 1);

  std::printf("ledger bench in %s\n", root.c_str());
  for (int n : sizes) tolvo::ledger::sizeRun(root, n);
  tolvo::ledger::bigStore(root, 20000);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
