// The text of the two documents, written straight from the records (internal).
//
// A save rewrites a whole document, and a run saves after every step, so the
// text is produced without building a json::Value tree first: the output is
// byte for byte json::Encode / json::EncodeIndent of ToJSON (records.h), with
// base's string encoder. Within one operation an EncodeCache keeps the text
// of every entry, run and receipt it wrote, and reuses it while the record is
// unchanged; a save then costs little more than the hash, the protection
// and the disk.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ledger/records.h"

namespace tolvo::ledger {

class EncodeCache {
 public:
  // Text of one record in both forms, and the copy it was made from.
  template <class T>
  struct Text {
    T value;
    std::string compact;
    std::string indented;
    bool valid = false;
  };

  std::vector<Text<PinnedRun>> runs;                       // by position
  Text<std::vector<std::string>> order;                    // the whole list
  std::map<std::string, Text<LedgerEntry>> entries;        // members, by event key
  std::map<std::string, Text<SimulatedReceipt>> receipts;  // members, by intent
  std::map<std::string, Text<std::string>> index;          // byEventKey members
  // The members of the documents last encoded, in document order.
  std::vector<const Text<LedgerEntry>*> currentEntries;
  std::vector<const Text<SimulatedReceipt>*> currentReceipts;
  std::vector<const Text<std::string>*> currentIndex;
  // The key of the only record of the state changed since the last refresh,
  // when the caller knows it: a run changes one entry between its saves.
  // The next refresh then encodes that entry again and trusts the texts of
  // everything else, instead of comparing every record with its copy. Only
  // valid when the runs, the key order, the set of entry keys and every
  // other entry are as they were at the last refresh of this cache; each
  // refresh clears it.
  std::optional<std::string> onlyEntry;
  // Buffers reused from save to save (a fresh buffer of megabytes costs its
  // pages every time): the state file's text, and the receipt store's text as
  // last saved, which also lets a run recognise it when it reads it back.
  std::string stateFile;
  std::string receiptsFile;
};

// Each function replaces `out` with the text.
//
// The state in its compact form, without the digest member: the text its
// digest is taken over.
void EncodeStateForDigest(const LedgerState& s, EncodeCache* cache, std::string& out);
// StreamStateForDigest writes the text EncodeStateForDigest writes, with the
// cache brought up to date alike, but hands it to `sink` piece by piece as it
// is written instead of keeping it: the digest needs only its hash.
using TextSink = void (*)(std::string_view piece, void* arg);
void StreamStateForDigest(const LedgerState& s, EncodeCache* cache, TextSink sink, void* arg);
// StateDigest is the digest of the state: SHA-256 of the text
// EncodeStateForDigest writes, as 64 lower-case hex characters, computed as
// the text is written rather than over the whole text.
std::string StateDigest(const LedgerState& s);
// The same with a cache: brought up to date as by EncodeStateForDigest, and
// the text hashed from its texts as it is written.
std::string StateDigest(const LedgerState& s, EncodeCache* cache);
// The state file's text: indented, digest included, final line feed. With a
// cache it is written from the texts EncodeStateForDigest just brought up to
// date, so it must follow that call for the same, unchanged state (the digest
// member aside).
void EncodeStateFile(const LedgerState& s, const EncodeCache* cache, std::string& out);
// The receipt store file's text: indented, final line feed.
void EncodeReceiptsFile(const ReceiptStore& r, EncodeCache* cache, std::string& out);

}  // namespace tolvo::ledger
