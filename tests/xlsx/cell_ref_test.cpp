#include <gtest/gtest.h>

#include "xlsx/xlsx.h"

namespace tolvo::xlsx {
namespace {

TEST(ColumnLetters, RoundTripAndBounds) {
  struct Case {
    int col;
    const char* letters;
  } cases[] = {{0, "A"},    {25, "Z"},   {26, "AA"},  {51, "AZ"},   {52, "BA"},
               {511, "SR"}, {512, "SS"}, {701, "ZZ"}, {702, "AAA"}, {18277, "ZZZ"}};
  for (const Case& c : cases) {
    EXPECT_EQ(colName(c.col), c.letters);
    auto idx = colIndex(c.letters);
    ASSERT_TRUE(idx.has_value()) << c.letters;
    EXPECT_EQ(idx.value(), c.col);
  }
}

TEST(ColumnLetters, RefusesOtherText) {
  for (const char* bad : {"", "a", "AAAA", "A1", "Ä", "@", "[", " A"}) {
    auto idx = colIndex(bad);
    ASSERT_FALSE(idx.has_value()) << bad;
    EXPECT_EQ(idx.error().message(), std::string("bad column ") + "\"" + bad + "\"");
  }
}

TEST(SplitRef, Table) {
  struct Case {
    const char* ref;
    bool ok;
    int col;
    int64_t row;
  } cases[] = {
      {"A1", true, 0, 1},
      {"AB12", true, 27, 12},
      {"SR20000", true, 511, 20000},
      {"A99999999", true, 0, 99999999},  // rows have no upper bound here
      {"ZZZ1", true, 18277, 1},
      {"a1", false},
      {"A", false},
      {"1", false},
      {"A0", false},
      {"A01", false},
      {"A+1", false},
      {"A-1", false},
      {"AAAA1", false},
      {"A1B", false},
      {"A 1", false},
      {"", false},
      {"A99999999999999999999", false},
  };
  for (const Case& c : cases) {
    auto r = splitRef(c.ref);
    ASSERT_EQ(r.has_value(), c.ok) << c.ref;
    if (c.ok) {
      EXPECT_EQ(r->Column, c.col) << c.ref;
      EXPECT_EQ(r->Row, c.row) << c.ref;
    } else {
      EXPECT_EQ(r.error().message(), std::string("bad cell reference \"") + c.ref + "\"");
    }
  }
}

}  // namespace
}  // namespace tolvo::xlsx
