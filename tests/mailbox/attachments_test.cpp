/*
 * Checks which MIME parts count as workbooks and how they are collected from a message's part
 * tree. The trees are built in memory, so no server takes part. The name and content type rule is
 * tried on single parts first; the collector then applies it to a nested tree together with its
 * limits on size, part number and file name.
 */
#include "mailbox/attachments.h"

#include <gtest/gtest.h>

namespace tolvo::mailbox {
namespace {

mimePart part(std::string num, std::string ct, std::string name, int64_t size = 0,
              std::vector<mimePart> children = {}) {
  mimePart p;
  p.Part = std::move(num);
  p.ContentType = std::move(ct);
  p.Filename = std::move(name);
  p.Size = size;
  p.Children = std::move(children);
  return p;
}

TEST(IsXLSXTest, NameAndContentType) {
  struct Case {
    const char* name;
    const char* ct;
    bool want;
  };
  // The name must end in .xlsx, and the content type can still overrule it: in these cases it has
  // to be empty, generic or the spreadsheet type, in any letter case.
  const Case cases[] = {
      {"Readings.XLSX", "application/octet-stream", true},
      {"Readings.xlsx", "", true},
      {"r.xlsx", "APPLICATION/VND.OPENXMLFORMATS-OFFICEDOCUMENT.SPREADSHEETML.SHEET", true},
      {"Readings.xlsx", "application/pdf", false},
      {"Readings.xlsx", "application/vnd.ms-excel", false},
      {"Readings.xls", "", false},
      {"Readings.xlsx.pdf", "", false},
      {"xlsx", "", false},
      {".xlsx", "", true},
      {"dir.xlsx/file", "", false},
      {"a.b/c.xlsx", "", true},
      {"", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isXLSX(part("2", c.ct, c.name)), c.want) << c.name << " " << c.ct;
  }
}

TEST(CollectXLSXTest, WalksDepthFirstAndFilters) {
  // 12582912 is 12 * 1024 * 1024, so part 4 sits exactly on the limit and stays, while part 3 is
  // one byte over. A match does not end the descent: 2.3 is listed, then its child 2.3.1.
  std::vector<mimePart> parts = {
      part("1", "", "first.xlsx"),
      part("2", "message/rfc822", "", 0,
           {part("2.1", "text/plain", "note.txt"),
            part("2.3", "application/octet-stream", "forwarded.xlsx", 5,
                 {part("2.3.1", "", "inner.xlsx")})}),
      part("3", "", "too-big.xlsx", 12582913),
      part("4", "", "exact.xlsx", 12582912),
      part("5", "", "back\\slash.xlsx"),
      part("TEXT", "", "not-a-number.xlsx"),
      part("6.", "", "trailing-dot.xlsx"),
      part("7", "application/pdf", "pdf.xlsx"),
  };
  std::vector<addressEntry> from = {
      {"to@example.com", "t"}, {"first@example.com", "f"}, {"second@example.com", "f"}};
  auto got = collectXLSX("257", "May readings", "1762351380000", from, parts);
  std::vector<std::pair<std::string, std::string>> want = {
      {"1", "first.xlsx"}, {"2.3", "forwarded.xlsx"}, {"2.3.1", "inner.xlsx"}, {"4", "exact.xlsx"}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].Part, want[i].first);
    EXPECT_EQ(got[i].Name, want[i].second);
    EXPECT_EQ(got[i].ID, "257");
    EXPECT_EQ(got[i].Subject, "May readings");
    EXPECT_EQ(got[i].Date, "1762351380000");
    EXPECT_EQ(got[i].Sender, "first@example.com");
  }
  // The type is compared by case, so "F" is no sender; the workbook is still listed, with Sender
  // empty.
  auto noSender = collectXLSX("1", "", "", {{"to@example.com", "t"}, {"x@example.com", "F"}},
                              {part("1", "", "a.xlsx")});
  ASSERT_EQ(noSender.size(), 1u);
  EXPECT_EQ(noSender[0].Sender, "");
}

}  // namespace
}  // namespace tolvo::mailbox
