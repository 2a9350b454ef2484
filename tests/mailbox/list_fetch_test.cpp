// List and Fetch end to end against the scripted mailbox over TLS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "mailbox/mailbox.h"
#include "zimbra_server.h"

namespace tolvo::mailbox {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::MessageSpec;
using testsupport::MimeSpec;
using testsupport::ZimbraServer;
using Kind = ZimbraServer::Kind;
using std::chrono::milliseconds;

constexpr const char* kUser = "clerk@example.com";
constexpr const char* kPassword = "secret pw";

MessageSpec withWorkbook(std::string id, std::string name) {
  return MessageSpec{
      .ID = id,
      .Subject = "Subject " + id,
      .Date = "1762351380000",
      .From = {{"f", id + "@example.com"}},
      .Parts = {MimeSpec{.Part = "2", .ContentType = "", .Filename = std::move(name)}}};
}

class ListFetchTest : public ::testing::Test {
 protected:
  ListFetchTest() : srv_(kUser, kPassword) {
    auto c = NewClient(srv_.CAFile());
    EXPECT_TRUE(c.has_value());
    client_ = std::make_unique<net::Client>(*c);
  }
  ~ListFetchTest() override { EXPECT_THAT(srv_.Violations(), ::testing::IsEmpty()); }

  Result<std::vector<Attachment>> list(const std::string& folder,
                                       const Context& ctx = Context::Background(),
                                       const Progress& progress = {}) {
    return List(ctx, *client_, srv_.BaseURL(), kUser, kPassword, folder, progress);
  }
  Result<std::string> fetch(const Attachment& a, const Progress& progress = {}) {
    return Fetch(Context::Background(), *client_, srv_.BaseURL(), kUser, kPassword, a, progress);
  }

  ZimbraServer srv_;
  std::unique_ptr<net::Client> client_;
};

TEST_F(ListFetchTest, ListsInServerOrderAcrossWorkers) {
  // Earlier messages answer more slowly, so workers finish out of order.
  const int n = 9;
  for (int i = 0; i < n; ++i) {
    MessageSpec m = withWorkbook("m" + std::to_string(i), "r" + std::to_string(i) + ".xlsx");
    if (i == 2) {
      m.Parts.push_back(MimeSpec{.Part = "3",
                                 .ContentType = "message/rfc822",
                                 .Children = {MimeSpec{.Part = "3.2", .Filename = "fwd.xlsx"}}});
    }
    if (i == 4)
      m.Parts = {MimeSpec{.Part = "1", .ContentType = "application/pdf", .Filename = "x.pdf"}};
    srv_.AddMessage("Inbox/Readings 2024", m);
  }
  srv_.AddMessage("Other", withWorkbook("o1", "other.xlsx"));
  // The first message is answered only after a later one has been asked
  // for, so workers finish out of order; m1..m3 wait until four requests are
  // in. Both waits are for events and bounded, never guesses of how fast a
  // loaded machine starts threads and connections.
  std::atomic<int> inFlight{0}, most{0};
  srv_.SetOverride(Kind::GetMsg, [&](const ZimbraServer::Call& call, httplib::Response&) {
    int now = ++inFlight;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    int idx = call.MessageID[1] - '0';
    int until = idx == 0 ? 5 : idx <= 3 ? 4 : 0;
    for (int i = 0; i < 3000 && srv_.Count(Kind::GetMsg) < until; ++i) {
      srv_.Https().SleepOrStop(milliseconds(10));
    }
    --inFlight;
    return false;  // then answer normally
  });
  // Progress hears every message once, from whichever worker read it.
  std::mutex heardMu;
  std::vector<std::pair<int64_t, int64_t>> heard;
  auto got = list("Inbox/Readings 2024", Context::Background(), [&](int64_t done, int64_t total) {
    std::lock_guard<std::mutex> lock(heardMu);
    heard.emplace_back(done, total);
  });
  ASSERT_TRUE(got.has_value()) << got.error().message();
  std::sort(heard.begin(), heard.end());
  std::vector<std::pair<int64_t, int64_t>> wanted;
  for (int64_t i = 0; i <= n; ++i) wanted.emplace_back(i, n);
  EXPECT_EQ(heard, wanted);
  std::vector<std::string> names;
  for (const auto& a : *got) names.push_back(a.ID + ":" + a.Part + ":" + a.Name);
  EXPECT_THAT(names, ::testing::ElementsAre("m0:2:r0.xlsx", "m1:2:r1.xlsx", "m2:2:r2.xlsx",
                                            "m2:3.2:fwd.xlsx", "m3:2:r3.xlsx", "m5:2:r5.xlsx",
                                            "m6:2:r6.xlsx", "m7:2:r7.xlsx", "m8:2:r8.xlsx"));
  EXPECT_EQ((*got)[0].Sender, "m0@example.com");
  EXPECT_EQ((*got)[0].Subject, "Subject m0");
  EXPECT_EQ((*got)[0].Date, "1762351380000");
  EXPECT_EQ(srv_.Count(Kind::GetMsg), n);
  EXPECT_LE(most.load(), 4);
  EXPECT_GE(most.load(), 2);
}

TEST_F(ListFetchTest, EmptyFolderAndBadInputs) {
  auto empty = list("Inbox");
  ASSERT_TRUE(empty.has_value()) << empty.error().message();
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(srv_.Count(Kind::GetMsg), 0);

  auto folder = list("../Inbox");
  ASSERT_FALSE(folder.has_value());
  EXPECT_EQ(folder.error().message(), "invalid folder name");
  auto server =
      List(Context::Background(), *client_, "http://127.0.0.1:1", kUser, kPassword, "Inbox");
  ASSERT_FALSE(server.has_value());
  EXPECT_EQ(server.error().message(), "base URL must use https");
  const int searches = srv_.Count(Kind::Search);
  auto login = List(Context::Background(), *client_, srv_.BaseURL(), kUser, "wrong", "Inbox");
  ASSERT_FALSE(login.has_value());
  EXPECT_EQ(login.error().message(), "user name or password refused by the server");
  EXPECT_THAT(login.error().message(), Not(HasSubstr("wrong")));
  EXPECT_EQ(srv_.Count(Kind::Search), searches);
}

TEST_F(ListFetchTest, OneFailingMessageFailsTheListing) {
  for (int i = 0; i < 5; ++i)
    srv_.AddMessage("Inbox", withWorkbook("m" + std::to_string(i), "a.xlsx"));
  // m0 is answered; m1, m3 and m4 are held without an answer; m2 fails once
  // m4 has been asked for (so m0 is complete: only its worker was free).
  // The held ones are cancelled, and the earliest message's error, m1's
  // cancellation, is the listing's error, not m2's own.
  srv_.SetOverride(Kind::GetMsg, [&](const ZimbraServer::Call& call, httplib::Response& r) {
    if (call.MessageID == "m0") return false;
    if (call.MessageID == "m2") {
      for (int i = 0; i < 3000 && srv_.Count(Kind::GetMsg) < 5; ++i) {
        srv_.Https().SleepOrStop(milliseconds(10));
      }
      r.status = 503;
      return true;
    }
    srv_.Https().SleepOrStop(milliseconds(20000));
    r.status = 500;
    return true;
  });
  auto got = list("Inbox");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "SOAP request timed out or was canceled");
}

