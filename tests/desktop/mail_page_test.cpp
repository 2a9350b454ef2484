// The mail page against the scripted Zimbra server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>

#include "fixture.h"
#include "samples/samples.h"
#include "zimbra_server.h"

namespace tolvo::desktop {
namespace {

using testing::DesktopTest;
using testsupport::AddressSpec;
using testsupport::MessageSpec;
using testsupport::MimeSpec;
using testsupport::ZimbraServer;

// Drives the desktop mail page through its controls and compares what it shows with what a local
// scripted Zimbra server was asked. A search fills the form, accepts the connection question and
// waits for the background job. An import then needs a selected attachment and the password typed
// again, because a search clears that field. The server's request counters show the opposite cases
// too, where a refused form or a declined question must send no login at all.
constexpr const char* kUser = "reader@city.example";
constexpr const char* kPassword = " pass word ";  // sent as typed, spaces and all
constexpr const char* kXLSX = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";

class MailPageTest : public DesktopTest {
 protected:
  void SetUp() override {
    // The list prints message dates as local time, so the zone is fixed before any page exists. In
    // UTC, 1762351380000 ms reads 05 Nov 2025 14:03; another zone would break the expected texts.
    setenv("TZ", "UTC", 1);
    tzset();
    server = std::make_unique<ZimbraServer>(kUser, kPassword);
    server->AddMessage("Meter Readings",
                       MessageSpec{"101",
                                   "October readings",
                                   "1762351380000",
                                   {AddressSpec{"f", "field.office@city.example"}},
                                   {MimeSpec{"1", "text/plain", "", "10", {}},
                                    MimeSpec{"2", kXLSX, "october.xlsx", "9000", {}}},
                                   std::nullopt});
    // The date here is deliberately not a number, to cover the path where the page shows the
    // server's text unchanged. The workbook is also the message's only part, while message 101 has
    // a text part that must stay out of the list.
    server->AddMessage("Meter Readings",
                       MessageSpec{"102",
                                   "Mixed",
                                   "yesterday",
                                   {AddressSpec{"f", "depot@city.example"}},
                                   {MimeSpec{"2", kXLSX, "sections.xlsx", "9000", {}}},
                                   std::nullopt});
    server->SetAttachment("101", "2", std::string(samples::Read("01-clean.xlsx").value()));
    server->SetAttachment("102", "2", std::string(samples::Read("05-sections.xlsx").value()));
    // Set before the base SetUp runs, so the desktop starts with the scripted server's certificate
    // file already in place.
    mailCAFile = server->CAFile();
    DesktopTest::SetUp();
    click(kNavMail);
  }
  void TearDown() override {
    // The desktop goes down first, while the server it may still talk to is alive. Only then is
    // the list of violations final enough to check.
    DesktopTest::TearDown();
    EXPECT_TRUE(server->Violations().empty());
    unsetenv("TZ");
    tzset();
  }
  // Types all four fields and does not click, so a test can change one field or choose its answer
  // first.
  void fill(const std::string& password, const std::string& folder = "Meter Readings") {
    type(kMailServerEdit, server->BaseURL());
    type(kMailAddressEdit, kUser);
    type(kMailPasswordEdit, password);
    type(kMailFolderEdit, folder);
  }
  void search() {
    fill(kPassword);
    // The answer must be queued before the click, because the click itself raises the question.
    answers = {true};
    click(kFindAttachmentsButton);
    waitIdle();
  }

