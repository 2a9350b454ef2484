// Ledger speed against the floor the file format sets.
//
// Every save rewrites a whole document, so a run costs O(events x store
// size) by design; what can be kept small is the constant. For each size
// this measures (a) an import and a full run (limit 0), per posted event and
// per save, and one state save, receipt save and load in isolation at the
// final size; and (b) the floor for the same byte counts: one SHA-256 pass
// over the compact document (the digest), one AES-256-GCM pass over the
// indented one (the protection), and write + fsync + rename + folder fsync of
// the record (for loads: read + decryption + the hash). Each figure and the
// floor it is held against are measured side by side (see Rounds). It prints
// the ratios; the goal is at most 1.3 for saves, 2 for loads. A load is also
// held against twice its floor plus the cost of the records it returns,
// which the floor does not contain. Then Status and Snapshot on a
// 20,000-entry store.
//
//   ledger_bench [EVENTS...]      (default 100 1000 5000)
//   ledger_bench --loop REPS      only Status and Snapshot, REPS rounds
// Runs in a fresh folder under $TMPDIR (default /tmp) with its own user key.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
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

// clocked times fn(). What fn returns is kept until the clock has stopped:
// a load's result is the caller's, and so is the cost of freeing it.
template <class F>
double clocked(F&& fn) {
  auto start = Clock::now();
  if constexpr (std::is_void_v<decltype(fn())>) {
    fn();
    return seconds(Clock::now() - start);
  } else {
    auto kept = fn();
    return seconds(Clock::now() - start);
  }
}

// median is the middle of the times (the upper one of an even count).
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Rounds measures steps side by side, so that a ratio of two of them is a
// ratio of like with like: after one round to warm up (caches, the
// allocator's heap, the key file, the page cache), each round runs every
// step once, and the order turns by one step from round to round, so that no
// step always follows the same neighbour (a write's flush, a large free).
// Each step returns the seconds it took, which lets it prepare its input
// before its clock starts.
class Rounds {
 public:
  size_t add(std::function<double()> step) {
    steps_.push_back(std::move(step));
    times_.emplace_back();
    return steps_.size() - 1;
  }
  void run(int reps) {
    for (int round = -1; round < reps; ++round) {
      for (size_t k = 0; k < steps_.size(); ++k) {
        const size_t i = (k + static_cast<size_t>(round + 1)) % steps_.size();
        const double t = steps_[i]();
        if (round >= 0) times_[i].push_back(t);
      }
    }
  }
  double median(size_t step) const { return ledger::median(times_[step]); }
  double least(size_t step) const {
    return *std::min_element(times_[step].begin(), times_[step].end());
  }

 private:
  std::vector<std::function<double()>> steps_;
  std::vector<std::vector<double>> times_;
};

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

// medianAfterWarmUp: the median of the times a step recorded itself, without
// the first (its warm-up round).
double medianAfterWarmUp(std::vector<double> v) {
  v.erase(v.begin());
  return median(std::move(v));
}

// The floor of a save: the hash of the compact document (none for receipts),
// the protection of the indented one and the durable replace of a file of
// that record's size, timed as one step like the save, with its parts.
struct SaveFloor {
  std::vector<double> hash, protect, disk;
  double step(const std::filesystem::path& file, const std::string& compact,
              const std::string& indented) {
    const auto t0 = Clock::now();
    if (!compact.empty()) (void)Sha256Hex(compact);
    const auto t1 = Clock::now();
    auto t2 = t1;
    {
      // Made and freed within the step, as a save makes and frees its record.
      auto record = safeio::Protect(indented);
      check(record ? OK() : Fail(record.error()), "protect");
      t2 = Clock::now();
      check(atomicWriteBytes(file, *record), "write");
    }
    const auto t3 = Clock::now();
    hash.push_back(seconds(t1 - t0));
    protect.push_back(seconds(t2 - t1));
    disk.push_back(seconds(t3 - t2));
    return seconds(t3 - t0);
  }
  Floor parts() const {
    return {medianAfterWarmUp(hash), medianAfterWarmUp(protect), medianAfterWarmUp(disk)};
  }
};

