// tolvoctl mail fetch against the scripted mailbox: the file appears whole or
// not at all, whatever an earlier fetch left behind.
#if !defined(_WIN32)
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "testing/scratch_dir.h"
#include "tolvoctl_run.h"
#include "zimbra_server.h"

namespace tolvo {
namespace {

using testing::ScratchDir;
using testing::slurpFile;

constexpr const char* kUser = "clerk@example.com";
constexpr const char* kPassword = "secret pw";

// runWithPassword runs tolvoctl with the password on standard input, as a
// script would pipe it in.
testing::Run runWithPassword(const ScratchDir& dir, std::vector<std::string> args) {
  testing::Streams streams;
  streams.Input = std::string(kPassword) + "\n";
  return testing::runTolvoctl(dir.path(), std::move(args), streams);
}

std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    names.insert(e.path().filename().string());
  }
  return names;
}

TEST(TolvoctlMail, FetchWritesWholeFilesAndLeavesNoTemporary) {
  ScratchDir dir;
  testsupport::ZimbraServer srv(kUser, kPassword);
  srv.AddMessage("Inbox", testsupport::MessageSpec{
                              .ID = "257",
                              .Subject = "March",
                              .Date = "1762351380000",
                              .From = {{"f", "desk@example.com"}},
                              .Parts = {testsupport::MimeSpec{
                                  .Part = "2", .ContentType = "", .Filename = "March.xlsx"}}});
  const std::string workbook = "PK\x03\x04 the workbook";
  srv.SetAttachment("257", "2", workbook);
  const std::filesystem::path folder = dir / "in";
  std::filesystem::create_directory(folder);
  auto fetch = [&](const std::filesystem::path& out) {
    return runWithPassword(
        dir, {"mail", "fetch", "--server", srv.BaseURL(), "--user", kUser, "--id", "257", "--part",
              "2", "--name", "March.xlsx", "--out", out.string(), "--ca-file", srv.CAFile()});
  };

  // A leftover of an interrupted fetch under the old fixed name is no
  // obstacle, and is left alone.
  std::ofstream(folder / "March.xlsx.partial") << "stale";
  testing::Run first = fetch(folder / "March.xlsx");
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(slurpFile(folder / "March.xlsx"), workbook);
  EXPECT_EQ(namesIn(folder), (std::set<std::string>{"March.xlsx", "March.xlsx.partial"}));
  // Again over the same name: replaced whole.
  testing::Run again = fetch(folder / "March.xlsx");
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(namesIn(folder), (std::set<std::string>{"March.xlsx", "March.xlsx.partial"}));

  // The move fails (a folder holds the name): the written temporary is
  // removed, nothing else appears.
  std::filesystem::create_directory(folder / "Taken.xlsx");
  testing::Run blocked = fetch(folder / "Taken.xlsx");
  EXPECT_EQ(blocked.exitCode, 1);
  EXPECT_EQ(blocked.out, "");
  EXPECT_NE(blocked.err, "");
  EXPECT_EQ(namesIn(folder),
            (std::set<std::string>{"March.xlsx", "March.xlsx.partial", "Taken.xlsx"}));
  EXPECT_TRUE(std::filesystem::is_empty(folder / "Taken.xlsx"));

  // A refused download writes nothing at all.
  srv.SetAttachment("257", "2", "<html>login</html>");
  testing::Run refused = fetch(folder / "Other.xlsx");
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "downloaded attachment is not an XLSX file\n");
  EXPECT_EQ(namesIn(folder),
            (std::set<std::string>{"March.xlsx", "March.xlsx.partial", "Taken.xlsx"}));
}

}  // namespace
}  // namespace tolvo
#endif
