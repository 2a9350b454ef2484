// Shared helpers for the store tests: previews built from a few numbers, a
// store in a fresh folder with its own user key, and raw access to the
// store's files for tampering and for before/after comparisons.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/json.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "ledger/event_key.h"
#include "ledger/lock.h"
#include "ledger/preview.h"
#include "ledger/private_file.h"
#include "ledger/records.h"
#include "ledger/store.h"
#include "ledger/store_internal.h"
#include "safeio/safeio.h"
#include "testing/scratch_dir.h"

namespace tolvo::ledger::testing {

using tolvo::testing::ScratchDir;
using tolvo::testing::UserHome;

// row builds eligible row i of a lane: account "0000000i", meter "MTRi".
inline PreviewRow row(std::string_view lane, int i, std::string reading = "",
                      std::string reason = "21", std::string note = "") {
  PreviewRow r;
  r.Account = Str("0000", 1000 + i);
  r.Service = "0301";
  r.Meter = Str("MTR", 1000 + i);
  r.Period = "2026-11";
  r.Event = "REGULAR";
  r.SourceCell = Str("Sheet1!F", i + 2);
  r.Reading = reading.empty() ? Str(5000 + i) : reading;
  r.Reason = std::move(reason);
  r.ReviewNote = std::move(note);
  r.EventKey = *ComputeEventKeyForLane(lane, r.Account, r.Service, r.Meter, r.Period, r.Event);
  return r;
}

// The workbook digest of test workbook n.
inline std::string workbook(int n) { return Sha256Hex(Str("workbook ", n)); }

// preview of the rows; `withheld` more source rows were not eligible, of
// which `excluded` were excluded by the clerk.
inline Preview preview(std::vector<PreviewRow> rows, std::string sha = workbook(1),
                       int64_t revision = 1, int64_t withheld = 0, int64_t excluded = 0) {
  Preview p;
  p.Operator = "clerk";
  p.Lane = "TEST";
  p.Mode = std::string(kPreviewMode);
  p.Source.Name = "readings.xlsx";
  p.Source.SHA256 = std::move(sha);
  p.Revision = revision;
  p.Counts.Ready = static_cast<int64_t>(rows.size());
  p.Counts.Held = withheld;
  p.Counts.Excluded = excluded;
  p.Counts.Total = p.Counts.Ready + withheld;
  p.Rows = std::move(rows);
  return p;
}

// rows 0..n-1 of lane TEST.
inline std::vector<PreviewRow> rows(int n, int first = 0) {
  std::vector<PreviewRow> out;
  for (int i = first; i < first + n; ++i) out.push_back(row("TEST", i));
  return out;
}

using Files = std::map<std::string, std::string>;

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// files: every file of the folder by name, with its bytes.
inline Files files(const std::filesystem::path& dir) {
  Files out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    if (e.is_regular_file()) out[e.path().filename().string()] = slurp(e.path());
  }
  return out;
}

inline std::vector<std::string> names(const Files& f) {
  std::vector<std::string> out;
  for (const auto& [name, bytes] : f) out.push_back(name);
  return out;
}

class StoreTest : public ::testing::Test {
 public:
  StoreTest() : home_(scratch_.path()), store(NewStore(scratch_ / "simulation" / "TEST")) {}

  const std::filesystem::path& dir() const { return store.Dir; }

  // The documents as they are on disk, decoded without any check.
  LedgerState rawState() const {
    auto text = safeio::Read(dir() / kStateFile);
    EXPECT_TRUE(text.has_value()) << text.error().message();
    auto doc = json::Parse(*text);
    auto s = StateFromJSON(*doc);
    EXPECT_TRUE(s.has_value());
    return *s;
  }
  ReceiptStore rawReceipts() const {
    auto text = safeio::Read(dir() / kReceiptsFile);
    EXPECT_TRUE(text.has_value()) << text.error().message();
    auto doc = json::Parse(*text);
    auto r = ReceiptsFromJSON(*doc);
    EXPECT_TRUE(r.has_value());
    return r->Store;
  }
  // Writers that re-protect the documents the way the store does; the state
  // keeps its digest unless `redigest` asks for a fresh one.
  void writeState(LedgerState s, bool redigest) const {
    if (redigest) {
      s.Digest.clear();
      s.Digest = stateDigest(s);
    }
    ASSERT_TRUE(SavePrivate(dir() / kStateFile, json::EncodeIndent(ToJSON(s))));
  }
  void writeReceipts(const ReceiptStore& r) const {
    ASSERT_TRUE(SavePrivate(dir() / kReceiptsFile, json::EncodeIndent(ToJSON(r))));
  }

  ImportResult mustImport(const Preview& p) const {
    auto r = store.Import(p);
    EXPECT_TRUE(r.has_value()) << r.error().message();
    return r.value_or(ImportResult{});
  }
  RunResult mustRun(int64_t limit, const Preview& p) const {
    RunResult r;
    auto st = store.RunReviewed(limit, p, &r);
    EXPECT_TRUE(st.has_value()) << st.error().message();
    return r;
  }
  LedgerSnapshot mustSnapshot() const {
    auto s = store.Snapshot();
    EXPECT_TRUE(s.has_value()) << s.error().message();
    return s.value_or(LedgerSnapshot{});
  }
  LedgerEntry entry(const PreviewRow& r) const {
    return mustSnapshot().State.Entries.at(r.EventKey);
  }

  ScratchDir scratch_;
  UserHome home_;
  Store store;
};

// message of a failed result, or "ok".
template <class T>
std::string message(const Result<T>& r) {
  return r.has_value() ? std::string("ok") : r.error().message();
}

}  // namespace tolvo::ledger::testing