// The floor of a load: the record read and decrypted as the load itself
// reads it (safeio::Read, the text freed within the step), and one hash pass
// over the compact document (empty for receipts, which carry no digest).
double loadFloor(const std::filesystem::path& file, const std::string& compact) {
  return clocked([&] {
    auto plain = safeio::Read(file);
    check(plain ? OK() : Fail(plain.error()), "read");
    if (!compact.empty()) (void)Sha256Hex(compact);
  });
}

// The cost of the records themselves: the very records a load returns, built
// again from values already in memory (a deep copy into fresh memory while
// the original lives; the copy is freed after the clock, as a load's result
// is freed by its caller).
template <class T>
double recordsAlone(const T& loaded) {
  return clocked([&] { return T(loaded); });
}

// The text the state's digest is taken over, written and handed on piece by
// piece as StateDigest writes it, without the hash.
double digestTextAlone(const LedgerState& state) {
  return clocked([&] {
    StreamStateForDigest(
        state, nullptr, [](std::string_view, void*) {}, nullptr);
  });
}

void printSave(const char* what, double save, const Floor& f) {
  std::printf(
      "  %-22s %10.3f ms   floor %8.3f ms (hash %.3f, protect %.3f, disk %.3f)"
      "   ratio %.2f, %.3f ms beyond the floor\n",
      what, save * 1e3, f.total() * 1e3, f.hash * 1e3, f.protect * 1e3, f.disk * 1e3,
      save / f.total(), (save - f.total()) * 1e3);
}

// printLoad: a load against its floor, and against twice the floor plus the
// cost of the records it returns.
void printLoad(const char* what, double load, double floor, double records) {
  const double bound = 2 * floor + records;
  std::printf(
      "  %-22s %10.3f ms   floor %8.3f ms   ratio %.2f;   records alone %.3f ms,"
      " 2 x floor + records %.3f ms: ratio %.2f\n",
      what, load * 1e3, floor * 1e3, load / floor, records * 1e3, bound * 1e3, load / bound);
}

Result<LedgerState> loadedState(const Store& store) {
  auto s = loadState(store);
  check(s ? OK() : Fail(s.error()), "load state");
  return s;
}

