/*
 * Checks that files are replaced whole or not at all: new content goes to a temporary beside the
 * target and is then moved over it. The tests make the write fail at different steps, then compare
 * the target's bytes and the folder's listing to see that old content survives and no temporary
 * stays behind. Plain bytes are stored as given, while JSON and private records are stored
 * protected and read back through safeio.
 */
#include "ledger/atomic.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "ledger/private_file.h"
#include "safeio/safeio.h"
#include "testing/scratch_dir.h"

namespace tolvo::ledger {
namespace {

using testing::ScratchDir;
using testing::UserHome;

// Returns the raw bytes on disk, without newline translation or unprotecting. A missing file also
// gives an empty string, so existence needs its own check.
std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Sorted, because directory iteration has no fixed order. Dot files are listed too, so a temporary
// left behind shows up in the comparison.
std::vector<std::string> names(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

#if !defined(_WIN32)  // Windows files have no permission bits
// Keeps only the nine permission bits, dropping the file type bits that st_mode also holds.
mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}
#endif

class AtomicWriteTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  // Declared after dir because it is initialised from dir's path, and members are built in order
  // of declaration.
  UserHome home{dir.path()};
};

TEST_F(AtomicWriteTest, CreatesFolderAndReplacesTarget) {
  auto target = dir / "simulation" / "TEST" / "simulation.id";
  ASSERT_TRUE(atomicWriteBytes(target, "first"));
  EXPECT_EQ(slurp(target), "first");
#if !defined(_WIN32)
  // Both missing levels were created by the write, and each must be open to the owner alone, not
  // just the innermost one.
  EXPECT_EQ(modeOf(dir / "simulation"), 0700u);
  EXPECT_EQ(modeOf(dir / "simulation" / "TEST"), 0700u);
  EXPECT_EQ(modeOf(target), 0600u);
#endif

  ASSERT_TRUE(atomicWriteBytes(target, "second, longer"));
  EXPECT_EQ(slurp(target), "second, longer");
  EXPECT_EQ(names(target.parent_path()), std::vector<std::string>{"simulation.id"});
}

TEST_F(AtomicWriteTest, FailureBetweenFlushAndMoveKeepsOldContent) {
  auto target = dir / "state.json";
  ASSERT_TRUE(atomicWriteBytes(target, "old"));
  std::filesystem::path seen;
  WriteHooks hooks;
  // The hook runs between flush and move. An error it returns must stop the move and reach the
  // caller unchanged.
  hooks.beforeReplace = [&](const std::filesystem::path& tmp) -> Status {
    seen = tmp;
    // The new content is complete and on disk beside the target by now.
    EXPECT_EQ(slurp(tmp), "new");
#if !defined(_WIN32)
    EXPECT_EQ(modeOf(tmp), 0600u);
#endif
    return Fail("injected failure");
  };
  auto st = atomicWriteBytes(target, "new", hooks);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message(), "injected failure");
  EXPECT_EQ(seen.parent_path(), dir.path());
  EXPECT_TRUE(seen.filename().string().starts_with(".tmp-state.json-")) << seen;
  // The prefix ".tmp-state.json-" is 16 characters long, so this is the part that tells one
  // temporary from another.
  const std::string digits = seen.filename().string().substr(16);
  EXPECT_FALSE(digits.empty());
  EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << digits;
  EXPECT_EQ(slurp(target), "old");
  EXPECT_EQ(names(dir.path()), std::vector<std::string>{"state.json"});
}

TEST_F(AtomicWriteTest, FailedMoveRemovesTemporary) {
  // A folder where the file should go: the move fails, nothing is left over.
  auto target = dir / "store" / "receipts.json";
  // The entry inside makes the target a folder that is not empty, which a file cannot be moved
  // over.
  std::filesystem::create_directories(target / "inside");
  auto st = atomicWriteBytes(target, "x");
  ASSERT_FALSE(st);
  // The prefix shows that the write got as far as the move and did not fail earlier.
  EXPECT_TRUE(st.error().message().starts_with("rename ")) << st.error().message();
  EXPECT_EQ(names(dir / "store"), std::vector<std::string>{"receipts.json"});
  EXPECT_TRUE(std::filesystem::is_directory(target));
}