TEST_F(ListFetchTest, FailureStopsTheOtherWorkers) {
  // Message m0 fails; m1..m3 are in flight and slow; the rest must never be
  // asked for, and the slow ones are cancelled, not waited out.
  for (int i = 0; i < 12; ++i)
    srv_.AddMessage("Inbox", withWorkbook("m" + std::to_string(i), "a.xlsx"));
  std::atomic<std::chrono::steady_clock::rep> failedAt{0};
  srv_.SetOverride(Kind::GetMsg, [&](const ZimbraServer::Call& call, httplib::Response& r) {
    if (call.MessageID == "m0") {
      // Fail only once all four workers are in flight, however slowly a
      // loaded machine starts them; the wait is bounded.
      for (int i = 0; i < 3000 && srv_.Count(Kind::GetMsg) < 4; ++i) {
        srv_.Https().SleepOrStop(milliseconds(10));
      }
      failedAt = std::chrono::steady_clock::now().time_since_epoch().count();
      r.status = 500;
      return true;
    }
    srv_.Https().SleepOrStop(milliseconds(20000));
    return false;
  });
  auto got = list("Inbox");
  auto returnedAt = std::chrono::steady_clock::now();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "SOAP request returned HTTP 500");
  EXPECT_EQ(srv_.Count(Kind::GetMsg), 4);
  auto sinceFailure = returnedAt - std::chrono::steady_clock::time_point(
                                       std::chrono::steady_clock::duration(failedAt.load()));
  EXPECT_LT(sinceFailure, std::chrono::seconds(10));
}