Result<ReceiptStore> loadedReceipts(const Store& store) {
  auto r = loadReceipts(store);
  check(r ? OK() : Fail(r.error()), "load receipts");
  return r;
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
  const int reps = n >= 5000 ? 15 : 31;
  const std::string stateCompact = json::Encode(ToJSONWithoutDigest(state));
  const std::string stateIndented = json::EncodeIndent(ToJSON(state));
  const std::string receiptIndented = json::EncodeIndent(ToJSON(receipts));

  // A save as a run makes it (one record changed since the last save, the
  // text of the others kept) and as a single-save operation makes it (no
  // text kept), side by side with the floors for the same bytes, so that
  // all see the same disk.
  EncodeCache cache;
  int64_t counter = 0;
  check(saveState(store, state, counter, &cache), "save state");
  check(saveReceipts(store, receipts, &cache), "save receipts");
  auto it = state.Entries.begin();
  // touch makes the kind of change a commit makes, to the next entry.
  auto touch = [&] {
    if (++it == state.Entries.end()) it = state.Entries.begin();
    it->second.CommittedAt = nowISO(store);
  };
  SaveFloor stateFloorSteps, receiptFloorSteps;
  int extras = 0;
  Rounds saving;
  const size_t runSave = saving.add([&] {
    touch();
    return clocked([&] {
      cache.onlyEntry = it->first;  // as a run tells its saves which entry it changed
      check(saveState(store, state, counter, &cache), "save state");
    });
  });
  const size_t plainSave = saving.add(
      [&] { return clocked([&] { check(saveState(store, state, counter), "save state"); }); });
  const size_t stateFloorSave = saving.add(
      [&] { return stateFloorSteps.step(dir / "floor-state.bin", stateCompact, stateIndented); });
  const size_t receiptSave = saving.add([&] {
    SimulatedReceipt extra = receipts.ByIntent.begin()->second;  // one receipt more
    extra.IntentID = *NewRandomID();
    extra.EventKey = Str("extra ", extras++);
    receipts.ByIntent[extra.IntentID] = extra;
    receipts.ByEventKey[extra.EventKey] = extra.IntentID;
    return clocked([&] { check(saveReceipts(store, receipts, &cache), "save receipts"); });
  });
  (void)saving.add(
      [&] { return receiptFloorSteps.step(dir / "floor-receipts.bin", "", receiptIndented); });
  saving.run(reps);
  const Floor stateFloor = stateFloorSteps.parts();
  const Floor receiptFloor = receiptFloorSteps.parts();

  // The parts of a save in a run that stay in memory, side by side with
  // their floors: the digest and the file's text from the kept texts
  // (against the hash alone), and the protection of that text (against the
  // protection of the floor's text of the same size).
  Rounds inMemory;
  const size_t runText = inMemory.add([&] {
    touch();
    return clocked([&] {
      cache.onlyEntry = it->first;
      state.Digest = StateDigest(state, &cache);
      EncodeStateFile(state, &cache, cache.stateFile);
    });
  });
  const size_t hashAlone =
      inMemory.add([&] { return clocked([&] { return Sha256Hex(stateCompact); }); });
  const size_t runProtect = inMemory.add([&] {
    return clocked([&] {
      auto protectedText = safeio::Protect(cache.stateFile);
      check(protectedText ? OK() : Fail(protectedText.error()), "protect");
    });
  });
  const size_t floorProtect = inMemory.add([&] {
    return clocked([&] {
      auto protectedText = safeio::Protect(stateIndented);
      check(protectedText ? OK() : Fail(protectedText.error()), "protect");
    });
  });
  inMemory.run(reps);

  // Back to the verified documents before the loads.
  check(saveReceipts(store, snap->Receipts), "save receipts");
  check(saveState(store, snap->State, counter), "save state");

  // The loads, their floors, the cost of their records and the parts of a
  // state load, side by side.
  auto stateRead = platform::ReadBounded(dir / kStateFile, size_t{1} << 31);
  check(stateRead ? OK() : Fail(stateRead.error()), "read");
  const std::string stateRecord = stateRead->Bytes;
  const std::string plain = *safeio::Unprotect(stateRecord);
  const LedgerState loaded = *loadedState(store);
  const ReceiptStore loadedR = *loadedReceipts(store);
  const std::string emptyText;
  Rounds loading;
  const size_t stateLoad = loading.add([&] { return clocked([&] { return loadedState(store); }); });
  const size_t stateLoadFloor =
      loading.add([&] { return loadFloor(dir / kStateFile, stateCompact); });
  const size_t stateRecords = loading.add([&] { return recordsAlone(loaded); });
  const size_t receiptLoad =
      loading.add([&] { return clocked([&] { return loadedReceipts(store); }); });
  const size_t receiptLoadFloor =
      loading.add([&] { return loadFloor(dir / kReceiptsFile, emptyText); });
  const size_t receiptRecords = loading.add([&] { return recordsAlone(loadedR); });
  const size_t decrypt =
      loading.add([&] { return clocked([&] { return safeio::Unprotect(stateRecord); }); });
  const size_t direct = loading.add([&] {
    std::string copy = plain;  // as a load hands its decrypted text over
    return clocked([&] { return ParseState(std::move(copy)); });
  });
  const size_t verify =
      loading.add([&] { return clocked([&] { return verifyState(store, loaded); }); });
  const size_t digestStep =
      loading.add([&] { return clocked([&] { return stateDigest(loaded); }); });
  const size_t digestText = loading.add([&] { return digestTextAlone(loaded); });
  loading.run(reps);

  auto doc = json::Parse(plain);
  check(doc ? OK() : Fail(doc.error()), "parse");
  Rounds tree;
  const size_t treeParse = tree.add([&] { return clocked([&] { return json::Parse(plain); }); });
  const size_t treeDecode = tree.add([&] { return clocked([&] { return StateFromJSON(*doc); }); });
  tree.run(n >= 5000 ? 5 : 9);

  std::printf("\n%d events (state %.2f MB, receipts %.2f MB indented)\n", n,
              stateIndented.size() / 1e6, receiptIndented.size() / 1e6);
  std::printf("  import                 %10.3f ms\n", importTime * 1e3);
  std::printf("  full run               %10.3f s   %8.3f ms per posted event, %8.3f ms per save\n",
              runTime, runTime / n * 1e3, runTime / saves * 1e3);
  printSave("state save in a run", saving.median(runSave), stateFloor);
  std::printf(
      "    in memory            digest and file text %.3f ms (hash alone %.3f), protect %.3f ms"
      " (floor %.3f)\n",
      inMemory.median(runText) * 1e3, inMemory.median(hashAlone) * 1e3,
      inMemory.median(runProtect) * 1e3, inMemory.median(floorProtect) * 1e3);
  std::printf("    floor as one step    %.3f ms (the sum of its part medians above)\n",
              saving.median(stateFloorSave) * 1e3);
  printSave("state save, no reuse", saving.median(plainSave), stateFloor);
  printSave("receipt save in a run", saving.median(receiptSave), receiptFloor);
  printLoad("state load", loading.median(stateLoad), loading.median(stateLoadFloor),
            loading.median(stateRecords));
  printLoad("receipt load", loading.median(receiptLoad), loading.median(receiptLoadFloor),
            loading.median(receiptRecords));
  std::printf(
      "  state load parts       decrypt %.3f, parse and decode into records %.3f, verify %.3f"
      " (of which digest %.3f; its text alone %.3f) ms\n",
      loading.median(decrypt) * 1e3, loading.median(direct) * 1e3, loading.median(verify) * 1e3,
      loading.median(digestStep) * 1e3, loading.median(digestText) * 1e3);
  std::printf("  through a json tree    parse %.3f + decode %.3f ms\n",
              tree.median(treeParse) * 1e3, tree.median(treeDecode) * 1e3);
  // The floors a run cannot go below: per posted event two state saves at
  // this size, one receipt save and one receipt read-back; the receipt store
  // grows from empty to this size during the run, so on average it costs half
  // its final floors.
  const double runFloor = n * (2 * stateFloor.total() + 0.5 * receiptFloor.total() +
                               0.5 * loading.median(receiptLoadFloor));
  std::printf("  full run against floors %9.3f s   floor sum %8.3f s   ratio %.2f\n", runTime,
              runFloor, runTime / runFloor);
}

