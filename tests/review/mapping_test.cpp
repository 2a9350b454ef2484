/*
 * Checks how heading text becomes a column mapping and how a typed mapping is read. normalize
 * reduces a heading to a field name, autoMap gives the same reading of a whole row as a column
 * letter or dash for each field plus a header verdict, and parseMapping turns text of that form
 * into column numbers. column and Letter convert single columns in the two directions. The tests
 * are tables of literal cases and share no state.
 */
#include "review/mapping.h"

#include <gtest/gtest.h>

namespace tolvo::review {
namespace {

// Separators and runs of space count as one space before synonyms are looked up, so "ACCOUNT_NO."
// and "Account  No" both give "account". A hash sign is not a separator: "Meter #" is a synonym,
// while "Meter#" stays as it is.
TEST(Normalize, SynonymsAndSpelling) {
  const struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"ACCOUNT_NO.", "account"},
      {"Account  No", "account"},
      {"account-no", "account"},
      {"Account No", "account"},
      {" Acct ", "account"},
      {"Account #", "account"},
      {"Meter #", "meter"},
      {"meter_number", "meter"},
      {"Corrected Reading", "new reading"},
      {"NR", "new reading"},
      {"New\tReading", "new reading"},
      {"Billing Month", "period"},
      {"Service.Code", "service"},
      {"Event Type", "event"},
      {"RSN", "reason"},
      {"Reason", "reason"},
      {"Reading", "reading"},
      {"Meter#", "meter#"},
      {"  Some   Other\u00a0Title ", "some other title"},
      // Letter case of every script: a capital dotted I lower-cases to "i".
      {"METER \u0130D", "meter"},
      {"\u00c4RGER \u0391\u0392", "\u00e4rger \u03b1\u03b2"},
      {"\u212a", "k"},  // the Kelvin sign lower-cases to k (no synonym)
  };
  for (const auto& c : cases) EXPECT_EQ(normalize(c.in), c.want) << c.in;
}

// Map lists the fields in kFields order, not the cells in row order. In the fifth row Acct is the
// fourth cell, so the first slot holds D, and the unmatched service and event slots hold a dash.
TEST(AutoMap, HeaderDetection) {
  const struct {
    std::vector<std::string> row;
    const char* map;
    bool header;
  } cases[] = {
      {{"Account", "Service", "Meter", "Period", "Event", "New Reading", "Reason"},
       "A B C D E F G",
       true},
      {{"Account", "Service", "Meter", "Period", "Event", "New Reading"}, "A B C D E F -", true},
      // A field matched twice counts towards the header but maps to nothing.
      {{"Account", "Account", "Meter", "Period"}, "- - C D - - -", true},
      {{"Account", "", "Meter"}, "A - C - - - -", false},
      {{"", "Meter No", "x", "Acct", "NR", "Billing Period"}, "D - B F - E -", true},
      {{}, "- - - - - - -", false},
  };
  for (const auto& c : cases) {
    AutoMapping got = autoMap(c.row);
    EXPECT_EQ(got.Map, c.map);
    EXPECT_EQ(got.Header, c.header) << c.map;
  }
}

// autoMap reads each cell as normalize does, whichever way it gets there:
// ASCII cells are matched without building the normalised text.
TEST(AutoMap, MatchesCellsAsNormalized) {
  const char* cells[] = {
      "ACCOUNT_NO.",
      "Account  No",
      " Acct ",
      "Account #",
      "Account#",
      "account #1",
      "Meter #",
      "meter_number",
      "Corrected Reading",
      "corrected readings",
      "corrected  reading",
      "New\tReading",
      "new\vreading\r\n",
      "Billing Month",
      "Service.Code",
      "Event Type",
      "RSN",
      "Reason",
      "Reason code",
      "Reading",
      "period 2",
      "2024-03",
      "",
      "   ",
      "-",
      "Account\u00a0No",
      "Event \u212aind",
      "METER \u0130D",
      "\u212a",
      "S\u00e9rvice",
      "perio\x1f d",
  };
  for (const char* cell : cells) {
    const std::string name = normalize(cell);
    const std::string map = autoMap({cell}).Map;
    for (int f = 0; f < kFieldCount; ++f) {
      // Slots are one character with a space between, so field f sits at index f * 2. A row of one
      // cell can only map to A, which makes the comparison with normalize exact for each field.
      EXPECT_EQ(map[static_cast<size_t>(f) * 2] == 'A', name == kFields[f])
          << "cell " << cell << " field " << kFields[f] << " map " << map;
    }
  }
}

TEST(ParseMapping, AcceptsAndRefuses) {
  EXPECT_EQ(*parseMapping("a,b,c,d,e,f,-"), (Mapping{1, 2, 3, 4, 5, 6, 0}));
  EXPECT_EQ(*parseMapping("A B C D E F G"), (Mapping{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(*parseMapping("  g, f  e d,c b aa "), (Mapping{7, 6, 5, 4, 3, 2, 27}));
  EXPECT_EQ(*parseMapping("SR A B C D E F"), (Mapping{512, 1, 2, 3, 4, 5, 6}));

  // A wrong number of entries gives the first message. With seven entries, the second covers a
  // dash in one of the first six fields, a repeated column, even in the optional reason, and an
  // entry that column() turns into 0, such as SS or 1.
  const std::string count = "enter seven letters in field order, using - for an absent reason";
  const std::string unique = "choose unique columns for all required fields";
  const struct {
    const char* in;
    const std::string& msg;
  } bad[] = {
      {"A B C D E F", count},       {"A B C D E F G H", count}, {"", count},
      {"A B C D E - G", unique},    {"- B C D E F G", unique},  {"A A C D E F G", unique},
      {"A B C D E F A", unique},    {"A B C D E F SS", unique}, {"A B C D E F 1", unique},
      {"A B C D E F ABCD", unique},
  };
  for (const auto& c : bad) {
    auto got = parseMapping(c.in);
    ASSERT_FALSE(got) << c.in;
    EXPECT_EQ(got.error().message(), c.msg) << c.in;
  }
}

// Letters count in base 26 without a zero digit: AZ is 1 * 26 + 26 = 52 and SR is 19 * 26 + 18 =
// 512. SS would be 513, which is past the limit and gives 0, the same result as for malformed
// text.
TEST(Columns, LettersAndNumbers) {
  const struct {
    const char* token;
    int n;
  } cases[] = {{"A", 1},  {"z", 26},  {"AA", 27},  {"AZ", 52}, {"BA", 53}, {"SR", 512},
               {"SS", 0}, {"ZZZ", 0}, {"ABCD", 0}, {"A1", 0},  {"", 0},    {"-", 0}};
  for (const auto& c : cases) EXPECT_EQ(column(c.token), c.n) << c.token;
  EXPECT_EQ(Letter(0), "");
  EXPECT_EQ(Letter(-3), "");
  // Letter does not apply the upper limit that column does: 703 = 676 + 26 + 1 still gives AAA,
  // though column refuses ZZZ.
  EXPECT_EQ(Letter(703), "AAA");
  for (int n = 1; n <= kMaxColumn; ++n) ASSERT_EQ(column(Letter(n)), n) << n;
}

}  // namespace
}  // namespace tolvo::review
