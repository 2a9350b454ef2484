#include "ledger/encode.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/encoding.h"
#include "base/json.h"
#include "base/json_plain.h"
#include "base/strings.h"
#include "ledger/field_encoder.h"
#include "ledger/json_text.h"

namespace tolvo::ledger {
namespace {

// writer follows json::Encode / json::EncodeIndent exactly: members and items
// separated by ",", in the indented form each on a new line indented two
// spaces per level, keys followed by ": ", and a closing bracket on its own
// line unless the container is empty.
class writer {
 public:
  // The writer appends to `out`. It keeps `out` larger than its text while
  // it writes, so that each piece is one store rather than a checked append,
  // and cuts it to the text when it goes.
  writer(std::string& out, bool indent, int depth)
      : out_(out), len_(out.size()), indent_(indent), depth_(depth) {}
  ~writer() { out_.resize(len_); }
  writer(const writer&) = delete;
  writer& operator=(const writer&) = delete;

  void beginObject() { open('{'); }
  void endObject() { close('}'); }
  void beginArray() { open('['); }
  void endArray() { close(']'); }

  // key writes a member name taken from the data (a map key).
  void key(std::string_view k) {
    separate();
    string(k);
    if (indent_) {
      put(": ", 2);
    } else {
      put(':');
    }
  }
  // name writes one of the documents' own member names, which are plain
  // ASCII letters and need no escaping.
  void name(std::string_view k) {
    separate();
    char* d = grow(k.size() + (indent_ ? 4 : 3));
    *d++ = '"';
    std::memcpy(d, k.data(), k.size());
    d += k.size();
    *d++ = '"';
    *d++ = ':';
    if (indent_) *d = ' ';
  }
  void item() { separate(); }

  void string(std::string_view s) {
    // Room for the worst case of a plain text (every byte escaped), written
    // in one pass; anything else goes to base's encoder.
    char* end = json::WriteQuotedPlain(room(json::QuotedPlainRoom(s.size())), s);
    if (end == nullptr) {
      out_.resize(len_);
      json::AppendString(out_, s);
      len_ = out_.size();
      return;
    }
    len_ = static_cast<size_t>(end - out_.data());
  }
  void integer(int64_t v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    put(buf, static_cast<size_t>(end - buf));
  }
  void boolean(bool b) { b ? put("true", 4) : put("false", 5); }
  void null() { put("null", 4); }
  // raw writes text kept from before. With a sink, a long one goes to the
  // sink as it is, after what was written before it, rather than through
  // the buffer: a save hashes the kept texts without copying them first.
  void raw(std::string_view text) {
    if (sink_ != nullptr && text.size() >= kDirectBytes) {
      if (len_ > 0) sink_(std::string_view(out_.data(), len_), sinkArg_);
      len_ = 0;
      sink_(text, sinkArg_);
      return;
    }
    put(text.data(), text.size());
  }

  // With a sink, the text written so far is handed to it once it has grown
  // past a buffer's worth, so a text only hashed is never held whole.
  void spill() {
    if (sink_ != nullptr && len_ >= kSpillBytes) {
      sink_(std::string_view(out_.data(), len_), sinkArg_);
      len_ = 0;
    }
  }
  void setSink(void (*sink)(std::string_view, void*), void* arg) {
    sink_ = sink;
    sinkArg_ = arg;
  }

  bool indent() const { return indent_; }
  int depth() const { return depth_; }

 private:
  // room makes room for n more bytes of text and returns where they go,
  // without taking them.
  char* room(size_t n) {
    if (len_ + n > out_.size()) [[unlikely]]
      enlargeFor(n);
    return out_.data() + len_;
  }
  // grow takes n more bytes of text and returns where they go.
  char* grow(size_t n) {
    char* d = room(n);
    len_ += n;
    return d;
  }
  // enlargeFor grows the buffer for n more bytes, out of the way of the
  // stores that fit.
  [[gnu::noinline]] void enlargeFor(size_t n) {
    enlarge(std::max({out_.capacity(), 2 * out_.size(), len_ + n + kSlack}));
  }
  // enlarge sets the buffer's size; the bytes past the text are written
  // before they are ever read, so they need not be cleared first.
  void enlarge(size_t n) { ResizeForOverwrite(out_, n); }
  void put(const char* p, size_t n) { std::memcpy(grow(n), p, n); }
  void put(char c) { *grow(1) = c; }