TEST_F(ListFetchTest, CancelMidListing) {
  for (int i = 0; i < 10; ++i)
    srv_.AddMessage("Inbox", withWorkbook("m" + std::to_string(i), "a.xlsx"));
  // m0 and m1 are answered; from m2 on the server holds every request
  // without an answer. The caller cancels once m4 and m5 have been asked
  // for, which only the workers done with m0 and m1 can have done: four
  // requests are then in flight, none has an answer, and none may follow.
  Context ctx = Context::Background().WithCancel();
  srv_.SetOverride(Kind::GetMsg, [&, ctx](const ZimbraServer::Call& call, httplib::Response& r) {
    if (call.MessageID == "m0" || call.MessageID == "m1") return false;
    if (srv_.Count(Kind::GetMsg) >= 6) ctx.Cancel();
    srv_.Https().SleepOrStop(milliseconds(20000));
    r.status = 500;
    return true;
  });
  auto got = list("Inbox", ctx);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "SOAP request timed out or was canceled");
  EXPECT_EQ(srv_.Count(Kind::GetMsg), 6);

  // Cancelled while the search is answered: whether the search (before or
  // while its answer is read) or the workers see it first, no message is
  // asked for and the listing is not passed off as an empty folder.
  srv_.AddMessage("Later", withWorkbook("x0", "a.xlsx"));
  srv_.AddMessage("Later", withWorkbook("x1", "b.xlsx"));
  Context early = Context::Background().WithCancel();
  srv_.SetOverride(Kind::Search, [early](const ZimbraServer::Call&, httplib::Response&) {
    early.Cancel();
    return false;
  });
  auto none = list("Later", early);
  ASSERT_FALSE(none.has_value());
  EXPECT_THAT(none.error().message(), ::testing::AnyOf("SOAP request timed out or was canceled",
                                                       "could not read SOAP response"));
  for (const auto& req : srv_.Https().Requests()) {
    EXPECT_THAT(req.Body, Not(HasSubstr("<m id=\"x"))) << "message asked for after the cancel";
  }
}

TEST_F(ListFetchTest, FetchDownloadsTheWorkbook) {
  srv_.AddMessage("Inbox", withWorkbook("257", "Readings.xlsx"));
  const std::string bytes = "PK\x03\x04 rest of the package";
  srv_.SetAttachment("257", "2", bytes);
  auto got = list("Inbox");
  ASSERT_TRUE(got.has_value()) << got.error().message();
  ASSERT_EQ(got->size(), 1u);
  std::vector<std::pair<int64_t, int64_t>> heard;
  auto body = fetch((*got)[0], [&](int64_t received, int64_t declared) {
    heard.emplace_back(received, declared);
  });
  ASSERT_TRUE(body.has_value()) << body.error().message();
  EXPECT_EQ(*body, bytes);
  // The bytes received grow to the whole declared body.
  ASSERT_FALSE(heard.empty());
  EXPECT_TRUE(std::is_sorted(heard.begin(), heard.end()));
  const auto size = static_cast<int64_t>(bytes.size());
  EXPECT_EQ(heard.back(), std::make_pair(size, size));
  auto reqs = srv_.Https().Requests();
  EXPECT_EQ(reqs.back().Target, "/service/home/~/?auth=co&id=257&part=2");
}

