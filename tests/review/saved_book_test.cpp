/*
 * Checks how a reviewed workbook is kept on disk: its exact JSON form, the protected record around
 * it, and the rules for finding it again. A book opened from bytes_ is saved under its lane folder
 * in a file named after its ID, and Load accepts it only if content, name and folder agree. Add
 * builds on this by returning the book already saved for the same bytes and lane, or else saving
 * the new one. The fixture gives the tests a scratch home, so saved files and keys do not carry
 * over between them.
 */
#include "review/saved_book.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/encoding.h"
#include "base/utf8.h"
#include "ledger/private_file.h"
#include "safeio/safeio.h"
#include "testing/scratch_dir.h"
#include "workbook_fixture.h"

namespace tolvo::review {
namespace {

namespace fs = std::filesystem;
using fixture::DataRow;
using fixture::MakeWorkbook;
using fixture::StandardHeader;

// Each test gets its own home: protected records are bound to a per-user key
// kept under XDG_CONFIG_HOME.
class SavedBook : public ::testing::Test {
 protected:
  // The workbooks folder itself is not created here, so the first save in a test has to make it
  // along with the lane folder. The check on root_ comes first because an empty path would put
  // these directories under the working directory.
  void SetUp() override {
    ASSERT_FALSE(root_.empty());
    for (const char* dir : {"home", "config", "data"}) fs::create_directories(root_ / dir);
    folder_ = root_ / "data" / "workbooks";
  }

  // Uses ADD_FAILURE because the ASSERT macros need a function returning void. After a failure the
  // test goes on with a blank Book. Books from this helper share bytes_, so they differ only in
  // lane and name.
  Book open(std::string lane = "TEST", std::string name = "june.xlsx") {
    auto book = Open(bytes_, name, lane, Link{"Inbox", "meters@example.org", "3 Nov", "June"});
    if (!book) ADD_FAILURE() << book.error().message();
    return book ? *book : Book{};
  }

  // Must stay declared before home_ and root_: members are initialised in declaration order, and
  // both read scratch_.path(). Destruction runs in reverse, so the environment overrides end
  // before the directory object does.
  tolvo::testing::ScratchDir scratch_;
  tolvo::testing::UserHome home_{scratch_.path()};
  tolvo::testing::EnvVar user_{"USER", "clerk"};
  fs::path root_ = scratch_.path();
  fs::path folder_;
  std::string bytes_ =
      MakeWorkbook({{"S", {StandardHeader(), DataRow("00000001", ""), DataRow("00000002", "5")}}});
};

// Pins the stored text exactly, including key order and null for an empty change list, because
// files already saved depend on it. A change to the encoder that alters these bytes fails here
// even if the round trip still works.
TEST_F(SavedBook, FormatAndRoundTrip) {
  Book book = open();
  std::string plain = EncodeBook(book);
  std::string want = "{\"ID\":\"" + book.ID +
                     "\",\"Name\":\"june.xlsx\",\"Mode\":\"TEST\",\"Origin\":{\"Folder\":"
                     "\"Inbox\",\"Sender\":\"meters@example.org\",\"Date\":\"3 Nov\",\"Subject\":"
                     "\"June\"},\"Original\":\"" +
                     Base64Encode(bytes_) + "\",\"Version\":1,\"Changes\":null}";
  EXPECT_EQ(plain, want);

  ASSERT_TRUE(book.Save(folder_));
  fs::path path = book.Path(folder_);
  EXPECT_EQ(path, folder_ / "TEST" / (book.ID + ".t5"));
  auto loaded = Load(path);
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, book);
  EXPECT_EQ(loaded->Version, 1);