  // Made anew for each test in SetUp, so request counts start from zero and overrides do not carry
  // over.
  std::unique_ptr<ZimbraServer> server;
};

TEST_F(MailPageTest, FormStartsEmptyWithInbox) {
  EXPECT_EQ(d->win.read(kMailFolderEdit), "Inbox");
  EXPECT_EQ(d->win.read(kImportAttachmentButton), "Import selected into TEST");
  click(kFindAttachmentsButton);
  EXPECT_EQ(warnings(),
            (std::vector<std::string>{"complete the server, email, password and folder fields"}));
  EXPECT_EQ(server->Count(ZimbraServer::Kind::Auth), 0);
}

TEST_F(MailPageTest, SearchListsAttachmentsAndForgetsThePassword) {
  search();
  // The question names the server and the account, so the clerk sees where the password will go;
  // the password itself is not in the text.
  EXPECT_EQ(questions(), (std::vector<std::string>{"Connect to " + server->BaseURL() + " as " +
                                                   kUser + " for this read-only mail request?"}));
  EXPECT_TRUE(warnings().empty());
  EXPECT_EQ(status(),
            "  Found 2 XLSX attachments. Enter your password again to retrieve the selected one.");
  EXPECT_EQ(lines(kAttachmentsList),
            (std::vector<std::string>{
                "october.xlsx  |  field.office@city.example  |  05 Nov 2025 14:03  |  October "
                "readings",
                "sections.xlsx  |  depot@city.example  |  yesterday  |  Mixed"}));
  // Only the password is dropped after the search; the server and folder stay for the import that
  // follows.
  EXPECT_EQ(d->win.read(kMailPasswordEdit), "");
  EXPECT_EQ(d->win.read(kMailServerEdit), server->BaseURL());
  EXPECT_EQ(d->win.read(kMailFolderEdit), "Meter Readings");

  // Kept across pages and lanes; the import button names the new lane.
  click(kLaneButton);
  EXPECT_EQ(d->win.page, kMailPage);
  EXPECT_EQ(d->win.read(kImportAttachmentButton), "Import selected into FINAL");
  EXPECT_EQ(d->win.read(kMailServerEdit), server->BaseURL());
  EXPECT_EQ(d->win.read(kMailAddressEdit), kUser);
  EXPECT_EQ(d->win.read(kMailFolderEdit), "Meter Readings");
  EXPECT_EQ(lines(kAttachmentsList).size(), 2u);
  click(kNavWorkbooks);
  click(kNavMail);
  EXPECT_EQ(lines(kAttachmentsList).size(), 2u);
}

TEST_F(MailPageTest, SearchShowsTheMessagesReadWhileItRuns) {
  // The second message is answered only once the page has shown progress.
  std::atomic<bool> shown{false};
  // The handler captures locals by reference, so the search has to finish before the test returns;
  // the closing waitIdle sees to that. Only message 102 is held, for at most 3000 waits of 10 ms,
  // about 30 seconds, so a page without progress fails the test instead of hanging it.
  server->SetOverride(ZimbraServer::Kind::GetMsg,
                      [&](const ZimbraServer::Call& call, httplib::Response&) {
                        for (int i = 0; call.MessageID == "102" && !shown && i < 3000; ++i) {
                          server->Https().SleepOrStop(std::chrono::milliseconds(10));
                        }
                        return false;  // then answer normally
                      });
  fill(kPassword);
  answers = {true};
  click(kFindAttachmentsButton);
  // Polling may catch the page before or after message 101 is read, so 0 and 1 both count. It
  // cannot reach 2 while message 102 is held.
  const std::regex progress("  Reading Zimbra over HTTPS: [01] of 2 messages\u2026");
  QElapsedTimer t;
  t.start();
  // Events are pumped by hand because waitIdle would run past the progress text. The loop also
  // ends when the job stops or 30 seconds have passed.
  while (d->win.busy() && !std::regex_match(status(), progress) && t.elapsed() < 30000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  EXPECT_TRUE(std::regex_match(status(), progress)) << status();
  EXPECT_TRUE(d->win.busy());  // progress leaves the job running
  // Releases message 102. Without this, waitIdle would sit until the handler's own limit ran out.
  shown = true;
  waitIdle();
  EXPECT_EQ(status(),
            "  Found 2 XLSX attachments. Enter your password again to retrieve the selected one.");
}

TEST_F(MailPageTest, ImportNeedsAFreshSearchOfTheSameAccount) {
  search();
  type(kMailPasswordEdit, kPassword);
  // The search has succeeded but no row is chosen yet, so the first refusal is about the
  // selection.
  click(kImportAttachmentButton);
  EXPECT_EQ(warnings().back(), "search this account and select an attachment first");
  choose(kAttachmentsList, 0);
  // A row is chosen now, but the form no longer names the folder that was searched, so the old
  // results must not be used. The count below confirms that nothing was downloaded.
  type(kMailFolderEdit, "Inbox");
  type(kMailPasswordEdit, kPassword);
  click(kImportAttachmentButton);
  EXPECT_EQ(warnings().back(), "search this account and select an attachment first");
  EXPECT_EQ(server->Count(ZimbraServer::Kind::Download), 0);
}

TEST_F(MailPageTest, ImportOpensTheAttachmentWithItsOrigin) {
  search();
  choose(kAttachmentsList, 0);
  type(kMailPasswordEdit, kPassword);
  answers = {true};
  click(kImportAttachmentButton);
  waitIdle();
  // Both checks stop the test on failure, since the lines below read the review page and
  // dereference the book.
  ASSERT_EQ(d->win.page, kReviewPage);
  ASSERT_TRUE(d->book.has_value());
  EXPECT_EQ(d->win.read(kReviewTitle), "october.xlsx");
  // The origin joins the searched folder with the sender, subject and date of the chosen message,
  // then the first 14 characters of the workbook's ID.
  EXPECT_EQ(d->win.read(kOriginText),
            "Zimbra    Meter Readings\r\nfield.office@city.example\r\nOctober "
            "readings\r\n05 Nov 2025 14:03\r\nWorkbook ID    " +
                d->book->ID.substr(0, 14) + "\r\nEdits are saved automatically.");
  EXPECT_EQ(server->Count(ZimbraServer::Kind::Download), 1);
  EXPECT_TRUE(warnings().empty());
}

TEST_F(MailPageTest, DecliningTheQuestionSendsNothingAndKeepsThePassword) {
  fill(kPassword);
  answers = {false};
  click(kFindAttachmentsButton);
  EXPECT_FALSE(d->win.busy());
  // The password is cleared once a request goes out. Here none did, so the clerk need not type it
  // again.
  EXPECT_EQ(d->win.read(kMailPasswordEdit), kPassword);
  EXPECT_EQ(server->Count(ZimbraServer::Kind::Auth), 0);
}

TEST_F(MailPageTest, FailedLoginIsWarnedAndTheAccountStillRemembered) {
  fill("wrong");
  answers = {true};
  click(kFindAttachmentsButton);
  waitIdle();
  ASSERT_EQ(warnings().size(), 1u);
  EXPECT_EQ(warnings()[0], "user name or password refused by the server");
  // The warning must repeat neither the server's own error text nor the password that was typed.
  EXPECT_EQ(warnings()[0].find(testsupport::kServerSecretText), std::string::npos);
  EXPECT_EQ(warnings()[0].find("wrong"), std::string::npos);
  // The folder is remembered although the login failed, while the password field is emptied as
  // after a successful search.
  EXPECT_EQ(d->mailFolder, "Meter Readings");
  EXPECT_TRUE(lines(kAttachmentsList).empty());
  EXPECT_EQ(d->win.read(kMailPasswordEdit), "");
}

TEST_F(MailPageTest, FieldsTheRequestWouldRefuseAreRefusedBeforeTheQuestion) {
  // An empty server means the address that fill typed, which is known only at run time and so
  // cannot stand in the table.
  struct Case {
    std::string server, address, folder, error;
  } cases[] = {
      {"", "reader", "Inbox", "invalid email address"},
      {"", "reader@", "Inbox", "invalid email address"},
      {"", "@city.example", "Inbox", "invalid email address"},
      {"", "reader@city@example", "Inbox", "invalid email address"},
      {"", "reader@city..example", "Inbox", "invalid email address"},
      {"", "read er@city.example", "Inbox", "invalid email address"},
      {"", "<reader>@city.example", "Inbox", "invalid email address"},
      {"http://127.0.0.1:1", kUser, "Inbox", "base URL must use https"},
      {"", kUser, "../Inbox", "invalid folder name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " " + c.folder);
    // Warnings and questions pile up across the loop, so they are emptied to make the exact
    // comparisons below cover one case.
    boxes.clear();
    fill(kPassword, c.folder);
    if (!c.server.empty()) type(kMailServerEdit, c.server);
    type(kMailAddressEdit, c.address);
    // A yes is queued although no question is expected. If a bad field got through, the request
    // would go out and show up in the login count after the loop.
    answers = {true};
    click(kFindAttachmentsButton);
    EXPECT_TRUE(questions().empty());
    EXPECT_EQ(warnings(), (std::vector<std::string>{c.error}));
    EXPECT_EQ(d->win.read(kMailPasswordEdit), kPassword);  // kept for the next try
  }
  EXPECT_EQ(server->Count(ZimbraServer::Kind::Auth), 0);
}

}  // namespace
}  // namespace tolvo::desktop
