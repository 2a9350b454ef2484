/*
 * Decodes one text three ways, as a state, a receipt store and a preview, with the legacy and the
 * present codecs, and reports the first disagreement as a short text. The text is parsed once into
 * a tree that the old state and receipt decoders and the new tree decoders share, while the direct
 * parsers read the text itself. Each comparison goes from outcomes to records to written bytes,
 * and stops at the first difference. That order is needed: only matching outcomes make it valid to
 * dereference both results.
 */
#include "codec_diff.h"

#include <optional>

#include "base/encoding.h"
#include "base/json.h"
#include "base/strings.h"
#include "ledger/encode.h"
#include "ledger/preview.h"
#include "ledger/records.h"
#include "legacy_codec.h"

namespace tolvo::ledger::testing {
namespace {

// outcome: the error message, or "ok".
template <class T>
std::string outcome(const Result<T>& r) {
  // The prefix keeps a failure whose message happens to be "ok" from passing for a success.
  return r ? std::string("ok") : "error: " + r.error().message();
}

// Compares acceptance and message only; the values are left to the caller. After an empty return
// both results hold a value or both hold an error, so testing one is enough before reading the
// other.
template <class T>
std::string compareResults(std::string_view what, const Result<T>& before, const Result<T>& after) {
  if (outcome(before) != outcome(after)) {
    return Str(what, ": before ", outcome(before), ", after ", outcome(after));
  }
  return "";
}

// The old decoders see the document the way they always did: json::Parse
// first, its error as theirs.
template <class T, class F>
Result<T> oldDecode(const Result<json::Value>& doc, F decode) {
  // A syntax error becomes the old decoder's own result, so the direct parsers must report broken
  // text with the same message.
  if (!doc) return Fail(doc.error());
  return decode(*doc);
}

std::string compareStateBytes(const LedgerState& s) {
  if (json::Encode(legacy::oldToJSON(s)) != json::Encode(ToJSON(s))) return "state: ToJSON bytes";
  if (json::Encode(legacy::oldToJSONWithoutDigest(s)) != json::Encode(ToJSONWithoutDigest(s))) {
    return "state: digest form bytes";
  }
  std::string a, b;
  legacy::oldEncodeStateForDigest(s, nullptr, a);
  EncodeStateForDigest(s, nullptr, b);
  if (a != b) return "state: fast digest text";
  // Here `a` must still be the old digest text; the file text replaces it just below.
  if (StateDigest(s) != Sha256Hex(a)) return "state: streamed digest";
  legacy::oldEncodeStateFile(s, nullptr, a);
  // The buffers still hold the digest texts, so the next comparisons also need the writers to
  // replace the contents rather than append.
  EncodeStateFile(s, nullptr, b);
  if (a != b) return "state: fast file text";
  if (b != json::EncodeIndent(legacy::oldToJSON(s))) return "state: file text against the tree";
  legacy::EncodeCache oldCache;
  // `streamed` is first filled by StateDigest alone, so the file text written from it in the first
  // round shows that what the digest leaves in a cache also serves the file writer.
  EncodeCache newCache, streamed;
  // Twice: once filling the caches, once from them.
  for (int round = 0; round < 2; ++round) {
    legacy::oldEncodeStateForDigest(s, &oldCache, a);
    EncodeStateForDigest(s, &newCache, b);
    if (a != b) return "state: cached digest text";
    if (StateDigest(s, &streamed) != Sha256Hex(a)) return "state: cached streamed digest";
    legacy::oldEncodeStateFile(s, &oldCache, a);
    EncodeStateFile(s, &newCache, b);
    if (a != b) return "state: cached file text";
    EncodeStateFile(s, &streamed, b);
    if (a != b) return "state: file text after the streamed digest";
  }
  return "";
}

std::string compareReceiptBytes(const ReceiptStore& r) {
  if (json::Encode(legacy::oldToJSON(r)) != json::Encode(ToJSON(r))) {
    return "receipts: ToJSON bytes";
  }
  std::string a, b;
  legacy::oldEncodeReceiptsFile(r, nullptr, a);
  EncodeReceiptsFile(r, nullptr, b);
  if (a != b) return "receipts: fast file text";
  legacy::EncodeCache oldCache;
  EncodeCache newCache;
  for (int round = 0; round < 2; ++round) {
    legacy::oldEncodeReceiptsFile(r, &oldCache, a);
    EncodeReceiptsFile(r, &newCache, b);
    if (a != b) return "receipts: cached file text";
  }
  return "";
}

std::string compareState(std::string_view text, const Result<json::Value>& doc) {
  auto before = oldDecode<LedgerState>(doc, legacy::oldStateFromJSON);
  auto direct = ParseState(std::string(text));
  if (auto d = compareResults("state (direct)", before, direct); !d.empty()) return d;
  if (doc) {
    auto tree = StateFromJSON(*doc);
    if (auto d = compareResults("state (tree)", before, tree); !d.empty()) return d;
    // Reading `before` is valid here because its outcome has just matched that of `tree`, which
    // holds a value.
    if (tree && !(*tree == *before)) return "state (tree): records differ";
  }
  // Both sides refused the text with the same message, which counts as agreement; there is no
  // record to write. A text that failed to parse ends here too.
  if (!before) return "";
  if (!(*direct == *before)) return "state (direct): records differ";
  return compareStateBytes(*before);
}

std::string compareReceipts(std::string_view text, const Result<json::Value>& doc) {
  auto before = oldDecode<DecodedReceipts>(doc, legacy::oldReceiptsFromJSON);
  auto direct = ParseReceipts(std::string(text));
  if (auto d = compareResults("receipts (direct)", before, direct); !d.empty()) return d;
  // The flags and the null receipts are decoding results kept beside the store, so comparing the
  // stores alone would miss a difference in them.
  auto same = [](const DecodedReceipts& x, const DecodedReceipts& y) {
    return x.Store == y.Store && x.ByIntentPresent == y.ByIntentPresent &&
           x.ByEventKeyPresent == y.ByEventKeyPresent && x.NullReceipts == y.NullReceipts;
  };
  if (doc) {
    auto tree = ReceiptsFromJSON(*doc);
    if (auto d = compareResults("receipts (tree)", before, tree); !d.empty()) return d;
    if (tree && !same(*tree, *before)) return "receipts (tree): records differ";
  }
  if (!before) return "";
  if (!same(*direct, *before)) return "receipts (direct): records differ";
  return compareReceiptBytes(before->Store);
}

std::string comparePreview(std::string_view text, const Result<json::Value>& doc) {
  // The old preview parser takes the text itself, so it does not go through oldDecode.
  auto before = legacy::oldParsePreview(text);
  auto direct = ParsePreview(text);
  if (auto d = compareResults("preview (direct)", before, direct); !d.empty()) return d;
  if (doc) {
    auto tree = PreviewFromJSON(*doc);
    if (auto d = compareResults("preview (tree)", before, tree); !d.empty()) return d;
    // The row list and the single row are read from the whole document, whatever its shape. A
    // preview object therefore mostly compares refusals here, while a top-level array such as
    // [{"eventKey":"k"},null,"x"] reaches the list's items.
    auto oldRows = legacy::oldRowsFromJSON(*doc);
    auto rows = RowsFromJSON(*doc);
    if (auto d = compareResults("rows", oldRows, rows); !d.empty()) return d;
    if (rows && *rows != *oldRows) return "rows: records differ";
    auto oldRow = legacy::oldPreviewRowFromJSON(*doc);
    auto row = PreviewRowFromJSON(*doc);
    if (auto d = compareResults("row", oldRow, row); !d.empty()) return d;
    if (row && !(*row == *oldRow)) return "row: records differ";
    if (row && json::Encode(legacy::oldToJSON(*row)) != json::Encode(ToJSON(*row))) {
      return "row: ToJSON bytes";
    }
  }
  if (!before) return "";
  if (!(*direct == *before)) return "preview (direct): records differ";
  if (json::Encode(legacy::oldToJSON(*before)) != json::Encode(ToJSON(*before))) {
    return "preview: ToJSON bytes";
  }
  if (json::Encode(legacy::oldRowsToJSON(before->Rows)) != json::Encode(RowsToJSON(before->Rows))) {
    return "preview: rows bytes";
  }
  return "";
}

}  // namespace

// A failed parse is passed on rather than returned, since its error is what the old decoders are
// expected to report.
std::string CompareCodecs(std::string_view text) {
  const Result<json::Value> doc = json::Parse(text);
  if (auto d = compareState(text, doc); !d.empty()) return d;
  if (auto d = compareReceipts(text, doc); !d.empty()) return d;
  return comparePreview(text, doc);
}

}  // namespace tolvo::ledger::testing