TEST_F(AtomicWriteTest, FolderThatCannotBeCreatedFails) {
  // A regular file where the parent folder should be, so the folder cannot be made; the file
  // itself must stay as it was.
  std::ofstream(dir / "plain") << "x";
  auto st = atomicWriteBytes(dir / "plain" / "state.json", "x");
  ASSERT_FALSE(st);
  EXPECT_EQ(slurp(dir / "plain"), "x");
}

TEST_F(AtomicWriteTest, JSONIsIndentedAndProtected) {
  json::Value v = json::Value::Object();
  v.set("schemaVersion", 2);
  v.set("items", json::Value::Strings({"a", "<b>"}));
  auto target = dir / "ledger" / "state.json";
  ASSERT_TRUE(atomicWriteJSON(target, v));
  const std::string raw = slurp(target);
  EXPECT_TRUE(raw.starts_with("TOLVO5DP1"));
  // The key name must not be readable in the stored bytes, which shows that the content is
  // protected and not merely marked.
  EXPECT_EQ(raw.find("schemaVersion"), std::string::npos);
  auto plain = safeio::Read(target);
  ASSERT_TRUE(plain) << plain.error().message();
  // Keys keep the order they were set in, angle brackets are escaped, and the text ends with a
  // newline.
  EXPECT_EQ(
      *plain,
      "{\n  \"schemaVersion\": 2,\n  \"items\": [\n    \"a\",\n    \"\\u003cb\\u003e\"\n  ]\n}\n");
}

TEST_F(AtomicWriteTest, JSONThatCannotBeEncodedWritesNothing) {
  auto target = dir / "state.json";
  ASSERT_TRUE(atomicWriteJSON(target, json::Value::Object().set("a", 1)));
  const std::string before = slurp(target);
  json::Value v = json::Value::Object();
  v.set("ok", 1);
  json::Value inner = json::Value::Array();
  // The NaN sits inside an array after a valid member, so the failure comes partway through
  // encoding, and still the existing file must keep its exact bytes.
  inner.push(std::numeric_limits<double>::quiet_NaN());
  v.set("bad", inner);
  auto st = atomicWriteJSON(target, v);
  ASSERT_FALSE(st);
  // The message names the file without its folder, and the encoder's own error stays reachable as
  // the cause.
  EXPECT_EQ(st.error().message(), "marshal state.json: json: unsupported value: NaN");
  ASSERT_NE(st.error().cause(), nullptr);
  EXPECT_EQ(slurp(target), before);
}

TEST_F(AtomicWriteTest, SavePrivateRoundTripsThroughRead) {
  auto target = dir / "workbooks" / "TEST" / "book.t5";
  ASSERT_TRUE(SavePrivate(target, R"({"Version":1})"));
  auto back = safeio::Read(target);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, R"({"Version":1})");
  // Empty content is refused before anything is created, so no file appears.
  auto empty = SavePrivate(dir / "empty.t5", "");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message(), "invalid local record");
  EXPECT_FALSE(std::filesystem::exists(dir / "empty.t5"));
}

TEST(ReplaceDurably, MovesTemporaryOverTarget) {
  ScratchDir dir;
  std::ofstream(dir / ".tmp-x-1") << "new";
  std::ofstream(dir / "x") << "old";
  ASSERT_TRUE(replaceDurably(dir / ".tmp-x-1", dir / "x"));
  EXPECT_EQ(slurp(dir / "x"), "new");
  EXPECT_FALSE(std::filesystem::exists(dir / ".tmp-x-1"));
}

}  // namespace
}  // namespace tolvo::ledger