  void open(char c) {
    put(c);
    first_[++open_] = true;
    ++depth_;
  }
  void close(char c) {
    bool empty = first_[open_--];
    --depth_;
    if (indent_ && !empty) newline();
    put(c);
  }
  void separate() {
    if (open_ > 0) {
      if (!first_[open_]) put(',');
      first_[open_] = false;
    }
    if (indent_) newline();
  }
  void newline() {
    const size_t spaces = static_cast<size_t>(depth_) * 2;
    char* d = grow(1 + spaces);
    *d = '\n';
    std::memset(d + 1, ' ', spaces);
  }

  static constexpr size_t kSpillBytes = 1 << 16;
  // Texts this long cost more to copy than to hand to the sink on their own.
  static constexpr size_t kDirectBytes = 256;
  static constexpr size_t kSlack = 4096;

  std::string& out_;
  size_t len_;  // the text's length; out_ may be longer while writing
  void (*sink_)(std::string_view, void*) = nullptr;
  void* sinkArg_ = nullptr;
  bool indent_;
  int depth_;
  // Whether each open container is still empty; the documents nest five deep.
  std::array<bool, 16> first_{};
  int open_ = 0;
};

// Members by type. Records are written through their field tables, with
// the same rules as the canonical encoder (field_encoder.h).
template <schema::Record R>
void writeRecord(writer& w, const R& r, bool digestForm = false);

void writeMember(writer& w, const std::string& s) { w.string(s); }
void writeMember(writer& w, const EntryState& s) { w.string(s.text()); }
void writeMember(writer& w, int64_t v) { w.integer(v); }
void writeMember(writer& w, int v) { w.integer(v); }
void writeMember(writer& w, bool v) { w.boolean(v); }
void writeMember(writer& w, const std::vector<std::string>& items) {
  w.beginArray();
  for (const std::string& s : items) {
    w.item();
    w.string(s);
  }
  w.endArray();
}
template <schema::Record R>
void writeMember(writer& w, const R& r) {
  writeRecord(w, r);
}
template <schema::Record R>
void writeMember(writer& w, const std::vector<R>& items) {
  w.beginArray();
  for (const R& item : items) {
    w.item();
    writeRecord(w, item);
    w.spill();
  }
  w.endArray();
}
template <class T>
void writeMember(writer& w, const std::map<std::string, T>& members) {
  w.beginObject();
  for (const auto& [key, member] : members) {
    w.key(key);
    writeMember(w, member);
    w.spill();
  }
  w.endObject();
}

// writeFields writes a record's members; `member(w, value)` writes each
// member's value once its name is written.
template <schema::Record R, class M>
void writeFields(writer& w, const R& r, bool digestForm, M&& member) {
  w.beginObject();
  schema::fields(r, [&](const schema::Field& f, const auto& m) {
    if (digestForm && f.undigested) return;
    if (schema::isEmpty(m)) {
      if (f.empty == schema::Empty::Omitted) return;
      if (f.empty == schema::Empty::Null) {
        w.name(f.name);
        w.null();
        return;
      }
    }
    w.name(f.name);
    member(w, m);
  });
  w.endObject();
}

template <schema::Record R>
void writeRecord(writer& w, const R& r, bool digestForm) {
  writeFields(w, r, digestForm, [](writer& w, const auto& m) { writeMember(w, m); });
}

// The values kept as text in the cache: a record, the state's key order
// (null when empty, a list never created) and an index member.
template <schema::Record R>
void writeValue(writer& w, const R& r) {
  writeRecord(w, r);
}
void writeValue(writer& w, const std::vector<std::string>& keys) {
  if (keys.empty()) {
    w.null();
    return;
  }
  writeMember(w, keys);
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
      AppendJSONText(out, *key);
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
    w.spill();
  }
  w.endObject();
}

void refreshState(const LedgerState& s, EncodeCache& c) {
  std::optional<std::string> only = std::move(c.onlyEntry);
  c.onlyEntry.reset();
  if (only && c.order.valid && c.runs.size() == s.Runs.size() &&
      c.currentEntries.size() == s.Entries.size()) {
    auto slot = c.entries.find(*only);
    auto entry = s.Entries.find(*only);
    if (slot != c.entries.end() && entry != s.Entries.end()) {
      refresh(slot->second, entry->second, &entry->first, 2);
      return;
    }
  }
  c.runs.resize(s.Runs.size());
  for (size_t i = 0; i < s.Runs.size(); ++i) refresh(c.runs[i], s.Runs[i], nullptr, 2);
  refresh(c.order, s.Order, nullptr, 1);
  refreshMembers(c.entries, s.Entries, c.currentEntries, 2);
}

// cachedMember writes the members of a document's top level from the texts
// of the cache's last refresh; everything else as usual.
struct cachedMember {
  const EncodeCache& c;

