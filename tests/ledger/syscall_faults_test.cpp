// Failures of the real system calls under every save: each write, flush and
// rename of a store file is made to fail in turn, through the platform seam
// itself (this test program interposes write, fsync and rename), and the
// store's files must be exactly as they were before the failing save.
//
// The same interposer also traces the calls (write, fsync, rename, link,
// mkdir, flock) made on files under a folder, so that the order of the steps
// that make a replace durable and a store exclusive is checked call by call:
// removing or reordering any of them fails a test.
#if defined(__linux__)
// Linux only: the interposer relies on the dynamic linker and /proc.

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>

#include "ledger/errors.h"
#include "platform/file.h"
#include "store_fixture.h"

namespace tolvo::ledger::testing {

enum class Call { Write, FileSync, FolderSync, Rename };

// The interposer's settings. A test program may keep this one piece of
// process-wide state: the system calls it stands in for have no other way in.
struct Injector {
  bool armed = false;
  std::filesystem::path folder;  // only calls on files of this folder count
  Call call = Call::Write;
  int nth = 0;   // fail the nth matching call
  int seen = 0;  // matching calls so far
  bool fired = false;
  Files atFailure;                   // the folder, temporary files aside, when it fired
  std::vector<std::string> renamed;  // targets moved into the folder, in order
  std::filesystem::path traceRoot;   // when set, calls on paths under it are traced
  std::vector<std::string> trace;    // "<call> <paths relative to traceRoot>"
};

Injector& injector() {
  static Injector i;
  return i;
}

namespace {

std::filesystem::path fdPath(int fd) {
  char link[64];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  char target[PATH_MAX];
  ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return {};
  return std::filesystem::path(std::string(target, static_cast<size_t>(n)));
}

bool isTemporary(const std::filesystem::path& p) {
  return p.filename().string().starts_with(".tmp-");
}

Files withoutTemporaries(const Files& f) {
  Files out;
  for (const auto& [name, bytes] : f) {
    if (!name.starts_with(".tmp-")) out[name] = bytes;
  }
  return out;
}

// shouldFail counts a matching call and reports whether it is the one to fail.
bool shouldFail(Call call) {
  Injector& in = injector();
  if (!in.armed || in.fired || in.call != call) return false;
  if (++in.seen != in.nth) return false;
  in.fired = true;
  in.armed = false;  // the snapshot below reads files; nothing else may fail
  in.atFailure = withoutTemporaries(files(in.folder));
  return true;
}

// traced names a path for the trace: relative to the root, with the random
// part of a temporary name dropped; empty when the path is not under the root.
std::string traced(const std::filesystem::path& p) {
  const std::filesystem::path& root = injector().traceRoot;
  if (root.empty()) return {};
  std::filesystem::path abs = std::filesystem::weakly_canonical(p);
  auto rel = abs.lexically_relative(root);
  if (rel.empty() || rel.native().starts_with("..")) return {};
  std::string name = rel.filename().string();
  if (name.starts_with(".tmp-")) name = name.substr(0, name.rfind('-'));
  rel.replace_filename(name);
  return rel.string();
}

void record(std::string call, const std::filesystem::path& a, const std::filesystem::path& b = {}) {
  std::string first = traced(a);
  if (first.empty()) return;
  std::string line = call + " " + first;
  if (!b.empty()) line += " " + traced(b);
  std::vector<std::string>& trace = injector().trace;
  // A write may take several calls; one step is one line.
  if ((call == "write" || call == "read") && !trace.empty() && trace.back() == line) return;
  trace.push_back(std::move(line));
}

template <class F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace tolvo::ledger::testing

using tolvo::ledger::testing::Call;
using tolvo::ledger::testing::injector;

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  static auto next = tolvo::ledger::testing::real<ssize_t (*)(int, const void*, size_t)>("write");
  auto& in = injector();
  if (!in.traceRoot.empty())
    tolvo::ledger::testing::record("write", tolvo::ledger::testing::fdPath(fd));
  if (in.armed && in.call == Call::Write) {
    std::filesystem::path p = tolvo::ledger::testing::fdPath(fd);
    if (p.parent_path() == in.folder && tolvo::ledger::testing::isTemporary(p) &&
        tolvo::ledger::testing::shouldFail(Call::Write)) {
      errno = EIO;
      return -1;
    }
  }
  return next(fd, buf, n);
}

extern "C" int fsync(int fd) {
  static auto next = tolvo::ledger::testing::real<int (*)(int)>("fsync");
  auto& in = injector();
  if (!in.traceRoot.empty())
    tolvo::ledger::testing::record("fsync", tolvo::ledger::testing::fdPath(fd));
  if (in.armed && (in.call == Call::FileSync || in.call == Call::FolderSync)) {
    std::filesystem::path p = tolvo::ledger::testing::fdPath(fd);
    bool file = p.parent_path() == in.folder && tolvo::ledger::testing::isTemporary(p);
    bool folder = p == in.folder;
    if ((file && tolvo::ledger::testing::shouldFail(Call::FileSync)) ||
        (folder && tolvo::ledger::testing::shouldFail(Call::FolderSync))) {
      errno = EIO;
      return -1;
    }
  }
  return next(fd);
}

extern "C" int rename(const char* from, const char* to) {
  static auto next = tolvo::ledger::testing::real<int (*)(const char*, const char*)>("rename");
  auto& in = injector();
  if (!in.traceRoot.empty()) tolvo::ledger::testing::record("rename", from, to);
  std::filesystem::path target(to);
  if (!in.folder.empty() && target.parent_path() == in.folder) {
    if (in.armed && in.call == Call::Rename && tolvo::ledger::testing::shouldFail(Call::Rename)) {
      errno = EIO;
      return -1;
    }
    in.renamed.push_back(target.filename().string());
  }
  return next(from, to);
}

extern "C" ssize_t read(int fd, void* buf, size_t n) {
  static auto next = tolvo::ledger::testing::real<ssize_t (*)(int, void*, size_t)>("read");
  if (!injector().traceRoot.empty())
    tolvo::ledger::testing::record("read", tolvo::ledger::testing::fdPath(fd));
  return next(fd, buf, n);
}

extern "C" int link(const char* from, const char* to) {
  static auto next = tolvo::ledger::testing::real<int (*)(const char*, const char*)>("link");
  if (!injector().traceRoot.empty()) tolvo::ledger::testing::record("link", from, to);
  return next(from, to);
}

extern "C" int mkdir(const char* path, mode_t mode) {
  static auto next = tolvo::ledger::testing::real<int (*)(const char*, mode_t)>("mkdir");
  int rc = next(path, mode);
  if (rc == 0 && !injector().traceRoot.empty()) tolvo::ledger::testing::record("mkdir", path);
  return rc;
}

extern "C" int flock(int fd, int op) {
  static auto next = tolvo::ledger::testing::real<int (*)(int, int)>("flock");
  int rc = next(fd, op);
  if (rc == 0 && !injector().traceRoot.empty()) {
    tolvo::ledger::testing::record((op & LOCK_UN) != 0 ? "unlock" : "lock",
                                   tolvo::ledger::testing::fdPath(fd));
  }
  return rc;
}

namespace tolvo::ledger::testing {
namespace {

class SyscallFaultTest : public StoreTest {
 public:
  void TearDown() override { injector() = Injector{}; }