// A store of `n` committed events, written directly through the store's own
// saves (a full run of that size would take hours by design).
Store makeBigStore(const std::filesystem::path& dir, int n) {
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
  return store;
}

// addStatusAndSnapshot adds one step for each of the two operations on the
// store, and returns their indices.
std::pair<size_t, size_t> addStatusAndSnapshot(Rounds& r, const Store& store) {
  const size_t status = r.add([&] {
    return clocked([&] {
      auto s = store.Status();
      check(s ? OK() : Fail(s.error()), "status");
    });
  });
  const size_t snapshot = r.add([&] {
    return clocked([&] {
      auto s = store.Snapshot();
      check(s ? OK() : Fail(s.error()), "snapshot");
    });
  });
  return {status, snapshot};
}

// loopStatus runs only Status and Snapshot, `reps` times each, on a store of
// `n` committed events: a process to profile them in, without the rest.
void loopStatus(const std::filesystem::path& root, int n, int reps) {
  Store store = makeBigStore(root / Str("big-", n), n);
  Rounds r;
  const auto [status, snapshot] = addStatusAndSnapshot(r, store);
  r.run(reps);
  std::printf(
      "%d-entry store, %d rounds: Status %.3f ms (least %.3f), Snapshot %.3f ms (least %.3f)\n", n,
      reps, r.median(status) * 1e3, r.least(status) * 1e3, r.median(snapshot) * 1e3,
      r.least(snapshot) * 1e3);
}

