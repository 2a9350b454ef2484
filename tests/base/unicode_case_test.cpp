/*
 * Checks the case mappings and character classes on chosen characters of several scripts, then
 * checks the tables in the source tree against a fresh run of their generators. The last test
 * needs python3 and the system's Unicode data, and is skipped where that data is not installed.
 */
#include "base/unicode_case.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/scratch_dir.h"

namespace tolvo {
namespace {

TEST(UnicodeCase, SimpleMappingsOfEveryScript) {
  // Each character maps to at most one other, though the byte length may change: dotless i takes
  // two bytes and its upper case "I" takes one. Mappings need not go back either, as long s
  // becomes "S" but "S" would become a plain "s".
  struct Case {
    std::string in, upper, lower;
  } cases[] = {
      {"Account No", "ACCOUNT NO", "account no"},
      {"\xc4\xb1rk417p", "IRK417P", "\xc4\xb1rk417p"},  // dotless i
      {"\xc4\xb0", "\xc4\xb0", "i"},                    // dotted capital I
      {"\xc3\xa4rk", "\xc3\x84RK", "\xc3\xa4rk"},       // a umlaut
      {"stra\xc3\x9f"
       "e",
       "STRA\xc3\x9f"
       "E",
       "stra\xc3\x9f"
       "e"},                                                         // sharp s: no simple upper
      {"\xc5\xbfubtotal", "SUBTOTAL", "\xc5\xbfubtotal"},            // long s
      {"\xe2\x84\xaa", "\xe2\x84\xaa", "k"},                         // Kelvin sign
      {"\xc7\x85", "\xc7\x84", "\xc7\x86"},                          // title-case DZ with caron
      {"\xcf\x83\xcf\x82", "\xce\xa3\xce\xa3", "\xcf\x83\xcf\x82"},  // sigma, final sigma
      {"\xd0\xb8\xd1\x82\xd0\xbe\xd0\xb3", "\xd0\x98\xd0\xa2\xd0\x9e\xd0\x93",
       "\xd0\xb8\xd1\x82\xd0\xbe\xd0\xb3"},                          // Cyrillic
      {"\xf0\x90\x90\xa8", "\xf0\x90\x90\x80", "\xf0\x90\x90\xa8"},  // Deseret, 4 bytes
      {"\xff"
       "a\xc3",
       "\xff"
       "A\xc3",
       "\xff"
       "a\xc3"},  // invalid bytes kept
      {"\xef\xbf\xbd"
       "a",
       "\xef\xbf\xbd"
       "A",
       "\xef\xbf\xbd"
       "a"},  // a real U+FFFD
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToUpperUnicode(c.in), c.upper) << c.in;
    EXPECT_EQ(ToLowerUnicode(c.in), c.lower) << c.in;
  }
}

TEST(UnicodeCase, WordAndFormatCharacters) {
  struct Case {
    char32_t r;
    bool word, format;
  } cases[] = {
      {U'a', true, false},    {U'7', true, false},   {U'_', true, false},
      {U'-', false, false},   {U' ', false, false},  {0xE4, true, false},
      {0x131, true, false},   {0x663, true, false},  // Arabic-Indic three
      {0x301, true, false},                          // combining acute
      {0xB2, false, false},                          // superscript two is no digit
      {0xAD, false, true},                           // soft hyphen
      {0x61C, false, true},   {0x200B, false, true}, {0x200E, false, true},
      {0x200F, false, true},  {0x202A, false, true}, {0x202E, false, true},
      {0x2066, false, true},  {0x2069, false, true}, {0xFEFF, false, true},
      {0xE0001, false, true},  // language tag
      {0x2028, false, false},  // line separator is Zl
      {0x202F, false, false},  // narrow no-break space is Zs
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsWordRune(c.r), c.word) << std::hex << static_cast<uint32_t>(c.r);
    EXPECT_EQ(IsFormatRune(c.r), c.format) << std::hex << static_cast<uint32_t>(c.r);
  }
  // Neither a two-byte letter nor an invalid byte may be taken for a format character.
  EXPECT_FALSE(HasFormatRune("plain text \xc3\xa4 \xff"));
  // The literal is split because "01" right after \xae would be read as more digits of the hex
  // escape.
  EXPECT_TRUE(
      HasFormatRune("50\xe2\x80\xae"
                    "01"));
  EXPECT_TRUE(HasFormatRune("\xef\xbb\xbf"));
}

// The committed tables are exactly what the generator makes of the
// installed database, so nobody edits them by hand.
TEST(UnicodeCase, TablesRegenerateByteForByte) {
#ifdef _WIN32
  GTEST_SKIP() << "the generator runs on the Linux build";
#endif
  const std::filesystem::path db = "/usr/share/unicode/UnicodeData.txt";
  if (!std::filesystem::exists(db)) GTEST_SKIP() << "unicode-data is not installed";
  const std::filesystem::path root = TOLVO_SOURCE_DIR;
  tolvo::testing::ScratchDir dir;
  const std::filesystem::path out = dir / "table.cpp";
  // Both rounds write to the same output file. The ASSERT on the command ends the test when a
  // generator fails, so the table left by the first round is never compared in the second.
  for (const char* name : {"case", "print"}) {
    SCOPED_TRACE(name);
    const std::string table = std::string("src/base/unicode_") + name + "_table.cpp";
    // For "case" this runs scripts/gen-unicode-case-table under the source root, with the database
    // and the output file as its arguments. The single quotes keep paths with spaces in one piece.
    const std::string cmd = "python3 '" + (root / "scripts" / "gen-unicode-").string() + name +
                            "-table' '" + db.string() + "' '" + out.string() + "'";
    ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
    auto slurp = [](const std::filesystem::path& p) {
      // Binary mode stops line-end translation from hiding a difference in bytes.
      std::ifstream in(p, std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      return s.str();
    };
    const std::string made = slurp(out);
    // A file that cannot be opened reads as empty text, so without this check two unreadable files
    // would count as equal.
    EXPECT_FALSE(made.empty());
    // Comparing inside EXPECT_TRUE keeps a failure to one line, where EXPECT_EQ would print the
    // contents of the tables.
    EXPECT_TRUE(made == slurp(root / table)) << table << " differs from its generator's output";
  }
}

}  // namespace
}  // namespace tolvo