  // watch makes the injector look at a store folder (without failing).
  void watch(const std::filesystem::path& folder) {
    injector() = Injector{};
    injector().folder = std::filesystem::weakly_canonical(folder);
  }
};

TEST_F(SyscallFaultTest, FirstSaveCreatesTheFilesInOrder) {
  watch(dir());
  mustImport(preview(rows(2)));
  EXPECT_EQ(injector().renamed, (std::vector<std::string>{"simulation.id", "receipts.json",
                                                          "state.json", "initialized.ok"}));
  EXPECT_EQ(slurp(dir() / kSentinelFile), slurp(dir() / kIdentityFile));
  // Later saves write the state alone.
  watch(dir());
  mustImport(preview(rows(1, 5), workbook(2)));
  EXPECT_EQ(injector().renamed, std::vector<std::string>{"state.json"});
}

struct Scenario {
  std::string name;
  int saves;                                  // atomic file writes the operation makes
  std::function<void(const Store&)> prepare;  // builds the store before the operation
  std::function<Status(const Store&)> operation;
};

std::vector<Scenario> scenarios() {
  const Preview a = preview(rows(2));
  return {
      {"first import", 4, [](const Store&) {},
       [a](const Store& s) { return s.Import(a) ? OK() : Fail("import failed"); }},
      {"later import", 1, [a](const Store& s) { ASSERT_TRUE(s.Import(a)); },
       [](const Store& s) {
         auto r = s.Import(preview(rows(2, 7), workbook(2)));
         return r ? OK() : Fail(r.error());
       }},
      {"run", 6, [a](const Store& s) { ASSERT_TRUE(s.Import(a)); },
       [a](const Store& s) {
         RunResult r;
         return s.RunReviewed(0, a, &r);
       }},
      {"clear a hold", 1,
       [a](const Store& s) {
         ASSERT_TRUE(s.Import(a));
         Store crashing = s;
         crashing.Faults.CrashAfterIntent = true;
         RunResult r;
         ASSERT_FALSE(crashing.RunReviewed(0, a, &r));
       },
       [a](const Store& s) { return s.ClearNoWriteHold(a.Rows[0].EventKey, "clerk", "none"); }},
  };
}

TEST_F(SyscallFaultTest, EachFailedWriteFlushOrRenameLeavesTheFilesAsBefore) {
  for (const Scenario& sc : scenarios()) {
    for (Call call : {Call::Write, Call::FileSync, Call::Rename}) {
      for (int nth = 1;; ++nth) {
        SCOPED_TRACE(Str(sc.name, ", call kind ", static_cast<int>(call), ", #", nth));
        ScratchDir folder;
        Store s = NewStore(folder / "store");
        sc.prepare(s);
        watch(s.Dir);
        injector().call = call;
        injector().nth = nth;
        injector().armed = true;
        Status st = sc.operation(s);
        bool fired = injector().fired;
        Files snapshot = injector().atFailure;
        injector() = Injector{};
        if (!fired) {
          EXPECT_TRUE(st) << st.error().message();
          // Every save was made to fail once (a write may take several calls).
          EXPECT_GE(nth - 1, sc.saves);
          break;
        }
        EXPECT_FALSE(st);
        // Exactly as before the failing save: same files, same bytes, and no
        // temporary file left behind.
        EXPECT_EQ(files(s.Dir), snapshot);
        // Whatever was saved before the failure is a store that loads, or
        // (a first save cut short) one that asks for recovery.
        auto snap = s.Snapshot();
        if (!snap) {
          EXPECT_TRUE(snap.error().message() == kErrMissingLedger) << snap.error().message();
          EXPECT_EQ(sc.name, "first import");
        }
        ASSERT_LT(nth, 50);
      }
    }
  }
}

// A folder flush fails after the rename: the new content is in place but not
// known to be durable. The run reports the failure as exactly that, its
// counts say what is on disk (an intent in place is held, a commit in place
// is committed), and recovery never posts an event a second time.
TEST_F(SyscallFaultTest, AFailedFolderFlushNeverLeadsToASecondPosting) {
  const Preview a = preview(rows(2));
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE(Str("folder flush #", nth));
    ScratchDir folder;
    Store s = NewStore(folder / "store");
    ASSERT_TRUE(s.Import(a));
    watch(s.Dir);
    injector().call = Call::FolderSync;
    injector().nth = nth;
    injector().armed = true;
    RunResult r;
    Status st = s.RunReviewed(0, a, &r);
    bool fired = injector().fired;
    injector() = Injector{};
    if (!fired) {
      EXPECT_TRUE(st);
      EXPECT_EQ(nth, 7) << "two events take six saves";
      break;
    }
    ASSERT_FALSE(st);
    EXPECT_TRUE(platform::IsReplacedNotFlushed(st.error())) << st.error().message();

    // The counts are the truth on disk.
    auto stopped = s.Snapshot();
    ASSERT_TRUE(stopped) << stopped.error().message();
    int64_t attempted = 0, held = 0, committed = 0;
    for (const auto& [key, e] : stopped->State.Entries) {
      attempted += !e.IntentID.empty();
      held += e.inFlight();
      committed += e.State == kCommitted;
    }
    EXPECT_EQ(r.Attempted, attempted);
    EXPECT_EQ(r.Held, held);
    EXPECT_EQ(r.Committed, committed);
    EXPECT_EQ(static_cast<int64_t>(r.Keys.size()), attempted);
    EXPECT_EQ(r.Held + r.Committed, r.Attempted);

    // Recover the way an operator would, then finish the run.
    ASSERT_TRUE(s.Reconcile());
    auto snap = s.Snapshot();
    ASSERT_TRUE(snap) << snap.error().message();
    for (const auto& [key, e] : snap->State.Entries) {
      if (e.inFlight() && !snap->Receipts.ByEventKey.contains(key)) {
        ASSERT_TRUE(s.ClearNoWriteHold(key, "clerk", "no receipt"));
      }
    }
    RunResult rest;
    ASSERT_TRUE(s.RunReviewed(0, a, &rest));
    auto done = s.Snapshot();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->Receipts.ByIntent.size(), 2u);
    // A simulated write that was on disk when the run stopped is the one the
    // event keeps: it was never made again.
    for (const auto& [key, intent] : stopped->Receipts.ByEventKey) {
      EXPECT_EQ(done->Receipts.ByEventKey.at(key), intent) << "posted a second time: " << key;
    }
    for (const auto& [key, e] : done->State.Entries) {
      EXPECT_EQ(e.State, kCommitted);
      EXPECT_EQ(done->Receipts.ByEventKey.at(key), e.IntentID);
    }
    ASSERT_LT(nth, 50);
  }
}

// Import whose state save is in place but not flushed returns that error
// together with the run it made; importing again finds the same run.
TEST_F(SyscallFaultTest, AnImportInPlaceReturnsItsRunWithTheFlushError) {
  const Preview a = preview(rows(2));
  mustImport(preview(rows(1, 5), workbook(2)));
  watch(dir());
  injector().call = Call::FolderSync;
  injector().nth = 1;
  injector().armed = true;
  ImportResult r;
  Status st = store.Import(a, &r);
  ASSERT_TRUE(injector().fired);
  injector() = Injector{};
  ASSERT_FALSE(st);
  EXPECT_TRUE(platform::IsReplacedNotFlushed(st.error())) << st.error().message();
  EXPECT_EQ(r.RunID.size(), 32u);
  EXPECT_EQ(r.New, 2);
  auto again = store.Import(a);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->RunID, r.RunID);
  EXPECT_EQ(again->New, 0);

