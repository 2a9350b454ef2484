#include "ledger/encode.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/json.h"

namespace tolvo::ledger {
namespace {

// Eight bytes at a time, with exact per-byte tests (no carry crosses a byte):
// the high bit of each byte of the result is set when the test holds for
// that byte.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;

// zeroBytes marks the bytes that are 0.
inline uint64_t zeroBytes(uint64_t x) { return ~(((x & kLow7) + kLow7) | x | kLow7); }
// equalBytes marks the bytes equal to c.
inline uint64_t equalBytes(uint64_t x, unsigned char c) { return zeroBytes(x ^ (kOnes * c)); }
// belowSpace marks the bytes below 0x20.
inline uint64_t belowSpace(uint64_t x) { return ~(((x & kLow7) + kOnes * 0x60) | x) & kHigh; }

// hardBytes marks what json::AppendString changes beyond a backslash:
// controls, `<`, `>`, `&` and every byte from 0x80 on (UTF-8 is checked there).
inline uint64_t hardBytes(uint64_t x) {
  return (x & kHigh) | belowSpace(x) | equalBytes(x, '<') | equalBytes(x, '>') | equalBytes(x, '&');
}
inline bool hardByte(unsigned char b) {
  return b < 0x20 || b >= 0x80 || b == '<' || b == '>' || b == '&';
}
inline bool escapedByte(unsigned char b) { return b == '"' || b == '\\'; }

// appendText writes exactly what json::AppendString writes. Most texts of a
// store are printable ASCII, with quotes inside event keys; those are written
// here, everything else by the one encoder.
void appendText(std::string& out, std::string_view s) {
  const size_t n = s.size();
  const char* p = s.data();
  uint64_t escapes = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t x;
    std::memcpy(&x, p + i, 8);
    if (hardBytes(x) != 0) {
      json::AppendString(out, s);
      return;
    }
    escapes |= equalBytes(x, '"') | equalBytes(x, '\\');
  }
  for (; i < n; ++i) {
    const auto b = static_cast<unsigned char>(p[i]);
    if (hardByte(b)) {
      json::AppendString(out, s);
      return;
    }
    escapes |= escapedByte(b) ? 1 : 0;
  }
  out += '"';
  if (escapes == 0) {
    out.append(p, n);
  } else {
    size_t run = 0;
    for (size_t j = 0; j < n; ++j) {
      if (escapedByte(static_cast<unsigned char>(p[j]))) {
        out.append(p + run, j - run);
        out += '\\';
        run = j;  // the byte itself follows its backslash
      }
    }
    out.append(p + run, n - run);
  }
  out += '"';
}

// writer follows json::Encode / json::EncodeIndent exactly: members and items
// separated by ",", in the indented form each on a new line indented two
// spaces per level, keys followed by ": ", and a closing bracket on its own
// line unless the container is empty.
class writer {
 public:
  writer(std::string& out, bool indent, int depth) : out_(out), indent_(indent), depth_(depth) {}

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }

  // key writes a member name taken from the data (a map key).
  void key(std::string_view k) {
    separate();
    appendText(out_, k);
    out_ += indent_ ? ": " : ":";
  }
  // name writes one of the documents' own member names, which are plain
  // ASCII letters and need no escaping.
  void name(std::string_view k) {
    separate();
    out_ += '"';
    out_ += k;
    out_ += indent_ ? "\": " : "\":";
  }
  void item() { separate(); }

  void string(std::string_view s) { appendText(out_, s); }
  void integer(int64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, end);
  }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void null() { out_ += "null"; }
  void raw(std::string_view text) { out_ += text; }

  // Members by kind, with the "left out when empty" rule.
  void str(std::string_view k, std::string_view v) {
    name(k);
    string(v);
  }
  void strOmit(std::string_view k, std::string_view v) {
    if (!v.empty()) str(k, v);
  }
  void num(std::string_view k, int64_t v) {
    name(k);
    integer(v);
  }
  void numOmit(std::string_view k, int64_t v) {
    if (v != 0) num(k, v);
  }
  void flagOmit(std::string_view k, bool v) {
    if (v) {
      name(k);
      boolean(true);
    }
  }

  bool indent() const { return indent_; }
  int depth() const { return depth_; }

 private:
  void open(char c) {
    out_ += c;
    first_[++open_] = true;
    ++depth_;
  }
  void close(char c) {
    bool empty = first_[open_--];
    --depth_;
    if (indent_ && !empty) newline();
    out_ += c;
  }
  void separate() {
    if (open_ > 0) {
      if (!first_[open_]) out_ += ',';
      first_[open_] = false;
    }
    if (indent_) newline();
  }
  void newline() {
    out_ += '\n';
    out_.append(static_cast<size_t>(depth_) * 2, ' ');
  }

  std::string& out_;
  bool indent_;
  int depth_;
  // Whether each open container is still empty; the documents nest five deep.
  std::array<bool, 16> first_{};
  int open_ = 0;
};

