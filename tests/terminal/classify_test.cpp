/*
 * Checks how a captured terminal screen is turned into a program id, a state and the fields read
 * from it. Classify is tested alone on title text and lane, then ClassifyScreen on whole screens
 * made with ScreenBuilder, and last the JSON form of an Observation. The first two work from
 * tables whose rows pin exact messages, so a change of wording in the classifier shows up here.
 * Many rows break more than one rule on purpose, and the expected result then shows which rule is
 * applied first.
 */
#include "terminal/classify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "screens.h"

namespace tolvo::terminal {
namespace {

using testing::ScreenBuilder;

// The id must occur exactly once as a word of its own, in either case, on any line of the title. A
// hyphen ends the word, so RK417P-LOOKUP is accepted, while RK417P1 and XRK417P are not. Two
// occurrences are ambiguous even when they name the same program.
TEST(ClassifyTest, TitleAndLane) {
  struct Case {
    std::string title;
    std::string lane;
    std::string program;  // empty when an error is expected
    std::string error;
  };
  const std::string ambiguous = "unrecognized or ambiguous program title";
  // Lanes are matched exactly, so "test" in lower case is unknown. The rejected lane is quoted
  // with escapes: a lane ending in a newline shows up in the message as \n.
  const Case cases[] = {
      {"  RK417P   Meter reading lookup\n", "TEST", "RK417P", ""},
      {"  rk417p   meter reading lookup\n", "TEST", "RK417P", ""},
      {"Billing\n  RK482P  final", "FINAL", "RK482P", ""},
      {"RK417P-LOOKUP\n", "TEST", "RK417P", ""},
      {"RK417P\nRK417P", "TEST", "", ambiguous},
      {"RK417P and RK482P\n", "TEST", "", ambiguous},
      {"  Meter reading lookup\n", "TEST", "", ambiguous},
      {"XRK417P\n", "TEST", "", ambiguous},
      {"RK417P1\n", "TEST", "", ambiguous},
      {"RK4170P\n", "TEST", "", ambiguous},
      // Next to a letter or digit of any script the id is part of a longer
      // word, before and after upper-casing.
      {"\xc4\xb1rk417p\n", "TEST", "", ambiguous},         // dotless i
      {"\xc3\xa4rk417p\n", "TEST", "", ambiguous},         // a umlaut
      {"RK417P\xc3\xa9\n", "TEST", "", ambiguous},         // e acute after
      {"\xd9\xa3RK417P\n", "TEST", "", ambiguous},         // Arabic-Indic three
      {"RK417P\xcc\x81\n", "TEST", "", ambiguous},         // combining acute
      {"\xc3\xa4rk417p RK417P\n", "TEST", "RK417P", ""},   // only the second stands alone
      {"\xc2\xabRK417P\xc2\xbb\n", "TEST", "RK417P", ""},  // quotation marks are no letters
      // The title is judged before the lane.
      {"RK417P RK417P\n", "bogus", "", ambiguous},
      {"RK417P\n", "FINAL", "", "screen RK417P differs from FINAL lane"},
      {"rk482p\n", "TEST", "", "screen RK482P differs from TEST lane"},
      {"RK417P\n", "test", "", "unknown lane \"test\""},
      {"RK417P\n", "", "", "unknown lane \"\""},
      {"RK417P\n", "DEMO\n", "", "unknown lane \"DEMO\\n\""},
  };
  for (const auto& c : cases) {
    auto r = Classify(c.title, c.lane);
    // An empty error marks a row that must succeed. The ASSERT lines leave the whole test at the
    // first wrong outcome, because reading the value or error of the other kind would be
    // meaningless; a wrong text only fails its own row.
    if (c.error.empty()) {
      ASSERT_TRUE(r) << c.title << ": " << r.error().message();
      EXPECT_EQ(*r, c.program) << c.title;
    } else {
      ASSERT_FALSE(r) << c.title;
      EXPECT_EQ(r.error().message(), c.error) << c.title;
    }
  }
}

// One screen with its expected outcome. rows, lane, inhibited, code and blocked are the inputs of
// ClassifyScreen; state and summary are what it must report. The last three have defaults so that
// rows about an ordinary, usable window can leave them out.
struct ScreenCase {
  std::string name;
  std::vector<std::string> rows;
  std::string lane;
  ScreenState state;
  std::string summary;
  bool inhibited = false;
  int64_t code = 0;
  bool blocked = false;
};

TEST(ClassifyScreenTest, StatesAndTheirPrecedence) {
  const std::string lookupTitle = "RK417P      Meter reading lookup";
  const std::string editTitle = "RK417P      Meter reading edit";
  // Both the F7 and the F9 prompt are expected to give this one state and summary.
  const std::string f7 =
      "RK417P F7/F9 meter prompt active (F7=Meter readings / F9=All the meters). Read-only check "
      "complete.";
  const std::string unrecognized =
      "RK417P title matched, but screen layout is unrecognized or unverified (live entry blocked).";
  // The expected order is: inhibited input, blocked window, row count, title and lane,
  // confirmation text, and only then the layouts and other status messages. The row with 3 lines,
  // a blocked window and lane "nope" still reports OIA code 4, because inhibition is looked at
  // first. The bottom block takes in row 21 but neither row 20 nor row 25, and the status line is
  // row 24 even on a 27-row screen. "Invalid Type" counts as a lookup error only as the entire
  // message, in any case, and without edit fields.
  const ScreenCase cases[] = {
      // Blocked states come first and win over a short capture.
      {"inhibited", ScreenBuilder().title(lookupTitle).lookup().rows(), "TEST",
       ScreenState::BlockedInputInhibited, "Blocked: terminal input inhibited (OIA code 5).", true,
       5},
      {"inhibited unreadable", ScreenBuilder().rows(), "TEST", ScreenState::BlockedInputInhibited,
       "Blocked: terminal input inhibited (OIA code -1).", true, -1},
      {"inhibited before blocked, short, bad lane", ScreenBuilder(3).rows(), "nope",
       ScreenState::BlockedInputInhibited, "Blocked: terminal input inhibited (OIA code 4).", true,
       4, true},
      {"blocked", ScreenBuilder().title(lookupTitle).lookup().rows(), "TEST",
       ScreenState::BlockedModalOrWindow,
       "Blocked: PCOMM window is disabled or obscured by a modal dialog.", false, 0, true},
      {"blocked before short", ScreenBuilder(23).rows(), "TEST", ScreenState::BlockedModalOrWindow,
       "Blocked: PCOMM window is disabled or obscured by a modal dialog.", false, 0, true},
      {"23 rows", ScreenBuilder(23).title(lookupTitle).rows(), "TEST", ScreenState::Unknown,
       "Incomplete screen capture (expected at least 24 rows)."},
      {"no rows",
       {},
       "TEST",
       ScreenState::Unknown,
       "Incomplete screen capture (expected at least 24 rows)."},
      // Only the row count is checked, not the width.
      {"narrow rows", std::vector<std::string>(24, ""), "TEST", ScreenState::Unknown,
       "unrecognized or ambiguous program title"},
      {"lane mismatch", ScreenBuilder().title(lookupTitle).lookup().rows(), "FINAL",
       ScreenState::Unknown, "screen RK417P differs from FINAL lane"},
      {"unknown lane", ScreenBuilder().title(lookupTitle).lookup().rows(), "PROD",
       ScreenState::Unknown, "unknown lane \"PROD\""},
      {"title twice", ScreenBuilder().title(lookupTitle).row(2, "RK417P").lookup().rows(), "TEST",
       ScreenState::Unknown, "unrecognized or ambiguous program title"},
      // a: confirmation text beats every other rule.
      {"confirmation on prompt",
       ScreenBuilder().title(editTitle).editFields().lookup(21).f7().status("Data updated").rows(),
       "TEST", ScreenState::Unknown,
       "RK417P shows unverified confirmation text (\"Data updated\"); no confirmation screenshot "
       "exists (blocked)."},
      {"confirmation press enter",
       ScreenBuilder()
           .title(lookupTitle)
           .lookup()
           .status("Record saved - Press Enter To Continue")
           .rows(),
       "TEST", ScreenState::Unknown,
       "RK417P shows unverified confirmation text (\"Record saved - Press Enter To Continue\"); no "
       "confirmation screenshot exists (blocked)."},
      // b wins over c when the lookup layout matches too.
      {"f7 prompt", ScreenBuilder().title(editTitle).editFields().lookup(21).f7().rows(), "TEST",
       ScreenState::F7MeterPrompt, f7},
      {"f9 prompt", ScreenBuilder().title(editTitle).editFields().f9(22).rows(), "TEST",
       ScreenState::F7MeterPrompt, f7},
      {"f7 legend above bottom block", ScreenBuilder().title(editTitle).editFields().f7(20).rows(),
       "TEST", ScreenState::Unknown, unrecognized},
      {"f7 prompt with status",
       ScreenBuilder().title(editTitle).editFields().f7().status("Record locked").rows(), "TEST",
       ScreenState::Unknown,
       "RK417P has unverified status-line message (\"Record locked\"); screen state blocked."},
      {"edit loaded", ScreenBuilder().title(editTitle).editFields().lookup(21).rows(), "TEST",
       ScreenState::EditLoaded,
       "RK417P edit screen loaded (account A-100234, meter M-4471). Read-only check complete."},
      {"lookup error mixed case",
       ScreenBuilder().title(lookupTitle).lookup().status("Invalid Type").rows(), "TEST",
       ScreenState::LookupError,
       "RK417P lookup error on status line: \"Invalid Type\". Read-only check complete."},
      {"invalid type with edit fields",
       ScreenBuilder().title(editTitle).editFields().lookup(21).status("INVALID TYPE").rows(),
       "TEST", ScreenState::Unknown,
       "RK417P has unverified status-line message (\"INVALID TYPE\"); screen state blocked."},
      {"invalid type plus more",
       ScreenBuilder().title(lookupTitle).lookup().status("Invalid type code").rows(), "TEST",
       ScreenState::Unknown,
       "RK417P has unverified status-line message (\"Invalid type code\"); screen state blocked."},
      {"lookup ready", ScreenBuilder().title(lookupTitle).lookup().rows(), "TEST",
       ScreenState::LookupReady, "RK417P lookup prompt ready. Read-only check complete."},
      {"lookup ready FINAL", ScreenBuilder().title("RK482P  Final readings").lookup().rows(),
       "FINAL", ScreenState::LookupReady, "RK482P lookup prompt ready. Read-only check complete."},
      // The three labels must share one row of the bottom block.
      {"labels split over rows",
       ScreenBuilder()
           .title(lookupTitle)
           .row(21, " Service type....  EL")
           .row(22, " Meter number....  M-1   Month..  03")
           .rows(),
       "TEST", ScreenState::Unknown, unrecognized},
      {"lookup above bottom block", ScreenBuilder().title(lookupTitle).lookup(5).rows(), "TEST",
       ScreenState::Unknown, unrecognized},
      {"title only", ScreenBuilder().title(lookupTitle).rows(), "TEST", ScreenState::Unknown,
       unrecognized},
      {"status line is row 24 of a tall screen",
       ScreenBuilder(27, 132).title(lookupTitle).lookup().row(27, " Data updated").rows(), "TEST",
       ScreenState::LookupReady, "RK417P lookup prompt ready. Read-only check complete."},
      {"tall screen status",
       ScreenBuilder(27, 132).title(lookupTitle).lookup().status("invalid TYPE").rows(), "TEST",
       ScreenState::LookupError,
       "RK417P lookup error on status line: \"invalid TYPE\". Read-only check complete."},
      {"tall screen lookup below row 24",
       ScreenBuilder(27, 132).title(lookupTitle).lookup(25).rows(), "TEST", ScreenState::Unknown,
       unrecognized},
      {"status quoted", ScreenBuilder().title(lookupTitle).status("Say \"hi\"\\now").rows(), "TEST",
       ScreenState::Unknown,
       "RK417P has unverified status-line message (\"Say \\\"hi\\\"\\\\now\"); screen state "
       "blocked."},
  };
  for (const auto& c : cases) {
    ScreenCheck got = ClassifyScreen(c.rows, c.inhibited, c.code, c.blocked, c.lane);
    // Comparing the names instead of the enum values makes a failure readable.
    EXPECT_EQ(StateName(got.Obs.State), StateName(c.state)) << c.name;
    EXPECT_EQ(got.Obs.Summary, c.summary) << c.name;
    // These four states are the ones backed by evidence. For them EvidenceVerified must be true
    // and Err must hold success; every other state in the table needs false and an error.
    bool verified = c.state == ScreenState::F7MeterPrompt || c.state == ScreenState::EditLoaded ||
                    c.state == ScreenState::LookupError || c.state == ScreenState::LookupReady;
    EXPECT_EQ(got.Obs.EvidenceVerified, verified) << c.name;
    if (verified) {
      EXPECT_TRUE(got.Err) << c.name << ": " << got.Err.error().message();
      // Success carries no error message, so the checks below do not apply.
      continue;
    }
    ASSERT_FALSE(got.Err) << c.name;
    // A short capture is the one case where the error text differs from the summary: the summary
    // speaks of at least 24 rows, the error of a 24x80 capture. Elsewhere in the table the two
    // must be identical.
    if (c.summary.starts_with("Incomplete")) {
      EXPECT_EQ(got.Err.error().message(), "incomplete 24x80 screen capture") << c.name;
    } else {
      EXPECT_EQ(got.Err.error().message(), c.summary) << c.name;
    }
  }
}

// Covers what is read from the screen besides its state, first on a verified edit screen and then
// on one that ends in an error.
TEST(ClassifyScreenTest, FieldsAndEvidence) {
  auto rows = ScreenBuilder()
                  .title("RK482P  Meter reading edit")
                  .editFields()
                  .row(5, " Month....  07")  // outside the bottom block: not the month
                  .lookup(21)
                  .status("  ")
                  .rows();
  ScreenCheck got = ClassifyScreen(rows, false, 0, false, "FINAL");
  ASSERT_TRUE(got.Err) << got.Err.error().message();
  const Observation& o = got.Obs;
  EXPECT_EQ(o.Program, "RK482P");
  EXPECT_EQ(StateName(o.State), "EDIT_LOADED");
  // For RK482P the evidence is a statement, not screenshots of its own, and the observation has to
  // say so even though the state is verified.
  EXPECT_EQ(o.EvidenceSource,
            "owner statement (RK482P matches RK417P layout; no separate RK482P screenshot)");
  // A status line of blanks counts as empty; otherwise it would be an unverified message and block
  // the screen.
  EXPECT_EQ(o.StatusMessage, "");
  EXPECT_EQ(o.ServiceType, "EL");
  EXPECT_EQ(o.MeterNumber, "M-4471");
  EXPECT_EQ(o.AccountNumber, "A-100234");
  EXPECT_EQ(o.NewReading, "20461.5");
  EXPECT_EQ(o.Reason, "RD");
  // Row 5 offers 07 and the lookup line in row 21 offers 03, so this fails if the month is
  // searched for on the whole screen.
  EXPECT_EQ(o.LookupMonth, "03");

  // Unverified outcomes keep what was read; the month comes from the bottom block only.
  rows = ScreenBuilder().title("RK417P").row(5, " Month....  07").status(" Busy ").rows();
  got = ClassifyScreen(rows, false, 0, false, "TEST");
  // The title is recognized, but a status message that is not known blocks the screen. The
  // program, evidence source and message must still be filled in.
  ASSERT_FALSE(got.Err);
  EXPECT_EQ(got.Obs.Program, "RK417P");
  EXPECT_EQ(got.Obs.EvidenceSource, "saved RK417P screenshots");
  // The blanks around the message are trimmed.
  EXPECT_EQ(got.Obs.StatusMessage, "Busy");
  // The only month on this screen is in row 5, so none may be reported.
  EXPECT_EQ(got.Obs.LookupMonth, "");
}

// Compares the encoded text as a whole, which pins the order of the keys as well as their values.
// Optional texts disappear when empty, but program, state, evidenceVerified and summary are
// written regardless.
TEST(ObservationTest, JSONKeysInOrderWithEmptyTextsLeftOut) {
  // With no rows at all, the inhibited input still decides the result. The title is never judged,
  // so program stays an empty string and there is no evidenceSource.
  ScreenCheck blocked = ClassifyScreen({}, true, 3, false, "TEST");
  EXPECT_EQ(json::Encode(ToJSON(blocked.Obs)),
            R"({"program":"","state":"BLOCKED_INPUT_INHIBITED","evidenceVerified":false,)"
            R"("summary":"Blocked: terminal input inhibited (OIA code 3)."})");

  ScreenCheck edit =
      ClassifyScreen(ScreenBuilder().title("RK417P <edit>").editFields().lookup(21).rows(), false,
                     0, false, "TEST");
  // The status line is empty on this screen, so no key for it appears between evidenceSource and
  // serviceType.
  EXPECT_EQ(json::Encode(ToJSON(edit.Obs)),
            R"({"program":"RK417P","state":"EDIT_LOADED","evidenceVerified":true,)"
            R"("evidenceSource":"saved RK417P screenshots","serviceType":"EL",)"
            R"("meterNumber":"M-4471","accountNumber":"A-100234","newReading":"20461.5",)"
            R"("reason":"RD","lookupMonth":"03","summary":"RK417P edit screen loaded )"
            R"((account A-100234, meter M-4471). Read-only check complete."})");
}

}  // namespace
}  // namespace tolvo::terminal
