// Generated ledger documents for the differential checks: the shapes of the
// state, the receipt store and the preview, with the variations their
// readers must treat alike: member names in other letter cases or written
// with escapes, unknown and repeated members, nulls, values of the wrong
// kind, integers out of range, deep nesting and broken text.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace tolvo::ledger::testing {

// Builds JSON text by appending to one string: the record methods at the end give the member names
// and value kinds, and object, list and map add the variations on the way. Every random choice
// draws from the one generator, so a seed and the number of earlier calls determine a document.
// Adding, removing or reordering a single draw changes everything generated after it. The standard
// leaves the distribution's algorithm open, so another standard library may give other documents
// for the same seed.
class DocGen {
 public:
  explicit DocGen(uint64_t seed) : rng_(seed) {}

  // One document: mostly well formed, sometimes damaged.
  std::string document() {
    std::string out;
    switch (pick(3)) {
      case 0:
        state(out);
        break;
      case 1:
        receipts(out);
        break;
      default:
        preview(out);
        break;
    }
    // The new length runs from 0 to the full size, so a cut can leave an empty text, stop inside
    // an escape, or change nothing.
    if (chance(25)) out.resize(pick(out.size() + 1));  // cut short
    return out;
  }

 private:
  using Names = std::vector<std::string_view>;