void writeCounts(writer& w, const PreviewCounts& c) {
  w.beginObject();
  w.numOmit("excluded", c.Excluded);
  w.num("total", c.Total);
  w.num("ready", c.Ready);
  w.num("held", c.Held);
  w.endObject();
}

void writeRow(writer& w, const PreviewRow& r) {
  w.beginObject();
  w.str("eventKey", r.EventKey);
  w.str("sourceCell", r.SourceCell);
  w.str("account", r.Account);
  w.str("service", r.Service);
  w.str("meter", r.Meter);
  w.str("period", r.Period);
  w.str("event", r.Event);
  w.str("reading", r.Reading);
  w.str("reason", r.Reason);
  w.str("reviewNote", r.ReviewNote);
  w.endObject();
}

void writeValue(writer& w, const LedgerEntry& e) {
  w.beginObject();
  w.str("eventKey", e.EventKey);
  w.str("payloadHash", e.PayloadHash);
  w.str("sourceName", e.SourceName);
  w.str("sourceCell", e.SourceCell);
  w.str("account", e.Account);
  w.str("service", e.Service);
  w.str("meter", e.Meter);
  w.str("period", e.Period);
  w.str("event", e.Event);
  w.str("reading", e.Reading);
  w.str("reason", e.Reason);
  w.str("reviewNote", e.ReviewNote);
  w.str("state", e.State);
  w.strOmit("holdReason", e.HoldReason);
  w.strOmit("intentId", e.IntentID);
  w.strOmit("intentWrittenAt", e.IntentWrittenAt);
  w.strOmit("verifiedReceiptId", e.VerifiedReceiptID);
  w.strOmit("committedAt", e.CommittedAt);
  w.flagOmit("reconciled", e.Reconciled);
  w.numOmit("conflictCount", e.ConflictCount);
  w.endObject();
}

void writeValue(writer& w, const PinnedRun& r) {
  w.beginObject();
  w.str("fingerprint", r.Fingerprint);
  w.str("operator", r.Operator);
  w.name("manifest");
  if (r.Manifest.empty()) {
    w.null();
  } else {
    w.beginArray();
    for (const PreviewRow& row : r.Manifest) {
      w.item();
      writeRow(w, row);
    }
    w.endArray();
  }
  w.str("runId", r.RunID);
  w.str("sourceName", r.SourceName);
  w.str("sourceSha256", r.SourceSHA256);
  w.num("revision", r.Revision);
  w.name("counts");
  writeCounts(w, r.Counts);
  w.str("importedAt", r.ImportedAt);
  w.name("eventKeys");
  w.beginArray();
  for (const std::string& k : r.EventKeys) {
    w.item();
    w.string(k);
  }
  w.endArray();
  w.endObject();
}

void writeValue(writer& w, const ConflictRecord& c) {
  w.beginObject();
  w.str("eventKey", c.EventKey);
  w.str("runId", c.RunID);
  w.str("sourceName", c.SourceName);
  w.str("existingHash", c.ExistingHash);
  w.str("incomingHash", c.IncomingHash);
  w.str("existingState", c.ExistingState);
  w.str("incomingValues", c.IncomingValues);
  w.str("recordedAt", c.RecordedAt);
  w.endObject();
}

void writeValue(writer& w, const ResolutionRecord& r) {
  w.beginObject();
  w.str("eventKey", r.EventKey);
  w.str("action", r.Action);
  w.str("operator", r.Operator);
  w.str("note", r.Note);
  w.strOmit("priorHold", r.PriorHold);
  w.strOmit("priorIntent", r.PriorIntent);
  w.str("recordedAt", r.RecordedAt);
  w.endObject();
}

void writeValue(writer& w, const SimulatedReceipt& r) {
  w.beginObject();
  w.str("intentId", r.IntentID);
  w.str("eventKey", r.EventKey);
  w.str("payloadHash", r.PayloadHash);
  w.str("account", r.Account);
  w.str("service", r.Service);
  w.str("meter", r.Meter);
  w.str("period", r.Period);
  w.str("event", r.Event);
  w.str("reading", r.Reading);
  w.str("reason", r.Reason);
  w.str("committedAt", r.CommittedAt);
  w.endObject();
}

template <class T>
void writeList(writer& w, std::string_view key, const std::vector<T>& items) {
  w.name(key);
  w.beginArray();
  for (const T& item : items) {
    w.item();
    writeValue(w, item);
  }
  w.endArray();
}

void writeValue(writer& w, const std::vector<std::string>& keys) {
  if (keys.empty()) {
    w.null();  // a list never created
    return;
  }
  w.beginArray();
  for (const std::string& k : keys) {
    w.item();
    w.string(k);
  }
  w.endArray();
}

void writeValue(writer& w, const std::string& text) { w.string(text); }