  // With changes, including text that needs escaping.
  auto view = book.Build();
  ASSERT_TRUE(view);
  // The changed book comes back in r->Book. Its ID stays the same, so saving it replaces the file
  // at path, and the next Load must return the change as well.
  auto r = book.Apply(1, "edit", "268", "2\"1", view->Lines[0], "line one\nline <two> & \u00e9",
                      "clerk");
  ASSERT_TRUE(r) << r.error().message();
  ASSERT_TRUE(r->Book.Save(folder_));
  auto back = Load(path);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, r->Book);
  std::string encoded = EncodeBook(r->Book);
  EXPECT_NE(encoded.find("\"Note\":\"line one\\nline \\u003ctwo\\u003e \\u0026 \u00e9\"}]}"),
            std::string::npos)
      << encoded;
  auto rebuilt = back->Build();
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(rebuilt->Lines[0].Row.Reading, "268");
  EXPECT_EQ(rebuilt->Preview.Revision, 2);

  // What is on disk is a protected record, not the plain JSON.
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(raw.substr(0, 9), "TOLVO5DP1");
  EXPECT_EQ(raw.find("june.xlsx"), std::string::npos);
}

// Reading is looser than writing: keys match in lower case, an unknown key is skipped, a missing
// Origin is accepted, and an empty array means the same as null for Changes.
TEST_F(SavedBook, DecodeAcceptsLenientForms) {
  Book book = open();
  std::string text = "{\"id\":\"" + book.ID +
                     "\",\"name\":\"a.xlsx\",\"mode\":\"TEST\",\"Extra\":1," + "\"original\":\"" +
                     Base64Encode(bytes_) + "\",\"version\":1,\"changes\":[]}";
  auto got = DecodeBook(text);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(got->Name, "a.xlsx");
  EXPECT_TRUE(got->Changes.empty());
}

TEST_F(SavedBook, LoadRefusesInconsistentFiles) {
  Book book = open();
  std::string good = EncodeBook(book);
  std::string b64 = Base64Encode(bytes_);
  auto replaceAll = [](std::string s, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text. One case replaces b64 with b64 + "!", which
    // contains the text searched for, so resuming at the same position would never end.
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
      s.replace(at, from.size(), to);
    }
    return s;
  };
  // A valid workbook with different content, so that case can fail only because the stored ID no
  // longer belongs to the Original bytes.
  std::string other = MakeWorkbook({{"S", {StandardHeader(), DataRow("00000003", "5")}}});
  // Each case spoils one thing in an otherwise good encoding. Version must be one more than the
  // number of changes, so 2 with no changes is refused.
  const struct {
    const char* name;
    std::string plain;
  } cases[] = {
      {"not json", "{\"ID\":"},
      {"not an object", "[1]"},
      {"original is another workbook", replaceAll(good, b64, Base64Encode(other))},
      {"original not base64", replaceAll(good, b64, b64 + "!")},
      {"version too high", replaceAll(good, "\"Version\":1", "\"Version\":2")},
      {"version a string", replaceAll(good, "\"Version\":1", "\"Version\":\"1\"")},
      {"version a fraction", replaceAll(good, "\"Version\":1", "\"Version\":1.5")},
      {"upper-case id", replaceAll(good, book.ID, ToUpperASCII(book.ID))},
      {"name a number", replaceAll(good, "\"june.xlsx\"", "7")},
      {"changes an object", replaceAll(good, "\"Changes\":null", "\"Changes\":{}")},
      {"change not an object", replaceAll(good, "\"Changes\":null", "\"Changes\":[1]")},
      {"changes without version",
       replaceAll(good, "\"Changes\":null", "\"Changes\":[{\"Action\":\"exclude\"}]")},
  };
  fs::path path = book.Path(folder_);
  for (const auto& c : cases) {
    // Writes the text through the record layer directly, bypassing Save. The record therefore
    // opens normally and the refusal has to come from decoding the book.
    ASSERT_TRUE(ledger::SavePrivate(path, c.plain)) << c.name;
    auto got = Load(path);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().message(), "invalid saved workbook") << c.name;
  }

  // Moved to the other lane's folder, or renamed: refused.
  ASSERT_TRUE(book.Save(folder_));
  // The copies are byte for byte the good file, so only their place can be at fault: the folder
  // must match the book's lane, and the file name must be exactly the ID plus .t5.
  fs::create_directories(folder_ / "FINAL");
  fs::copy_file(path, folder_ / "FINAL" / path.filename());
  fs::copy_file(path, folder_ / "TEST" / "renamed.t5");
  fs::copy_file(path, folder_ / "TEST" / (book.ID + ".t5.bak"));
  for (const fs::path& p : {folder_ / "FINAL" / path.filename(), folder_ / "TEST" / "renamed.t5",
                            folder_ / "TEST" / (book.ID + ".t5.bak")}) {
    auto got = Load(p);
    ASSERT_FALSE(got) << p;
    EXPECT_EQ(got.error().message(), "invalid saved workbook") << p;
  }
  // The original place still loads, also through a path with "." in it.
  EXPECT_TRUE(Load(folder_ / "TEST" / "." / path.filename()));

  // Tampered record bytes fail in the protected record layer, not as a
  // decoded book.
  std::string raw;
  {
    std::ifstream in(path, std::ios::binary);
    raw.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  raw[raw.size() / 2] ^= 0x01;
  {
    // The inner scope closes the stream, which writes out its buffer before Load opens the same
    // file.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << raw;
  }
  auto tampered = Load(path);
  ASSERT_FALSE(tampered);
  // Damage must not look like absence, or a caller could take a spoiled review for one that was
  // never saved.
  EXPECT_FALSE(IsNotExist(tampered.error()));

  // The leading 0 makes a name that was never written. The result is a not-found error rather than
  // the invalid workbook message given for the misnamed copies above.
  auto missing = Load(folder_ / "TEST" / ("0" + path.filename().string()));
  ASSERT_FALSE(missing);
  EXPECT_TRUE(IsNotExist(missing.error())) << missing.error().message();
}