void bigStore(const std::filesystem::path& root, int n) {
  const std::filesystem::path dir = root / Str("big-", n);
  Store store = makeBigStore(dir, n);

  // Both operations run the operation frame, which loads and verifies the
  // state, then loads the receipts and checks them against it: their parts,
  // their floors and the cost of their records, side by side.
  const LedgerState loaded = *loadedState(store);
  const ReceiptStore loadedR = *loadedReceipts(store);
  auto stateRead = platform::ReadBounded(dir / kStateFile, size_t{1} << 31);
  check(stateRead ? OK() : Fail(stateRead.error()), "read");
  const std::string plain = *safeio::Unprotect(stateRead->Bytes);
  auto receiptsRead = platform::ReadBounded(dir / kReceiptsFile, size_t{1} << 31);
  check(receiptsRead ? OK() : Fail(receiptsRead.error()), "read");
  const std::string receiptsPlain = *safeio::Unprotect(receiptsRead->Bytes);
  const std::string compact = json::Encode(ToJSONWithoutDigest(loaded));
  const std::string emptyText;
  Rounds r;
  const auto [status, snapshot] = addStatusAndSnapshot(r, store);
  const size_t stateLoad = r.add([&] { return clocked([&] { return loadedState(store); }); });
  const size_t stateFloor = r.add([&] { return loadFloor(dir / kStateFile, compact); });
  const size_t stateRecords = r.add([&] { return recordsAlone(loaded); });
  const size_t receiptsChecked = r.add([&] {
    return clocked([&] {
      auto c = checkedReceipts(store, loaded);
      check(c ? OK() : Fail(c.error()), "receipts");
      return c;
    });
  });
  const size_t receiptsFloor = r.add([&] { return loadFloor(dir / kReceiptsFile, emptyText); });
  const size_t receiptRecords = r.add([&] { return recordsAlone(loadedR); });
  const size_t stateDecode = r.add([&] {
    std::string copy = plain;
    return clocked([&] { return ParseState(std::move(copy)); });
  });
  const size_t receiptsDecode = r.add([&] {
    std::string copy = receiptsPlain;
    return clocked([&] { return ParseReceipts(std::move(copy)); });
  });
  const size_t verify = r.add([&] { return clocked([&] { return verifyState(store, loaded); }); });
  const size_t digestStep = r.add([&] { return clocked([&] { return stateDigest(loaded); }); });
  const size_t digestText = r.add([&] { return digestTextAlone(loaded); });
  r.run(9);

  std::printf("\n%d-entry store (all committed, state %.2f MB)\n", n, plain.size() / 1e6);
  std::printf("  Status                 %10.3f ms\n", r.median(status) * 1e3);
  std::printf("  Snapshot               %10.3f ms\n", r.median(snapshot) * 1e3);
  printLoad("their state load", r.median(stateLoad), r.median(stateFloor), r.median(stateRecords));
  std::printf(
      "    its parts            parse and decode %.3f, verify %.3f (of which digest %.3f; its text"
      " alone %.3f) ms\n",
      r.median(stateDecode) * 1e3, r.median(verify) * 1e3, r.median(digestStep) * 1e3,
      r.median(digestText) * 1e3);
  printLoad("receipts and check", r.median(receiptsChecked), r.median(receiptsFloor),
            r.median(receiptRecords));
  std::printf("    its parts            parse and decode %.3f ms\n",
              r.median(receiptsDecode) * 1e3);
}

}  // namespace
}  // namespace tolvo::ledger

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // figures appear as they are measured
  std::vector<int> sizes;
  int loopReps = 0;  // --loop REPS: only Status and Snapshot, for a profiler
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--loop" && i + 1 < argc) {
      loopReps = std::atoi(argv[++i]);
      continue;
    }
    sizes.push_back(std::atoi(argv[i]));
  }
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
  if (loopReps > 0) {
    tolvo::ledger::loopStatus(root, 20000, loopReps);
  } else {
    for (int n : sizes) tolvo::ledger::sizeRun(root, n);
    tolvo::ledger::bigStore(root, 20000);
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return 0;
}