// Cached text. A record's text is kept in both forms at the depth where it
// sits in its document (records sit at a fixed depth), for a map member
// together with its key. refresh compares each record with the copy its text
// was made from and encodes it again only when it differs.
template <class T>
void refresh(EncodeCache::Text<T>& slot, const T& v, const std::string* key, int depth) {
  if (slot.valid && slot.value == v) return;
  slot.value = v;
  slot.compact.clear();
  slot.indented.clear();
  for (bool indent : {false, true}) {
    std::string& out = indent ? slot.indented : slot.compact;
    if (key != nullptr) {
      appendText(out, *key);
      out += indent ? ": " : ":";
    }
    writer w(out, indent, depth);
    writeValue(w, v);
  }
  slot.valid = true;
}

// refreshMembers brings the texts of a map's members up to date and lists
// them in the map's order.
template <class T>
void refreshMembers(std::map<std::string, EncodeCache::Text<T>>& texts,
                    const std::map<std::string, T>& members,
                    std::vector<const EncodeCache::Text<T>*>& current, int depth) {
  current.clear();
  current.reserve(members.size());
  auto slot = texts.begin();
  for (const auto& [key, value] : members) {
    // Both maps are sorted alike: walking them side by side finds each slot
    // without a search.
    while (slot != texts.end() && slot->first < key) ++slot;
    if (slot == texts.end() || slot->first != key)
      slot = texts.emplace_hint(slot, key, EncodeCache::Text<T>{});
    refresh(slot->second, value, &key, depth);
    current.push_back(&slot->second);
    ++slot;
  }
}

void writeCachedMembers(writer& w, const auto& current) {
  w.beginObject();
  for (const auto* text : current) {
    w.item();
    w.raw(w.indent() ? text->indented : text->compact);
  }
  w.endObject();
}

void refreshState(const LedgerState& s, EncodeCache& c) {
  c.runs.resize(s.Runs.size());
  for (size_t i = 0; i < s.Runs.size(); ++i) refresh(c.runs[i], s.Runs[i], nullptr, 2);
  refresh(c.order, s.Order, nullptr, 1);
  refreshMembers(c.entries, s.Entries, c.currentEntries, 2);
}

// writeState writes the state; with a cache, from the texts of its last
// refresh.
void writeState(writer& w, const LedgerState& s, bool withDigest, const EncodeCache* cache) {
  auto text = [&](const auto& t) -> const std::string& {
    return w.indent() ? t.indented : t.compact;
  };
  w.beginObject();
  if (withDigest) w.strOmit("digest", s.Digest);
  w.str("storeId", s.StoreID);
  w.num("schemaVersion", s.SchemaVersion);
  w.name("runs");
  if (s.Runs.empty()) {
    w.null();  // a list never created
  } else {
    w.beginArray();
    for (size_t i = 0; i < s.Runs.size(); ++i) {
      w.item();
      if (cache != nullptr) {
        w.raw(text(cache->runs[i]));
      } else {
        writeValue(w, s.Runs[i]);
      }
    }
    w.endArray();
  }
  w.name("order");
  if (cache != nullptr) {
    w.raw(text(cache->order));
  } else {
    writeValue(w, s.Order);
  }
  w.name("entries");
  if (cache != nullptr) {
    writeCachedMembers(w, cache->currentEntries);
  } else {
    w.beginObject();
    for (const auto& [key, e] : s.Entries) {
      w.key(key);
      writeValue(w, e);
    }
    w.endObject();
  }
  if (!s.Conflicts.empty()) writeList(w, "conflicts", s.Conflicts);
  if (!s.Resolutions.empty()) writeList(w, "resolutions", s.Resolutions);
  w.endObject();
}

}  // namespace

void EncodeStateForDigest(const LedgerState& s, EncodeCache* cache, std::string& out) {
  if (cache != nullptr) refreshState(s, *cache);
  out.clear();
  writer w(out, false, 0);
  writeState(w, s, false, cache);
}

void EncodeStateFile(const LedgerState& s, const EncodeCache* cache, std::string& out) {
  out.clear();
  writer w(out, true, 0);
  writeState(w, s, true, cache);
  out += '\n';
}

void EncodeReceiptsFile(const ReceiptStore& r, EncodeCache* cache, std::string& out) {
  out.clear();
  writer w(out, true, 0);
  w.beginObject();
  w.str("storeId", r.StoreID);
  w.num("schemaVersion", r.SchemaVersion);
  w.name("byIntent");
  if (cache != nullptr) {
    refreshMembers(cache->receipts, r.ByIntent, cache->currentReceipts, 2);
    writeCachedMembers(w, cache->currentReceipts);
  } else {
    w.beginObject();
    for (const auto& [intent, receipt] : r.ByIntent) {
      w.key(intent);
      writeValue(w, receipt);
    }
    w.endObject();
  }
  w.name("byEventKey");
  if (cache != nullptr) {
    refreshMembers(cache->index, r.ByEventKey, cache->currentIndex, 2);
    writeCachedMembers(w, cache->currentIndex);
  } else {
    w.beginObject();
    for (const auto& [key, intent] : r.ByEventKey) {
      w.key(key);
      w.string(intent);
    }
    w.endObject();
  }
  w.endObject();
  out += '\n';
}

}  // namespace tolvo::ledger
