/*
 * Checks the rules a ledger preview must meet, the text of its refusals, and its JSON form. The
 * tests start from a consistent preview or row built by shared helpers, apply one small change,
 * and compare the verdict with the table's expectation. A row's event key is derived from the lane
 * and its identity fields, so a change to either needs a new key before another rule can be
 * tested. Parsing and validation are separate steps: the JSON tests accept documents that
 * validation would refuse.
 */
#include "ledger/preview.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/json.h"
#include "base/utf8.h"
#include "ledger/event_key.h"

namespace tolvo::ledger {
namespace {

// Must stay 64 hex digits in lower case: the digest cases drop, add or spoil one character, and
// one turns it to upper case to show that case does not matter.
const std::string kSha = "3a7bd3e2360a3d29eea436fcfb7e44c735d117c42d1c1835420b6b9942dd4f1b";
// One text covers all count failures, so a failing case shows that the counts were refused but not
// which rule refused them.
const std::string kCountsMessage =
    "counts must match 1-20000 source rows with a nonempty eligible subset or all rows excluded";

// Different values of i give different source cells, accounts and meters, hence rows that do not
// collide. For i = 1 the cell is Interim!F4, the account 00000001 and the meter MTR0001.
PreviewRow makeRow(std::string_view lane, int i) {
  PreviewRow r;
  r.SourceCell = "Interim!F" + std::to_string(i + 3);
  r.Account = "0000000" + std::to_string(i);
  r.Service = "0301";
  r.Meter = "MTR000" + std::to_string(i);
  r.Period = "2026-11";
  r.Event = "REGULAR";
  r.Reading = "5000";
  r.Reason = "21";
  // The result is dereferenced unchecked, so the fixed values above must remain an identity for
  // which a key can be computed. Source cell, reading, reason and note are not part of the key, so
  // changing them leaves it correct.
  r.EventKey = *ComputeEventKeyForLane(lane, r.Account, r.Service, r.Meter, r.Period, r.Event);
  return r;
}

// rekey recomputes the key after a test changed identity fields, so that the
// rule under test is the one that fails.
void rekey(std::string_view lane, PreviewRow& r) {
  // An identity that yields no key leaves EventKey empty instead of dereferencing a failed result,
  // so cases with a broken identity can still run through validation.
  auto key = ComputeEventKeyForLane(lane, r.Account, r.Service, r.Meter, r.Period, r.Event);
  r.EventKey = key ? *key : "";
}

// A preview of 7 source rows, 4 eligible, none excluded.
Preview makePreview(std::string_view lane = "TEST") {
  // The lane is both stored and used for the row keys. A test that changes Lane afterwards must
  // rekey the rows, or they fail on the key.
  Preview p;
  p.Operator = "alice";
  p.Lane = std::string(lane);
  p.Mode = "OFFLINE PREVIEW ONLY";
  p.Source = {"readings.xlsx", kSha};
  p.Revision = 1;
  // The order is excluded, total, ready, held. Ready equals the four rows built below, and held is
  // the rest: 7 - 4 = 3.
  p.Counts = {0, 7, 4, 3};
  for (int i = 0; i < 4; ++i) p.Rows.push_back(makeRow(lane, i));
  return p;
}

// Turns acceptance into an empty string, so that one comparison in the table covers both accepted
// and refused previews.
std::string outcome(const Preview& p) {
  auto st = ValidatePreview(p);
  return st ? "" : st.error().message();
}

// The messages are compared in full, so rewording one in the validator means changing it here too.
TEST(ValidatePreview, DocumentRules) {
  struct Case {
    const char* name;
    std::function<void(Preview&)> change;
    std::string want;  // empty: accepted
  } cases[] = {
      {"valid", [](Preview&) {}, ""},
      {"mode in other case", [](Preview& p) { p.Mode = "offline preview only"; },
       R"(invalid mode "offline preview only": expected "OFFLINE PREVIEW ONLY")"},
      {"mode empty", [](Preview& p) { p.Mode = ""; },
       R"(invalid mode "": expected "OFFLINE PREVIEW ONLY")"},
      {"mode quoted with escapes", [](Preview& p) { p.Mode = "a\"\n"; },
       R"(invalid mode "a\"\n": expected "OFFLINE PREVIEW ONLY")"},
      {"revision 0", [](Preview& p) { p.Revision = 0; }, "invalid preview revision 0"},
      {"revision negative", [](Preview& p) { p.Revision = -3; }, "invalid preview revision -3"},
      {"name of spaces", [](Preview& p) { p.Source.Name = "   "; }, "source.name is required"},
      {"name empty", [](Preview& p) { p.Source.Name = ""; }, "source.name is required"},
      {"digest 63", [](Preview& p) { p.Source.SHA256.pop_back(); },
       "source.sha256 must be 64 hex characters"},
      {"digest 65", [](Preview& p) { p.Source.SHA256 += "0"; },
       "source.sha256 must be 64 hex characters"},
      {"digest not hex", [](Preview& p) { p.Source.SHA256[10] = 'g'; },
       "source.sha256 invalid hex: encoding/hex: invalid byte: U+0067 'g'"},
      {"digest upper case", [](Preview& p) { p.Source.SHA256 = ToUpperASCII(p.Source.SHA256); },
       ""},
      {"7/4/3/0",
       [](Preview& p) {
         p.Counts = {0, 7, 4, 3};
       },
       ""},
      {"held below excluded",
       [](Preview& p) {
         // Excluded rows are counted within the held ones, so 4 excluded out of 3 held cannot be.
         p.Counts = {4, 7, 4, 3};
       },
       kCountsMessage},
      {"excluded negative",
       [](Preview& p) {
         p.Counts = {-1, 7, 4, 3};
       },
       kCountsMessage},
      {"excluded equal held",
       [](Preview& p) {
         // The upper bound is inclusive: all 3 held rows may be excluded ones.
         p.Counts = {3, 7, 4, 3};
       },
       ""},
      {"ready not rows",
       [](Preview& p) {
         // Ready and held still add up to 7, but ready says 3 while the preview lists 4 rows.
         p.Counts = {0, 7, 3, 4};
       },
       kCountsMessage},
      {"held not total minus rows",
       [](Preview& p) {
         // Total is 8 while 4 rows and 3 held make only 7.
         p.Counts = {0, 8, 4, 3};
       },
       kCountsMessage},
      {"total 0",
       [](Preview& p) {
         // Held is -4 so that it still equals total minus rows (0 - 4); the counts fail on their
         // range, not on that sum.
         p.Counts = {0, 0, 4, -4};
       },
       kCountsMessage},
      {"total 20000",
       [](Preview& p) {
         p.Counts = {0, 20000, 4, 19996};
       },
       ""},
      {"total 20001",
       [](Preview& p) {
         // Held moves along with the total (20001 - 4 = 19997), so the limit of 20000 alone
         // decides. The case before shows that 20000 itself passes.
         p.Counts = {0, 20001, 4, 19997};
       },
       kCountsMessage},
      {"all excluded",
       [](Preview& p) {
         // A preview without rows is accepted only when the whole source was excluded: here
         // excluded, total and held are all 5.
         p.Rows.clear();
         p.Counts = {5, 5, 0, 5};
       },
       ""},
      {"no rows, not all excluded",
       [](Preview& p) {
         p.Rows.clear();
         p.Counts = {4, 5, 0, 5};
       },
       kCountsMessage},
      {"no rows, nothing counted",
       [](Preview& p) {
         // Excluded equals total here as well, but a total of 0 is below the minimum of one source
         // row.
         p.Rows.clear();
         p.Counts = {0, 0, 0, 0};
       },
       kCountsMessage},
      {"mode checked first",
       [](Preview& p) {
         // Two faults at once: the mode is reported and the revision is not, which fixes the order
         // of these two checks.
         p.Mode = "x";
         p.Revision = 0;
       },
       R"(invalid mode "x": expected "OFFLINE PREVIEW ONLY")"},
      {"row of another lane",
       [](Preview& p) {
         p.Lane = "FINAL";
         // All rows get FINAL keys first, so that only the one put back with a TEST key is wrong.
         // Its index 2 is reported as row 3, because messages count from 1.
         for (auto& r : p.Rows) rekey("FINAL", r);
         p.Rows[2] = makeRow("TEST", 2);
       },
       "invalid key, cell, identity or reading on eligible row 3"},
      {"lane final with spaces",
       [](Preview& p) {
         // Spaces and letter case around the lane name are ignored, so keys made for FINAL still
         // match.
         p.Lane = " final ";
         for (auto& r : p.Rows) rekey("FINAL", r);
       },
       ""},
      {"first bad row numbered 1", [](Preview& p) { p.Rows[0].Reading = "5.0"; },
       "invalid key, cell, identity or reading on eligible row 1"},
      {"same source cell", [](Preview& p) { p.Rows[3].SourceCell = p.Rows[1].SourceCell; },
       "duplicate event or source cell on eligible row 4"},
      {"same event key",
       [](Preview& p) {
         // Service, period and event are already the same in all rows, so copying account and
         // meter makes the identities equal. The source cells still differ (F5 against F3), which
         // leaves the key as the only duplicate; the later row is the one reported.
         p.Rows[2].Account = p.Rows[0].Account;
         p.Rows[2].Meter = p.Rows[0].Meter;
         rekey("TEST", p.Rows[2]);
       },
       "duplicate event or source cell on eligible row 3"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so that no change leaks into the next one.
    Preview p = makePreview();
    c.change(p);
    EXPECT_EQ(outcome(p), c.want) << c.name;
  }
}

TEST(ValidRowForLane, RowRules) {
  // Exactly at the length limit; the cases append one byte to go over it.
  const std::string f160(160, 'A');
  struct Case {
    // The name also steers the loop below: if it contains "key", the row is not rekeyed and keeps
    // the key the case gave it. Avoid that word in the name of a case that changes identity
    // fields.
    const char* name;
    std::function<void(PreviewRow&)> change;
    bool valid;
  } cases[] = {
      {"valid", [](PreviewRow&) {}, true},
      {"meter ends in space", [](PreviewRow& r) { r.Meter += " "; }, false},
      {"account starts with nbsp", [](PreviewRow& r) { r.Account = "\xc2\xa0" + r.Account; },
       false},
      {"event ends with ideographic space", [](PreviewRow& r) { r.Event += "\xe3\x80\x80"; },
       false},
      {"account 160 bytes", [&](PreviewRow& r) { r.Account = f160; }, true},
      {"account 161 bytes", [&](PreviewRow& r) { r.Account = f160 + "A"; }, false},
      {"source cell 161 bytes", [&](PreviewRow& r) { r.SourceCell = f160 + "A"; }, false},
      {"service empty", [](PreviewRow& r) { r.Service = ""; }, false},
      {"source cell empty", [](PreviewRow& r) { r.SourceCell = ""; }, false},
      {"meter with line feed inside", [](PreviewRow& r) { r.Meter = "M\nX"; }, false},
      {"account with nul",
       [](PreviewRow& r) {
         // The length is passed because construction from a plain literal would stop at the NUL.
         // The literal is split because "\01" would be read as a single octal escape; joined, it
         // gives the three bytes '0', NUL, '1'.
         r.Account = std::string(
             "0\0"
             "1",
             3);
       },
       false},
      {"service with inner space", [](PreviewRow& r) { r.Service = "03 01"; }, true},
      {"period month 13", [](PreviewRow& r) { r.Period = "2026-13"; }, false},
      {"period month 00", [](PreviewRow& r) { r.Period = "2026-00"; }, false},
      {"period one-digit month", [](PreviewRow& r) { r.Period = "2026-1"; }, false},
      {"period two-digit year", [](PreviewRow& r) { r.Period = "26-11"; }, false},
      {"period trailing space", [](PreviewRow& r) { r.Period = "2026-11 "; }, false},
      {"period trailing text", [](PreviewRow& r) { r.Period = "2026-11x"; }, false},
      {"period slash", [](PreviewRow& r) { r.Period = "2026/11"; }, false},
      {"period january", [](PreviewRow& r) { r.Period = "2027-01"; }, true},
      {"period december", [](PreviewRow& r) { r.Period = "2027-12"; }, true},
      {"reading empty", [](PreviewRow& r) { r.Reading = ""; }, false},
      {"reading decimal point", [](PreviewRow& r) { r.Reading = "50.0"; }, false},
      {"reading sign", [](PreviewRow& r) { r.Reading = "+500"; }, false},
      {"reading minus", [](PreviewRow& r) { r.Reading = "-500"; }, false},
      {"reading space", [](PreviewRow& r) { r.Reading = "5 00"; }, false},
      {"reading arabic-indic digit", [](PreviewRow& r) { r.Reading = "5\xd9\xa3"; }, false},
      {"reading zero", [](PreviewRow& r) { r.Reading = "0"; }, true},
      {"reading 20 digits", [](PreviewRow& r) { r.Reading = std::string(20, '9'); }, true},
      {"reading 21 digits", [](PreviewRow& r) { r.Reading = std::string(21, '9'); }, false},
      {"reason empty", [](PreviewRow& r) { r.Reason = ""; }, true},
      {"reason line feed", [](PreviewRow& r) { r.Reason = "2\n1"; }, false},
      {"reason carriage return", [](PreviewRow& r) { r.Reason = "21\r"; }, false},
      {"reason 512 bytes", [](PreviewRow& r) { r.Reason = std::string(512, 'r'); }, true},
      {"reason 513 bytes", [](PreviewRow& r) { r.Reason = std::string(513, 'r'); }, false},
      {"note with line feeds", [](PreviewRow& r) { r.ReviewNote = "checked\non site\r\n"; }, true},
      {"note 1024 bytes", [](PreviewRow& r) { r.ReviewNote = std::string(1024, 'n'); }, true},
      {"note 1025 bytes", [](PreviewRow& r) { r.ReviewNote = std::string(1025, 'n'); }, false},
      {"key of another row", [](PreviewRow& r) { r.EventKey = makeRow("TEST", 9).EventKey; },
       false},
      {"key with extra space", [](PreviewRow& r) { r.EventKey += " "; }, false},
  };
  for (const auto& c : cases) {
    PreviewRow r = makeRow("TEST", 1);
    c.change(r);
    // Identity changes get a matching key, so only the rule under test decides.
    if (std::string_view(c.name).find("key") == std::string_view::npos) rekey("TEST", r);
    // Both entry points must agree: one takes a lane name and the other the environment itself,
    // which for this lane is also TEST.
    EXPECT_EQ(ValidRowForLane("TEST", r), c.valid) << c.name;
    EXPECT_EQ(validRowForEnv("TEST", r), c.valid) << c.name;
  }
}

TEST(ValidRowForLane, KeyMustCarryTheLanesEnvironment) {
  PreviewRow test = makeRow("TEST", 1);
  EXPECT_TRUE(ValidRowForLane("TEST", test));
  EXPECT_TRUE(ValidRowForLane(" test ", test));
  EXPECT_FALSE(ValidRowForLane("FINAL", test));
  EXPECT_FALSE(ValidRowForLane("", test));
  // An empty lane and an unknown one both map to the DEMO environment, so a key made for "" is
  // valid under "anything".
  PreviewRow demo = makeRow("", 1);
  EXPECT_TRUE(ValidRowForLane("anything", demo));
  EXPECT_TRUE(validRowForEnv("DEMO", demo));
}

TEST(PreviewJSON, KeyOrderAndOmission) {
  Preview p;
  p.Mode = "OFFLINE PREVIEW ONLY";
  p.Source = {"a<b>.xlsx", kSha};
  p.Revision = 2;
  p.Counts = {0, 7, 1, 6};
  PreviewRow r = makeRow("", 1);
  r.Reason = "";
  p.Rows.push_back(r);
  const std::string want =
      std::string(
          R"({"mode":"OFFLINE PREVIEW ONLY","source":{"name":"a\u003cb\u003e.xlsx","sha256":")") +
      kSha + R"("},"revision":2,"counts":{"total":7,"ready":1,"held":6},"rows":[{"eventKey":)" +
      R"("[\"1\",\"SIMULATED\",\"DEMO\",\"00000001\",\"0301\",\"MTR0001\",\"2026-11\",\"REGULAR\"]",)" +
      R"("sourceCell":"Interim!F4","account":"00000001","service":"0301","meter":"MTR0001",)" +
      R"("period":"2026-11","event":"REGULAR","reading":"5000","reason":"","reviewNote":""}]})";
  EXPECT_EQ(json::Encode(ToJSON(p)), want);

  p.Operator = "alice";
  p.Lane = "TEST";
  // Once nonzero, the count appears, and ahead of total.
  p.Counts.Excluded = 2;
  // An empty row list is written as null, not as [].
  p.Rows.clear();
  const std::string head = json::Encode(ToJSON(p));
  EXPECT_TRUE(head.starts_with(R"({"operator":"alice","lane":"TEST","mode":)")) << head;
  EXPECT_NE(head.find(R"("counts":{"excluded":2,"total":7,)"), std::string::npos) << head;
  EXPECT_TRUE(head.ends_with(R"("rows":null})")) << head;
}

TEST(PreviewJSON, DecodeRoundTripAndLenientNames) {
  Preview p = makePreview();
  // Set to a nonzero value so that the optional member takes part in the round trip; 1 is within
  // the 3 held, so the preview stays valid.
  p.Counts.Excluded = 1;
  p.Rows[1].ReviewNote = "two\nlines";
  auto back = ParsePreview(json::EncodeIndent(ToJSON(p)));
  ASSERT_TRUE(back) << back.error().message();
  // The text parsed was indented, so both sides are encoded compactly again and layout plays no
  // part in the comparison.
  EXPECT_EQ(json::Encode(ToJSON(*back)), json::Encode(ToJSON(p)));
  EXPECT_TRUE(ValidatePreview(*back));

  // Member names match in any letter case, unknown members are skipped, and null leaves a string
  // empty. The missing digest and the key "k" pass because parsing does not apply the validation
  // rules.
  auto lenient =
      ParsePreview(R"({"MODE":"OFFLINE PREVIEW ONLY","Source":{"NAME":"w.xlsx","sha256":null},)"
                   R"("revision":3,"extra":[1,2],"counts":{"Total":1,"ready":1,"held":0},)"
                   R"("rows":[{"EVENTKEY":"k","reading":"1","unknown":true}],"revision":4})");
  ASSERT_TRUE(lenient) << lenient.error().message();
  EXPECT_EQ(lenient->Mode, "OFFLINE PREVIEW ONLY");
  EXPECT_EQ(lenient->Source.Name, "w.xlsx");
  EXPECT_EQ(lenient->Source.SHA256, "");
  EXPECT_EQ(lenient->Revision, 4);  // a repeated member: the last one wins
  EXPECT_EQ(lenient->Counts.Total, 1);
  ASSERT_EQ(lenient->Rows.size(), 1u);
  EXPECT_EQ(lenient->Rows[0].EventKey, "k");
  EXPECT_EQ(lenient->Rows[0].Reading, "1");

  // Reads back the null that encoding writes for a preview without rows; the other members may be
  // absent too.
  auto nullRows = ParsePreview(R"({"rows":null})");
  ASSERT_TRUE(nullRows);
  EXPECT_TRUE(nullRows->Rows.empty());
}

TEST(PreviewJSON, DecodeErrors) {
  // Values are not converted between types: "1" is no revision, 5 is no reading and true is no
  // total. A fractional revision, an array at the top level and a truncated document fail as well.
  for (const char* text : {R"({"revision":"1"})", R"({"revision":1.5})", R"({"rows":{}})",
                           R"({"rows":[{"reading":5}]})", R"({"source":"x"})", "[1]", "{",
                           R"({"counts":{"total":true}})"}) {
    EXPECT_FALSE(ParsePreview(text)) << text;
  }
}

}  // namespace
}  // namespace tolvo::ledger
