// The record codecs as they stood before the field tables (test-only): the
// reference the table-driven decoders and encoders are compared with.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "ledger/preview.h"
#include "ledger/records.h"

namespace tolvo::ledger::legacy {

// Declares two routes from ledger and preview records to JSON: overloads that build a json::Value
// tree, and encoders that write text into a caller's string with help from an EncodeCache. The
// decoders go the other way and return a Result, so a failed decode comes back as a value the
// caller must check.
json::Value oldToJSON(const LedgerEntry& e);
json::Value oldToJSON(const PinnedRun& r);
json::Value oldToJSON(const ConflictRecord& c);
json::Value oldToJSON(const ResolutionRecord& r);
json::Value oldToJSON(const LedgerState& s);
// Needs its own name because an overload cannot differ from the one above by result alone.
json::Value oldToJSONWithoutDigest(const LedgerState& s);
json::Value oldToJSON(const SimulatedReceipt& r);
json::Value oldToJSON(const ReceiptStore& r);
json::Value oldToJSON(const PreviewSource& s);
json::Value oldToJSON(const PreviewCounts& c);
json::Value oldToJSON(const PreviewRow& r);
json::Value oldToJSON(const Preview& p);
json::Value oldRowsToJSON(const std::vector<PreviewRow>& rows);

Result<LedgerState> oldStateFromJSON(const json::Value& v);
Result<DecodedReceipts> oldReceiptsFromJSON(const json::Value& v);
Result<PreviewRow> oldPreviewRowFromJSON(const json::Value& v);
Result<std::vector<PreviewRow>> oldRowsFromJSON(const json::Value& v);
Result<Preview> oldPreviewFromJSON(const json::Value& v);
Result<Preview> oldParsePreview(std::string_view text);

// The fast writer with its text cache, as it was.
class EncodeCache {
 public:
  template <class T>
  struct Text {
    T value;
    std::string compact;
    std::string indented;
    // Starts false, so a default-constructed slot, whose value and texts are empty, is not
    // mistaken for a filled one.
    bool valid = false;
  };
  std::vector<Text<PinnedRun>> runs;
  Text<std::vector<std::string>> order;
  std::map<std::string, Text<LedgerEntry>> entries;
  std::map<std::string, Text<SimulatedReceipt>> receipts;
  std::map<std::string, Text<std::string>> index;
  // Inserting into a std::map leaves its other nodes in place, so a pointer to a mapped Text lasts
  // until that node is erased. Copying the cache copies these pointers unchanged, still aimed at
  // the source's nodes.
  std::vector<const Text<LedgerEntry>*> currentEntries;
  std::vector<const Text<SimulatedReceipt>*> currentReceipts;
  std::vector<const Text<std::string>*> currentIndex;
  std::string stateDigestText;
  std::string stateFile;
  std::string receiptsFile;
};

void oldEncodeStateForDigest(const LedgerState& s, EncodeCache* cache, std::string& out);
// The cache is const here, so this call can reuse stored text but cannot fill or refresh a slot.
void oldEncodeStateFile(const LedgerState& s, const EncodeCache* cache, std::string& out);
void oldEncodeReceiptsFile(const ReceiptStore& r, EncodeCache* cache, std::string& out);

}  // namespace tolvo::ledger::legacy