  // True once in inN draws on average; chance(1) is always true.
  bool chance(int inN) { return pick(static_cast<size_t>(inN)) == 0; }
  // Gives an index from 0 to n - 1. The test for zero keeps n - 1 from wrapping round to the
  // largest size_t.
  size_t pick(size_t n) {
    return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_);
  }

  // name writes a member name as the writer would, or varied.
  void name(std::string& out, std::string_view n) {
    std::string k(n);
    // One name in eight is varied, and then each letter changes case with even odds, so storeId
    // may come out as StoREid or, by luck, unchanged. The 32 is the distance between the cases in
    // ASCII.
    if (chance(8)) {
      for (char& c : k) {
        if (chance(2))
          c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
      }
    }
    out += '"';
    for (char c : k) {
      if (chance(30)) {
        static const char* hex = "0123456789abcdef";
        out += "\\u00";
        out += hex[(c >> 4) & 0xF];
        out += hex[c & 0xF];
      } else {
        out += c;
      }
    }
    out += "\":";
  }

  void text(std::string& out) {
    // The samples are already in JSON's escaped form and go between the quotes as they stand, so a
    // new one must be valid inside a JSON string.
    static const char* samples[] = {"",
                                    "READY",
                                    "HELD",
                                    "COMMITTED",
                                    "ready",
                                    "x",
                                    "a\\\"b",
                                    "caf\\u00e9",
                                    "\\ud83d\\ude00",
                                    "<&>",
                                    "2026-11",
                                    "0123456789abcdef0123456789abcdef",
                                    "line\\nbreak",
                                    "\\u0000"};
    out += '"';
    out += samples[pick(std::size(samples))];
    out += '"';
  }

  void scalar(std::string& out) {
    // The large integers sit at the edges of the signed types: 2147483648 is one above the 32-bit
    // range and -2147483649 one below it, while 9223372036854775807 is the last 64-bit value and
    // the next sample is one too many. Small arrays and objects are included so that a container
    // also turns up where another kind is expected.
    static const char* samples[] = {"null",
                                    "true",
                                    "false",
                                    "0",
                                    "1",
                                    "-1",
                                    "2",
                                    "7",
                                    "2147483648",
                                    "-2147483649",
                                    "9223372036854775807",
                                    "9223372036854775808",
                                    "-9223372036854775808",
                                    "1.5",
                                    "1e3",
                                    "[]",
                                    "{}",
                                    "[\"a\",null]",
                                    "{\"a\":1}"};
    if (chance(3)) {
      text(out);
      return;
    }
    out += samples[pick(std::size(samples))];
  }

  // deep nests a value, sometimes past what the parser accepts (256).
  void deep(std::string& out) {
    // Half the time the depth is 250 to 261, on both sides of the limit, and otherwise 0 to 4. The
    // objects and lists around the value add their own levels.
    const size_t depth = chance(2) ? 250 + pick(12) : pick(5);
    std::string closers;
    for (size_t i = 0; i < depth; ++i) {
      const bool array = chance(2);
      out += array ? "[" : "{\"d\":";
      // Each closer goes in front of the earlier ones, so the innermost closes first: opening an
      // array and then an object gives [{"d":1}].
      closers.insert(closers.begin(), array ? ']' : '}');
    }
    out += "1";
    out += closers;
  }

  // object writes an object with the given members; `member` writes the
  // value of member i.
  template <class F>
  void object(std::string& out, const Names& names, F&& member) {
    out += '{';
    bool first = true;
    // The comma depends on what has been written and not on i, because the first members may be
    // skipped.
    auto sep = [&] {
      if (!first) out += ',';
      first = false;
    };
    for (size_t i = 0; i < names.size(); ++i) {
      if (chance(10)) continue;  // missing
      // A repeat gets its own name variation and its own value, so the two can differ in letter
      // case, in kind and in content, which tests which one the readers let win.
      const int repeats = chance(12) ? 2 : 1;
      for (int r = 0; r < repeats; ++r) {
        sep();
        name(out, names[i]);
        if (chance(12)) {
          scalar(out);  // null or a value of another kind
        } else {
          member(out, i);
        }
      }
      // Reached only after a member that was written, since a missing one skips the rest of the
      // loop. An object that loses all its members is therefore a bare {}.
      if (chance(15)) {
        sep();
        name(out, "unknownMember");
        if (chance(3)) {
          deep(out);
        } else {
          scalar(out);
        }
      }
    }
    out += '}';
  }

  // Writes 0 to `most` items, each length equally likely, with about one item in fifteen replaced
  // by a scalar, null among them.
  template <class F>
  void list(std::string& out, size_t most, F&& item) {
    out += '[';
    const size_t n = pick(most + 1);
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) out += ',';
      if (chance(15)) {
        scalar(out);
      } else {
        item(out);
      }
    }
    out += ']';
  }

  // Keys are plain letters from a to d and do not go through name, so they vary in neither case
  // nor escapes. Three entries have distinct keys in only 24 of 64 draws, so repeated keys are
  // common.
  template <class F>
  void map(std::string& out, size_t most, F&& member) {
    out += '{';
    const size_t n = pick(most + 1);
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) out += ',';
      out += '"';
      out += static_cast<char>('a' + pick(4));  // repeats happen
      out += "\":";
      if (chance(10)) {
        scalar(out);
      } else {
        member(out);
      }
    }
    out += '}';
  }

  // Mostly 0 to 4; one in six comes from scalar and may be out of range, a fraction or not a
  // number at all.
  void number(std::string& out) {
    if (chance(6)) {
      scalar(out);
    } else {
      out += std::to_string(pick(5));
    }
  }

  void texts(std::string& out) {
    list(out, 3, [&](std::string& o) { text(o); });
  }

  void counts(std::string& out) {
    object(out, {"excluded", "total", "ready", "held"}, [&](std::string& o, size_t) { number(o); });
  }

  void row(std::string& out) {
    object(out,
           {"eventKey", "sourceCell", "account", "service", "meter", "period", "event", "reading",
            "reason", "reviewNote"},
           [&](std::string& o, size_t) { text(o); });
  }

  void entry(std::string& out) {
    static const Names names = {"eventKey",
                                "payloadHash",
                                "sourceName",
                                "sourceCell",
                                "account",
                                "service",
                                "meter",
                                "period",
                                "event",
                                "reading",
                                "reason",
                                "reviewNote",
                                "state",
                                "holdReason",
                                "intentId",
                                "intentWrittenAt",
                                "verifiedReceiptId",
                                "committedAt",
                                "reconciled",
                                "conflictCount"};
    object(out, names, [&](std::string& o, size_t i) {
      // 18 and 19 are the positions of reconciled and conflictCount in the list above; a name
      // inserted before them must move these numbers too.
      if (i == 18) {
        o += chance(2) ? "true" : "false";
      } else if (i == 19) {
        number(o);
      } else {
        text(o);
      }
    });
  }

  void run(std::string& out) {
    static const Names names = {"fingerprint",  "operator", "manifest", "runId",      "sourceName",
                                "sourceSha256", "revision", "counts",   "importedAt", "eventKeys"};
    object(out, names, [&](std::string& o, size_t i) {
      // The cases are positions in names: 2 is manifest, 6 revision, 7 counts and 9 eventKeys.
      // Everything else is a text.
      switch (i) {
        case 2:
          list(o, 2, [&](std::string& r) { row(r); });
          break;
        case 6:
          number(o);
          break;
        case 7:
          counts(o);
          break;
        case 9:
          texts(o);
          break;
        default:
          text(o);
      }
    });
  }

  void state(std::string& out) {
    static const Names names = {"digest", "storeId", "schemaVersion", "runs",
                                "order",  "entries", "conflicts",     "resolutions"};
    object(out, names, [&](std::string& o, size_t i) {
      // The cases follow the order of names, from schemaVersion at 2 to resolutions at 7. The
      // digest falls to the default and is an ordinary sample text, not computed from the
      // document.
      switch (i) {
        case 2:
          number(o);
          break;
        case 3:
          list(o, 2, [&](std::string& r) { run(r); });
          break;
        case 4:
          texts(o);
          break;
        case 5:
          map(o, 3, [&](std::string& e) { entry(e); });
          break;
        case 6:
          list(o, 2, [&](std::string& c) {
            object(c,
                   {"eventKey", "runId", "sourceName", "existingHash", "incomingHash",
                    "existingState", "incomingValues", "recordedAt"},
                   [&](std::string& t, size_t) { text(t); });
          });
          break;
        case 7:
          list(o, 2, [&](std::string& c) {
            object(c,
                   {"eventKey", "action", "operator", "note", "priorHold", "priorIntent",
                    "recordedAt"},
                   [&](std::string& t, size_t) { text(t); });
          });
          break;
        default:
          text(o);
      }
    });
  }

  void receipts(std::string& out) {
    object(out, {"storeId", "schemaVersion", "byIntent", "byEventKey"},
           [&](std::string& o, size_t i) {
             // The two maps are drawn independently, so a byEventKey value need not name an intent
             // that byIntent holds.
             switch (i) {
               case 1:
                 number(o);
                 break;
               case 2:
                 map(o, 3, [&](std::string& r) {
                   object(r,
                          {"intentId", "eventKey", "payloadHash", "account", "service", "meter",
                           "period", "event", "reading", "reason", "committedAt"},
                          [&](std::string& t, size_t) { text(t); });
                 });
                 break;
               case 3:
                 map(o, 3, [&](std::string& t) { text(t); });
                 break;
               default:
                 text(o);
             }
           });
  }

  void preview(std::string& out) {
    object(out, {"operator", "lane", "mode", "source", "revision", "counts", "rows"},
           [&](std::string& o, size_t i) {
             // Positions again: 3 is source, 4 revision, 5 counts and 6 rows. The counts are drawn
             // without regard to the rows, so they need not add up.
             switch (i) {
               case 3:
                 object(o, {"name", "sha256"}, [&](std::string& t, size_t) { text(t); });
                 break;
               case 4:
                 number(o);
                 break;
               case 5:
                 counts(o);
                 break;
               case 6:
                 list(o, 3, [&](std::string& r) { row(r); });
                 break;
               default:
                 text(o);
             }
           });
  }

  std::mt19937_64 rng_;
};

}  // namespace tolvo::ledger::testing