  // Any other failure reports nothing.
  watch(dir());
  injector().call = Call::Rename;
  injector().nth = 1;
  injector().armed = true;
  ImportResult failed;
  Status other = store.Import(preview(rows(1, 9), workbook(3)), &failed);
  injector() = Injector{};
  ASSERT_FALSE(other);
  EXPECT_FALSE(platform::IsReplacedNotFlushed(other.error()));
  EXPECT_TRUE(failed.RunID.empty());
  EXPECT_EQ(failed.New, 0);
}

// traceUnder starts tracing the calls on paths under the folder.
void traceUnder(const std::filesystem::path& root) {
  injector().trace.clear();
  injector().traceRoot = std::filesystem::weakly_canonical(root);
}

std::vector<std::string> stopTrace() {
  std::vector<std::string> t = std::move(injector().trace);
  injector().traceRoot.clear();
  injector().trace.clear();
  return t;
}

// without drops the calls of one kind from a trace.
std::vector<std::string> without(const std::vector<std::string>& trace, std::string_view call) {
  std::vector<std::string> out;
  for (const std::string& line : trace) {
    if (!line.starts_with(Str(call, " "))) out.push_back(line);
  }
  return out;
}

// durably is the call sequence of one durable replace of folder/name.
std::vector<std::string> durably(const std::string& folder, const std::string& name) {
  const std::string tmp = Str(folder, "/.tmp-", name);
  return {Str("write ", tmp), Str("fsync ", tmp), Str("rename ", tmp, " ", folder, "/", name),
          Str("fsync ", folder)};
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The content is flushed before the move, the move is flushed after it, and
// every folder made on the way is flushed into its parent.
TEST_F(SyscallFaultTest, ADurableReplaceWritesFlushesMovesAndFlushesTheFolderInThatOrder) {
  ScratchDir root;
  traceUnder(root.path());
  ASSERT_TRUE(atomicWriteBytes(root / "a" / "b" / "x", "first"));
  ASSERT_TRUE(atomicWriteBytes(root / "a" / "b" / "x", "second"));
  EXPECT_EQ(stopTrace(), (std::vector<std::string>{"mkdir a", "fsync .", "mkdir a/b", "fsync a"} +
                          durably("a/b", "x") + durably("a/b", "x")));
}

// An operation takes the folder's lock and then the file's before it reads
// anything, makes every save durable while it holds them, and gives them up
// in the opposite order after its last flush. The first save of a store
// writes identity, receipts, state and sentinel, each one durably.
TEST_F(SyscallFaultTest, AnOperationLocksBeforeItReadsAndUnlocksAfterItsLastFlush) {
  traceUnder(dir().parent_path());
  mustImport(preview(rows(2)));
  std::vector<std::string> first = stopTrace();
  const std::vector<std::string> lock = {"lock TEST", "lock TEST/ledger.lock"};
  const std::vector<std::string> unlock = {"unlock TEST/ledger.lock", "unlock TEST"};
  EXPECT_EQ(without(first, "read"),
            (std::vector<std::string>{"mkdir .", "mkdir TEST", "fsync ."} + lock +
             durably("TEST", "simulation.id") + durably("TEST", "receipts.json") +
             durably("TEST", "state.json") + durably("TEST", "initialized.ok") + unlock));

  traceUnder(dir().parent_path());
  mustImport(preview(rows(1, 5), workbook(2)));
  std::vector<std::string> later = stopTrace();
  EXPECT_EQ(without(later, "read"), lock + durably("TEST", "state.json") + unlock);
  // Reads of the store's files happen only while both locks are held.
  ASSERT_GE(later.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(later.begin(), later.begin() + 2), lock);
  EXPECT_TRUE(later[2].starts_with("read TEST/")) << later[2];
  EXPECT_EQ(std::vector<std::string>(later.end() - 2, later.end()), unlock);
}

// The user key is written, flushed and linked into place, and then its
// folder is flushed, so records never outlive their key.
TEST_F(SyscallFaultTest, TheUserKeyIsFlushedLinkedAndItsFolderFlushed) {
  ScratchDir root;
  UserHome home(root.path());
  traceUnder(root / "config");
  ASSERT_TRUE(safeio::Protect("x"));
  const std::string tmp = "tolvo-v5/.tmp-user.key";
  EXPECT_EQ(without(stopTrace(), "read"),
            (std::vector<std::string>{"mkdir .", "mkdir tolvo-v5", "fsync .", Str("write ", tmp),
                                      Str("fsync ", tmp), Str("link ", tmp, " tolvo-v5/user.key"),
                                      "fsync tolvo-v5"}));
}

}  // namespace
}  // namespace tolvo::ledger::testing

#endif  // defined(__linux__)