TEST_F(SavedBook, AddFindsTheSameBytesInTheSameLaneOnly) {
  Book first = open("TEST", "june.xlsx");
  auto added = Add(folder_, first);  // lane folder does not exist yet
  ASSERT_TRUE(added) << added.error().message();
  EXPECT_FALSE(added->Found);
  EXPECT_EQ(added->Book, first);
  EXPECT_TRUE(fs::exists(first.Path(folder_)));

  auto view = first.Build();
  ASSERT_TRUE(view);
  auto changed = first.Apply(1, "exclude", "", "", view->Lines[1], "not ours", "clerk");
  ASSERT_TRUE(changed);
  // Puts version 2 at the same path, so the next Add has to hand back the stored review instead of
  // writing a fresh version 1 over it.
  ASSERT_TRUE(changed->Book.Save(folder_));

  // Name and origin differ but the bytes do not, and the match goes by bytes and lane. The stored
  // name, origin and changes win over those of the book passed in.
  Book renamed = open("TEST", "copy of june.xlsx");
  renamed.Origin = Link{};
  auto again = Add(folder_, renamed);
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_TRUE(again->Found);
  EXPECT_EQ(again->Book.Name, "june.xlsx");
  EXPECT_EQ(again->Book.Origin.Folder, "Inbox");
  EXPECT_EQ(again->Book.Version, 2);
  EXPECT_EQ(again->Book.Changes, changed->Book.Changes);

  // The other lane has its own folder, so the same bytes start there again at version 1 under the
  // new name, without the changes made in TEST.
  Book final = open("FINAL", "copy of june.xlsx");
  auto other = Add(folder_, final);
  ASSERT_TRUE(other) << other.error().message();
  EXPECT_FALSE(other->Found);
  EXPECT_EQ(other->Book.Version, 1);
  EXPECT_EQ(other->Book.Name, "copy of june.xlsx");

  // A saved file that cannot be read is an error, not a fresh start.
  ASSERT_TRUE(ledger::SavePrivate(first.Path(folder_), "{}"));
  auto broken = Add(folder_, renamed);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().message(), "invalid saved workbook");
}

}  // namespace
}  // namespace tolvo::review