  const std::string& text(writer& w, const auto& t) const {
    return w.indent() ? t.indented : t.compact;
  }
  void operator()(writer& w, const std::vector<PinnedRun>& runs) const {
    w.beginArray();
    for (size_t i = 0; i < runs.size(); ++i) {
      w.item();
      w.raw(text(w, c.runs[i]));
      w.spill();
    }
    w.endArray();
  }
  void operator()(writer& w, const std::vector<std::string>&) const { w.raw(text(w, c.order)); }
  void operator()(writer& w, const std::map<std::string, LedgerEntry>&) const {
    writeCachedMembers(w, c.currentEntries);
  }
  void operator()(writer& w, const std::map<std::string, SimulatedReceipt>&) const {
    writeCachedMembers(w, c.currentReceipts);
  }
  void operator()(writer& w, const std::map<std::string, std::string>&) const {
    writeCachedMembers(w, c.currentIndex);
  }
  template <class T>
  void operator()(writer& w, const T& v) const {
    writeMember(w, v);
  }
};

// writeDocument writes a document; with a cache, from the texts of its last
// refresh.
template <schema::Record R>
void writeDocument(writer& w, const R& r, bool digestForm, const EncodeCache* cache) {
  if (cache != nullptr) {
    writeFields(w, r, digestForm, cachedMember{*cache});
  } else {
    writeRecord(w, r, digestForm);
  }
}

}  // namespace

void EncodeStateForDigest(const LedgerState& s, EncodeCache* cache, std::string& out) {
  if (cache != nullptr) refreshState(s, *cache);
  out.clear();
  writer w(out, false, 0);
  writeDocument(w, s, true, cache);
}

std::string StateDigest(const LedgerState& s) { return StateDigest(s, nullptr); }

void StreamStateForDigest(const LedgerState& s, EncodeCache* cache, TextSink sink, void* arg) {
  if (cache != nullptr) refreshState(s, *cache);
  std::string buffer;
  buffer.reserve(2 << 16);
  {
    writer w(buffer, false, 0);
    w.setSink(sink, arg);
    writeDocument(w, s, true, cache);
  }
  sink(buffer, arg);
}

std::string StateDigest(const LedgerState& s, EncodeCache* cache) {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  StreamStateForDigest(
      s, cache,
      [](std::string_view text, void* c) {
        EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(c), text.data(), text.size());
      },
      ctx);
  unsigned char d[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_DigestFinal_ex(ctx, d, &n);
  EVP_MD_CTX_free(ctx);
  return HexEncode(std::string_view(reinterpret_cast<const char*>(d), n));
}

void EncodeStateFile(const LedgerState& s, const EncodeCache* cache, std::string& out) {
  out.clear();
  {
    writer w(out, true, 0);
    writeDocument(w, s, false, cache);
  }
  out += '\n';
}

void EncodeReceiptsFile(const ReceiptStore& r, EncodeCache* cache, std::string& out) {
  out.clear();
  if (cache != nullptr) {
    refreshMembers(cache->receipts, r.ByIntent, cache->currentReceipts, 2);
    refreshMembers(cache->index, r.ByEventKey, cache->currentIndex, 2);
  }
  {
    writer w(out, true, 0);
    writeDocument(w, r, false, cache);
  }
  out += '\n';
}

}  // namespace tolvo::ledger