TEST_F(ListFetchTest, FetchRefusesBeforeSending) {
  const Attachment good{"257", "2", "s", "f", "d", "Readings.xlsx"};
  struct Case {
    std::string server;
    Attachment a;
    const char* err;
  };
  auto with = [&](auto fn) {
    Attachment a = good;
    fn(a);
    return a;
  };
  const Case cases[] = {
      {"https://h/zimbra", good, "use the HTTPS origin only, without a path"},
      {srv_.BaseURL(), with([](Attachment& a) { a.ID = "25 7"; }), "invalid attachment message ID"},
      {srv_.BaseURL(), with([](Attachment& a) { a.ID = ""; }), "invalid attachment message ID"},
      {srv_.BaseURL(), with([](Attachment& a) { a.Part = "2.x"; }), "invalid attachment part"},
      {srv_.BaseURL(), with([](Attachment& a) { a.Part = "2&auth=qp"; }),
       "invalid attachment part"},
      {srv_.BaseURL(), with([](Attachment& a) { a.Name = "Readings.xls"; }),
       "selected attachment is not an XLSX file"},
      {srv_.BaseURL(), with([](Attachment& a) { a.Name = "..\\Readings.xlsx"; }),
       "selected attachment is not an XLSX file"},
      {srv_.BaseURL(), with([](Attachment& a) { a.Name = "x/Readings.xlsx"; }),
       "selected attachment is not an XLSX file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto r = Fetch(Context::Background(), *client_, c.server, kUser, kPassword, c.a);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), c.err);
  }
  EXPECT_TRUE(srv_.Https().Requests().empty());
}

TEST_F(ListFetchTest, FetchChecksTheAnswer) {
  const Attachment a{"257", "2.1", "s", "f", "d", "Readings.XLSX"};
  const std::string limitPK = "PK" + std::string(kMaxAttachmentBytes - 2, 'z');
  const std::string overPK = limitPK + "z";
  struct Case {
    const char* name;
    std::function<void(httplib::Response&)> answer;
    const char* err;
  };
  auto streamed = [](const std::string& s) {
    return [&s](httplib::Response& r) {
      r.set_chunked_content_provider(
          "application/octet-stream", [&s](size_t off, httplib::DataSink& sink) {
            if (off >= s.size()) {
              sink.done();
            } else {
              sink.write(s.data() + off, std::min<size_t>(1 << 16, s.size() - off));
            }
            return true;
          });
    };
  };
  // A small workbook streamed under Content-Length fields as given.
  auto declaring = [](std::vector<std::string> lengths) {
    return [lengths](httplib::Response& r) {
      for (const std::string& l : lengths) r.headers.emplace("Content-Length", l);
      r.set_chunked_content_provider("application/octet-stream",
                                     [](size_t off, httplib::DataSink& sink) {
                                       if (off == 0) sink.write("PK\x03\x04 workbook", 12);
                                       if (off != 0) sink.done();
                                       return true;
                                     });
    };
  };
  const Case cases[] = {
      {"12 MiB", [&](httplib::Response& r) { r.set_content(limitPK, "application/octet-stream"); },
       nullptr},
      {"12 MiB streamed", streamed(limitPK), nullptr},
      {"declared over",
       [&](httplib::Response& r) { r.set_content(overPK, "application/octet-stream"); },
       "attachment exceeds size limit"},
      {"streamed over", streamed(overPK), "attachment exceeds size limit"},
      // A declared length that cannot be read is over the bound, not absent.
      {"declared length overflows", declaring({"18446744073709551617"}),
       "attachment exceeds size limit"},
      {"declared length negative", declaring({"-5"}), "attachment exceeds size limit"},
      {"declared length with junk", declaring({"12abc"}), "attachment exceeds size limit"},
      {"two declared lengths", declaring({"12", "13"}), "attachment exceeds size limit"},
      {"three bytes",
       [](httplib::Response& r) { r.set_content("PKx", "application/octet-stream"); },
       "downloaded attachment is not an XLSX file"},
      {"html page", [](httplib::Response& r) { r.set_content("<html>login</html>", "text/html"); },
       "downloaded attachment is not an XLSX file"},
      {"empty", [](httplib::Response& r) { r.set_content("", "text/html"); },
       "downloaded attachment is not an XLSX file"},
      {"404", [](httplib::Response& r) { r.status = 404; }, "download returned HTTP 404"},
      {"redirect",
       [&](httplib::Response& r) {
         r.status = 302;
         r.set_header("Location", srv_.BaseURL() + "/service/home/~/?auth=co&id=1&part=1");
       },
       "download request failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto answer = c.answer;
    srv_.SetOverride(Kind::Download,
                     [answer](const ZimbraServer::Call& call, httplib::Response& r) {
                       if (call.Request.get_header_value("Cookie") !=
                           "ZM_AUTH_TOKEN=" + std::string("0_a1b2&c3<d4>")) {
                         return false;  // let the server's own check flag it
                       }
                       answer(r);
                       return true;
                     });
    auto r = fetch(a);
    if (c.err == nullptr) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
      EXPECT_EQ(r->size(), static_cast<size_t>(kMaxAttachmentBytes));
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.err);
    }
  }
}

TEST_F(ListFetchTest, TokenCannotInjectHeaders) {
  // A token with a line break would end the Cookie header and start another.
  srv_.SetToken("0_tok\nX-Injected: 1");
  srv_.SetAttachment("257", "2", "PK\x03\x04");
  auto r = fetch(Attachment{"257", "2", "", "", "", "a.xlsx"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "could not create download request");
  EXPECT_EQ(srv_.Count(Kind::Download), 0);
}

TEST_F(ListFetchTest, FetchTimesOut) {
  // The caller gives up while the server holds the download (after the
  // login, so it is the download that is cut short).
  Context ctx = Context::Background().WithCancel();
  srv_.SetOverride(Kind::Download, [&, ctx](const ZimbraServer::Call&, httplib::Response& r) {
    ctx.Cancel();
    srv_.Https().SleepOrStop(milliseconds(20000));
    r.status = 500;
    return true;
  });
  auto r = Fetch(ctx, *client_, srv_.BaseURL(), kUser, kPassword,
                 Attachment{"257", "2", "", "", "", "a.xlsx"});
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "download timed out or was canceled");
}

}  // namespace
}  // namespace tolvo::mailbox
