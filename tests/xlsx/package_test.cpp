// Hostile packages: entry names, flags, declared sizes and counts, built by
// hand where no zip writer would produce the flaw.
#include "xlsx/package.h"

#include <gtest/gtest.h>
#include <zip.h>

#include "book.h"

namespace tolvo::xlsx {
namespace {

using testing::BuildZip;
using testing::Deflate;
using testing::MinimalBook;
using testing::ReadError;
using testing::ZipEntry;

// withEntry is the minimal valid workbook plus one extra entry.
std::string withEntry(ZipEntry e) {
  auto book = MinimalBook("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  // The extra entry goes in last, so when its name collides with one the book already has, it is
  // the second of the pair. The xl/Workbook.xml case in EntryNames relies on that order for the
  // name in its message.
  book.entries.push_back(std::move(e));
  return book.zip();
}

TEST(Read, InputSize) {
  EXPECT_EQ(ReadError(""), "xlsx: empty input");
  // 12582913 is 12 * 1048576 + 1, one byte past the limit. The bytes are no zip at all, so this
  // message also shows that the size is judged before the archive is opened.
  EXPECT_EQ(ReadError(std::string(12582913, 'x')),
            "xlsx: input of 12582913 bytes exceeds limit of 12582912");
  // Only the first 33 characters are compared: the reader's own prefix and the start of the cause.
  // The rest is the zip library's wording.
  EXPECT_EQ(ReadError("PK\x03\x04 not really").substr(0, 33), "xlsx: not a valid zip archive: No");

  // Exactly 12 MiB is read: a valid workbook padded with a stored entry.
  auto book = MinimalBook("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
  const size_t base = book.zip().size();
  ZipEntry pad{"xl/media/pad.bin", ""};
  // Stored, the padding takes exactly its own length in the archive; deflated, a run of one letter
  // would shrink to almost nothing.
  pad.deflate = false;
  // The 22 bytes are the end record, which the book already has. What remains is the local and
  // central header, both carrying the name, so the pad must keep this name when it is filled.
  const size_t overhead = BuildZip({pad}).size() - 22;  // headers of one empty entry, no end record
  pad.data.assign(12582912 - base - overhead, 'p');
  book.entries.push_back(pad);
  const std::string bytes = book.zip();
  // Guards the arithmetic above: base + overhead + padding must land on the limit exactly, or the
  // next check would not be testing the boundary.
  ASSERT_EQ(bytes.size(), 12582912u);
  EXPECT_EQ(ReadError(bytes), "ok");
}

// The outer message is a fixed prefix followed by the cause's message, and the cause stays
// reachable as an error of its own. The null check is an ASSERT because the next line dereferences
// it.
TEST(Read, NotAZipKeepsTheCause) {
  auto r = Read("plain text, no archive");
  ASSERT_FALSE(r.has_value());
  ASSERT_NE(r.error().cause(), nullptr);
  EXPECT_EQ(r.error().message(), "xlsx: not a valid zip archive: " + r.error().cause()->message());
}

TEST(Read, EntryNames) {
  // The entry's name and the exact text ReadError must give, "ok" for a package that reads. Names
  // are quoted with escapes in messages, so one backslash in a name shows as two.
  struct Case {
    std::string name;
    std::string want;
  } cases[] = {
      {"/xl/a.xml", "xlsx: unsafe zip path \"/xl/a.xml\""},
      {"xl//a.xml", "xlsx: unsafe zip path \"xl//a.xml\""},
      {"xl/./a.xml", "xlsx: unsafe zip path \"xl/./a.xml\""},
      {"xl/../a.xml", "xlsx: unsafe zip path \"xl/../a.xml\""},
      {"../evil.xml", "xlsx: unsafe zip path \"../evil.xml\""},
      {"xl\\a.xml", "xlsx: unsafe zip path \"xl\\\\a.xml\""},
      {"C:a.xml", "xlsx: unsafe zip path \"C:a.xml\""},
      {"", "xlsx: unsafe zip path \"\""},
      {"xl/Workbook.xml", "xlsx: duplicate zip entry \"xl/Workbook.xml\""},  // names the second
      {"xl/vbaProject.bin", "xlsx: macros are not allowed (\"xl/vbaProject.bin\")"},
      {"XL/VBAPROJECT.BIN", "xlsx: macros are not allowed (\"XL/VBAPROJECT.BIN\")"},
      {"xl/macros/vbadata.bin", "xlsx: macros are not allowed (\"xl/macros/vbadata.bin\")"},
      {"customUI/vbaProjectSignature.xml",
       "xlsx: macros are not allowed (\"customUI/vbaProjectSignature.xml\")"},
      {"xl/externalLinks/externalLink1.xml",
       "xlsx: external references are not allowed (\"xl/externalLinks/externalLink1.xml\")"},
      {"xl/printerSettings/printerSettings1.bin", "ok"},
      {"xl/", "ok"},  // a directory: accepted, not stored
      {"docProps/app.xml", "ok"},
  };
  // The data is the single letter x throughout, so docProps/app.xml reading as "ok" also shows
  // that this part is not parsed as XML.
  for (const Case& c : cases) EXPECT_EQ(ReadError(withEntry({c.name, "x"})), c.want) << c.name;
}

TEST(Read, NameWithNulByte) {
  // The explicit length of 9 is needed: built from the literal alone, the string would end at the
  // NUL and the name would be the harmless "xl/a".
  const std::string name("xl/a\0.xml", 9);
  std::string got = ReadError(withEntry({name, "x"}));
  EXPECT_EQ(got, "xlsx: unsafe zip path \"xl/a\\x00.xml\"");
}

TEST(Read, EncryptedEntry) {
  ZipEntry e{"xl/media/a.bin", "secret"};
  // Bit 0 of a zip entry's flags marks it as encrypted. The data itself stays plain, so the
  // refusal rests on the flag.
  e.flags = 1;
  EXPECT_EQ(ReadError(withEntry(e)), "xlsx: encrypted zip entry \"xl/media/a.bin\"");
}

TEST(Read, DeclaredSizesAreCheckedBeforeInflating) {
  // Every entry here carries garbage as its data: had it been inflated, the
  // error would be a corrupt entry instead.
  auto garbage = [](const char* name, uint64_t declared, size_t compressed) {
    ZipEntry e{name, ""};
    e.declaredSize = declared;
    e.compressed = std::string(compressed, '\xAB');
    return e;
  };
  // 33554433 is 32 MiB plus one byte.
  EXPECT_EQ(ReadError(withEntry(garbage("xl/big.xml", 33554433, 200000))),
            "xlsx: part \"xl/big.xml\" declares 33554433 bytes, exceeds limit");
  // 2 MiB from 9 KiB is about 228 to 1. The declared size is well below the per-part limit, so
  // only the ratio can be at fault.
  EXPECT_EQ(ReadError(withEntry(garbage("xl/ratio.xml", 2 * 1048576, 9 * 1024))),
            "xlsx: suspicious compression ratio in \"xl/ratio.xml\" (possible zip bomb)");

  // The declared sum counts directories, which are never read.
  auto book = MinimalBook();
  // Three times 30 MiB is 90 MiB, past the total of 64, while each one alone stays under the 32
  // MiB allowed for a part. Two would give only 60.
  for (const char* dir : {"a/", "b/", "c/"}) {
    ZipEntry d{dir, ""};
    d.declaredSize = 30 * 1048576;
    book.entries.insert(book.entries.begin(), d);
  }
  EXPECT_EQ(ReadError(book.zip()),
            "xlsx: total uncompressed size exceeds 64 MiB (possible zip bomb)");
}

// Zeros deflate at close to 1000 to 1 in both cases, so the single extra byte decides: 1048576
// bytes are exempt from the ratio rule and 1048577 are not.
TEST(Read, RatioRuleStartsAboveOneMiB) {
  EXPECT_EQ(ReadError(withEntry({"xl/media/zeros.bin", std::string(1048576, '\0')})), "ok");
  EXPECT_EQ(ReadError(withEntry({"xl/media/zeros.bin", std::string(1048577, '\0')})),
            "xlsx: suspicious compression ratio in \"xl/media/zeros.bin\" (possible zip bomb)");
}

TEST(Read, EntryDataMustMatchItsHeader) {
  ZipEntry badCrc{"xl/media/a.bin", "hello world"};
  // The data inflates to the right length here; only the checksum disagrees.
  badCrc.crc = 1234;
  EXPECT_EQ(ReadError(withEntry(badCrc)).substr(0, 38), "xlsx: corrupt entry \"xl/media/a.bin\": ");

  ZipEntry longer{"xl/media/a.bin", "hello world"};  // inflates to more than declared
  // The data is 11 bytes long, so inflating runs past the declared 5.
  longer.declaredSize = 5;
  EXPECT_EQ(ReadError(withEntry(longer)).substr(0, 38), "xlsx: corrupt entry \"xl/media/a.bin\": ");

  ZipEntry shorter{"xl/media/a.bin", "hello world"};
  shorter.declaredSize = 50;
  std::string got = ReadError(withEntry(shorter));
  // Data that ends early, 11 bytes of 50, may be reported by the zip library while reading or by
  // the reader's own length comparison afterwards, so both messages are accepted.
  EXPECT_TRUE(got == "xlsx: entry \"xl/media/a.bin\" size does not match its header" ||
              got.starts_with("xlsx: corrupt entry \"xl/media/a.bin\": "))
      << got;

  ZipEntry method{"xl/media/a.bin", "hello world"};
  // The zip library has no decompressor for this method, so the failure comes on opening the
  // entry, before any data is read, and has its own message.
  method.method = 77;
  EXPECT_EQ(ReadError(withEntry(method)).substr(0, 36), "xlsx: cannot open \"xl/media/a.bin\": ");
}

TEST(Read, EntryCount) {
  auto book = [](int dirs) {
    auto b = MinimalBook("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    for (int i = 0; i < dirs; ++i) b.entries.push_back({"d" + std::to_string(i) + "/", ""});
    return b;
  };
  // The limit covers all entries, so the book's own parts are subtracted to make the archives hold
  // exactly 4096 and 4097. The directory names are numbered to keep them from failing as
  // duplicates.
  const int parts = static_cast<int>(book(0).entries.size());
  EXPECT_EQ(ReadError(book(4096 - parts).zip()), "ok");
  EXPECT_EQ(ReadError(book(4097 - parts).zip()), "xlsx: 4097 zip entries exceeds limit");
  std::vector<ZipEntry> dirs;
  for (int i = 0; i < 4097; ++i) dirs.push_back({"d" + std::to_string(i) + "/", ""});
  // This archive has no workbook parts whatever, yet the count is what gets reported, so it is
  // checked before the required parts are looked for.
  EXPECT_EQ(ReadError(BuildZip(dirs)), "xlsx: 4097 zip entries exceeds limit");
}

TEST(Read, StoredDeflatedAndZip64Entries) {
  auto book = MinimalBook("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>", {"Stored"});
  // One archive mixes both storage methods: the shared strings are stored and everything else is
  // deflated. The cell below shows "Stored" only if both kinds were read correctly.
  for (auto& e : book.entries) e.deflate = e.name != "xl/sharedStrings.xml";
  for (bool zip64 : {false, true}) {
    auto sheets = Read(book.zip(zip64));
    ASSERT_TRUE(sheets.has_value()) << sheets.error().message();
    ASSERT_EQ(sheets->size(), 1u);
    EXPECT_EQ(sheets->at(0).Rows.at(0).Cells, std::vector<std::string>{"Stored"});
  }
}

TEST(LoadPackage, KeepsNamesAsStoredAndSkipsDirectories) {
  std::string bytes = BuildZip({{"xl/", ""}, {"Xl/Mixed.XML", "abc"}, {"b.bin", ""}});
  zip_error_t err;
  zip_error_init(&err);
  // The 0 tells libzip not to free the buffer. It reads from bytes directly, so that string must
  // stay alive and unchanged until the archive is discarded.
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  auto pkg = loadPackage(z, bytes);
  zip_discard(z);
  ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
  // The directory is gone, the mixed-case name is unchanged, and the empty file is kept with empty
  // data.
  std::map<std::string, std::string> want = {{"Xl/Mixed.XML", "abc"}, {"b.bin", ""}};
  EXPECT_EQ(pkg->parts, want);
}

}  // namespace
}  // namespace tolvo::xlsx
