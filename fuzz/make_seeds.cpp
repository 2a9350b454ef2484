// make_seeds OUT [--largest]: writes seed documents for the fuzz targets, made by the
// program's own encoders and operations so that they are exactly what the
// program writes: previews, saved books, and the two documents of a store
// after an import and a partial run. Each target gets a few small seeds and,
// with --largest, in OUT/largest/ the largest legitimate input its limits allow, by which
// the run scripts' time and memory limits were measured.
//
// Store documents carry the fuzz store's identity (the one in
// store_documents_fuzz.cpp) instead of the random one the run made.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/encoding.h"
#include "base/json.h"
#include "ledger/event_key.h"
#include "ledger/preview.h"
#include "ledger/store.h"
#include "review/book.h"
#include "review/saved_book.h"
#include "safeio/safeio.h"

namespace fs = std::filesystem;
using namespace tolvo;

namespace {

constexpr std::string_view kFuzzStoreID = "00112233445566778899aabbccddeeff";

void put(const fs::path& file, std::string_view bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

[[noreturn]] void die(std::string_view what, const Error& e) {
  std::fprintf(stderr, "make_seeds: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               e.message().c_str());
  std::exit(1);
}

ledger::Preview preview(int rows, std::string_view lane, int held) {
  ledger::Preview p;
  p.Operator = "clerk";
  p.Lane = std::string(lane);
  p.Mode = std::string(ledger::kPreviewMode);
  p.Source = {"readings-2026-11.xlsx", std::string(64, 'a')};
  p.Revision = 2;
  p.Counts = {0, rows + held, rows, held};
  for (int i = 0; i < rows; ++i) {
    ledger::PreviewRow r;
    r.Account = "ACC" + std::to_string(100000 + i);
    r.Service = "WATER";
    r.Meter = "M" + std::to_string(700000 + i);
    r.Period = "2026-11";
    r.Event = "REGULAR";
    r.SourceCell = "Readings!F" + std::to_string(i + 2);
    r.Reading = std::to_string(4000 + i);
    r.Reason = i % 3 == 0 ? "EST" : "";
    r.ReviewNote = i % 5 == 0 ? "checked with the field crew\nsecond line" : "";
    auto key =
        ledger::ComputeEventKeyForLane(lane, r.Account, r.Service, r.Meter, r.Period, r.Event);
    if (!key) die("event key", key.error());
    r.EventKey = *key;
    p.Rows.push_back(std::move(r));
  }
  return p;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Imports the preview into a fresh store, runs `run` events and returns the
// two documents joined by a NUL byte, as the store target reads them.
std::string storeDocuments(const fs::path& scratch, const ledger::Preview& p, int run) {
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  ledger::Store store = ledger::NewStore(scratch);
  if (auto r = store.Import(p); !r) die("import", r.error());
  ledger::RunResult result;
  if (run > 0) {
    if (auto st = store.RunReviewed(run, p, &result); !st) die("run", st.error());
  }
  auto state = safeio::Read(scratch / ledger::kStateFile);
  if (!state) die("state", state.error());
  auto receipts = safeio::Read(scratch / ledger::kReceiptsFile);
  if (!receipts) die("receipts", receipts.error());
  auto id = std::string(json::Parse(*state)->find("storeId")->string());
  return replaceAll(*state, id, kFuzzStoreID) + '\0' + replaceAll(*receipts, id, kFuzzStoreID);
}

review::Book book(std::string original, int changes) {
  review::Book b;
  b.ID = review::ID(original);
  b.Name = "readings-2026-11.xlsx";
  b.Mode = "TEST";
  b.Origin = {"Inbox/Readings", "field@example.org", "2026-11-30T08:00:00Z", "November"};
  b.Original = std::move(original);
  for (int i = 0; i < changes; ++i) {
    b.Changes.push_back({"2026-12-01T09:30:00.123456789Z", "clerk", i % 2 == 0 ? "edit" : "exclude",
                         "s1-l" + std::to_string(i + 1), std::to_string(5000 + i), "EST",
                         "reading confirmed by phone"});
  }
  b.Version = static_cast<int64_t>(b.Changes.size()) + 1;
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  const bool largest = argc == 3 && std::string_view(argv[2]) == "--largest";
  if (argc != 2 && !largest) {
    std::fprintf(stderr, "usage: make_seeds OUT [--largest]\n");
    return 2;
  }
  const fs::path out = argv[1];
  const fs::path scratch = out / "scratch";
  // The store writes protected records: keep the key beside the seeds.
  setenv("XDG_CONFIG_HOME", (out / "config").c_str(), 1);

  put(out / "preview_document/small.json", json::Encode(ToJSON(preview(3, "TEST", 1))));
  put(out / "preview_document/final.json", json::Encode(ToJSON(preview(1, "FINAL", 0))));
  ledger::Preview excluded = preview(0, "TEST", 0);
  excluded.Counts = {2, 2, 0, 2};
  put(out / "preview_document/all-excluded.json", json::Encode(ToJSON(excluded)));
  if (largest) {
    put(out / "largest/preview_document.json",
        json::Encode(ToJSON(preview(static_cast<int>(ledger::kMaxPreviewRows), "TEST", 0))));
  }

  put(out / "store_documents/imported", storeDocuments(scratch, preview(3, "TEST", 0), 0));
  put(out / "store_documents/run", storeDocuments(scratch, preview(4, "TEST", 1), 2));
  if (largest) {
    put(out / "largest/store_documents",
        storeDocuments(scratch, preview(static_cast<int>(ledger::kMaxPreviewRows), "TEST", 0), 3));
  }
  fs::remove_all(scratch);

  put(out / "saved_book/new", review::EncodeBook(book("PK\x03\x04 workbook bytes", 0)));
  put(out / "saved_book/changed", review::EncodeBook(book("PK\x03\x04 other bytes", 3)));
  if (!largest) return 0;
  // The largest book: a workbook at the size limit and many changes.
  std::string big(static_cast<size_t>(review::kMaxWorkbookBytes), '\0');
  uint32_t x = 2463534242u;
  for (char& c : big) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  put(out / "largest/saved_book", review::EncodeBook(book(std::move(big), 2000)));
  return 0;
}
