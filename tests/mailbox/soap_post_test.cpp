// postSOAP and the three requests against the scripted server over TLS.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "mailbox/mailbox.h"
#include "mailbox/soap.h"
#include "zimbra_server.h"

namespace tolvo::mailbox {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testsupport::MessageSpec;
using testsupport::ZimbraServer;
using Kind = ZimbraServer::Kind;

constexpr const char* kUser = "clerk@example.com";
// The outer spaces and the characters <, & and " are deliberate: a client that trimmed the
// password or left it unescaped would not log in.
constexpr const char* kPassword = " p<a&s\"s ";

// Runs a scripted server and a client that accepts its certificate for each test. srv_ is declared
// first because the constructor needs it to build the other two, and it is destroyed last, after
// the client. The destructor also fails a test in which the server noted a violation, even if the
// test's own checks passed.
class SOAPTest : public ::testing::Test {
 protected:
  SOAPTest() : srv_(kUser, kPassword) {
    // ASSERT_* cannot be used in a constructor because it returns from the function, so a failure
    // here is reported with EXPECT_TRUE.
    auto c = NewClient(srv_.CAFile());
    EXPECT_TRUE(c.has_value());
    client_ = std::make_unique<net::Client>(*c);
    auto b = validateBaseURL(srv_.BaseURL());
    EXPECT_TRUE(b.has_value());
    base_ = std::make_unique<net::URL>(*b);
  }
  ~SOAPTest() override { EXPECT_THAT(srv_.Violations(), ::testing::IsEmpty()); }

  // Every SOAP answer comes from `fn` (status, body, headers, delays).
  void answerAll(std::function<void(httplib::Response&)> fn) {
    // The handler keeps its own copy of fn, but whatever fn captured by reference must live until
    // the last request is answered. Tests call this repeatedly and count on the latest answer
    // replacing the earlier one.
    srv_.Https().Handle("POST", "/service/soap",
                        [fn](const httplib::Request&, httplib::Response& res) { fn(res); });
  }
  Result<std::string> post(const std::string& doc = envelope("", "<NoOpRequest/>")) {
    return postSOAP(Context::Background(), *client_, *base_, doc);
  }

  ZimbraServer srv_;
  std::unique_ptr<net::Client> client_;
  std::unique_ptr<net::URL> base_;
};

// Covers how postSOAP sorts an answer by status, fault and size. It does not parse the body as
// XML: a body of nothing but spaces is accepted, so well-formedness is left to the decoders.
TEST_F(SOAPTest, PostOutcomes) {
  const std::string ok = ZimbraServer::Envelope("<NoOpResponse/>");
  struct Case {
    const char* name;
    std::function<void(httplib::Response&)> answer;
    const char* err;  // nullptr: the body comes back
  };
  // A fault naming Zimbra's code for refused credentials, at a status.
  auto refused = [](int status) {
    // status is captured by value because the server calls the inner lambda after refused has
    // returned.
    return [status](httplib::Response& r) {
      r.status = status;
      r.set_content(ZimbraServer::Envelope("<soap:Fault><soap:Detail><Error xmlns=\"urn:zimbra\">"
                                           "<Code>account.AUTH_FAILED</Code></Error></soap:Detail>"
                                           "</soap:Fault>"),
                    "text/xml");
    };
  };
  std::string exact(kMaxSOAPResponseBytes, ' ');
  std::string over(kMaxSOAPResponseBytes + 1, ' ');
  const Case cases[] = {
      {"ok", [&](httplib::Response& r) { r.set_content(ok, "application/soap+xml"); }, nullptr},
      {"500", [](httplib::Response& r) { r.status = 500; }, "SOAP request returned HTTP 500"},
      {"500 fault",
       [](httplib::Response& r) {
         r.status = 500;
         r.set_content(ZimbraServer::Envelope("<soap:Fault>x</soap:Fault>"), "text/xml");
       },
       "SOAP request returned HTTP 500"},
      {"204", [](httplib::Response& r) { r.status = 204; }, "SOAP request returned HTTP 204"},
      // A refused login is recognised by its fault code at 200, 400 and 500.
      {"credentials 500", refused(500), "user name or password refused by the server"},
      {"credentials 400", refused(400), "user name or password refused by the server"},
      {"credentials 200", refused(200), "user name or password refused by the server"},
      {"credentials code at another status", refused(503), "SOAP request returned HTTP 503"},
      {"credentials code outside a fault",
       [&](httplib::Response& r) {
         // The code alone is not enough: without a Fault element around it, the answer is reported
         // by its status like any other 500.
         r.status = 500;
         r.set_content("<x><Code>account.AUTH_FAILED</Code></x>", "text/xml");
       },
       "SOAP request returned HTTP 500"},
      {"fault 200",
       [](httplib::Response& r) {
         r.set_content(ZimbraServer::Envelope("<soap:Fault><x/></soap:Fault>"), "text/xml");
       },
       "SOAP request was rejected"},
      {"prefixed fault 200",
       [](httplib::Response& r) {
         // Faults are recognised under any prefix, here e, though not in another letter case, as
         // the case after this one shows.
         r.set_content(
             "<e:Envelope xmlns:e=\"x\"><e:Body><e:Fault></e:Fault></e:Body></e:Envelope>",
             "text/xml");
       },
       "SOAP request was rejected"},
      {"lower-case fault is not a marker",
       [](httplib::Response& r) { r.set_content("<soap:fault/>", "text/xml"); }, nullptr},
      {"exactly 4 MiB", [&](httplib::Response& r) { r.set_content(exact, "text/xml"); }, nullptr},
      {"one byte over", [&](httplib::Response& r) { r.set_content(over, "text/xml"); },
       "SOAP response exceeds size limit"},
      {"one byte over, chunked",
       [&](httplib::Response& r) {
         // A chunked answer declares no length, so the limit can only be enforced by counting
         // bytes as they arrive. The provider is called again with off at the bytes sent so far: 4
         // MiB plus one byte makes 64 full pieces of 65536 and a last piece of one byte, and only
         // that one crosses the limit.
         r.set_chunked_content_provider("text/xml", [&](size_t off, httplib::DataSink& sink) {
           if (off >= over.size()) {
             sink.done();
           } else {
             sink.write(over.data() + off, std::min<size_t>(65536, over.size() - off));
           }
           return true;
         });
       },
       "SOAP response exceeds size limit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    answerAll(c.answer);
    auto r = post();
    if (c.err == nullptr) {
      ASSERT_TRUE(r.has_value()) << r.error().message();
    } else {
      ASSERT_FALSE(r.has_value());
      EXPECT_EQ(r.error().message(), c.err);
    }
  }
  // The loop only checks that a body came back. This repeats the largest accepted answer to show
  // that it is returned whole and not cut short at the limit.
  answerAll([&](httplib::Response& r) { r.set_content(exact, "text/xml"); });
  auto r = post();
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->size(), exact.size());
}

TEST_F(SOAPTest, RedirectsFail) {
  // The redirect target would answer with a usable token, so a client that followed the redirect
  // would succeed and the test would notice.
  srv_.Https().Handle("POST", "/elsewhere", [](const httplib::Request&, httplib::Response& r) {
    r.set_content(ZimbraServer::Envelope("<AuthResponse><authToken>t</authToken></AuthResponse>"),
                  "text/xml");
  });
  // 307 asks for the same POST to be repeated with its body, which would pass the envelope,
  // credentials included, on to wherever Location points.
  for (int status : {301, 302, 307}) {
    SCOPED_TRACE(status);
    answerAll([&, status](httplib::Response& r) {
      r.status = status;
      r.set_header("Location", srv_.BaseURL() + "/elsewhere");
    });
    auto r = post();
    ASSERT_FALSE(r.has_value());
    // The redirect is reported as a failed request, not as "returned HTTP 302" in the way other
    // statuses are.
    EXPECT_EQ(r.error().message(), "SOAP request failed");
  }
  EXPECT_EQ(srv_.Https().RequestCount("/elsewhere"), 0u);
}

TEST_F(SOAPTest, TimeoutsAndBrokenBodies) {
  answerAll([&](httplib::Response& r) {
    srv_.Https().SleepOrStop(std::chrono::milliseconds(20000));
    r.set_content("late", "text/xml");
  });
  // The deadline of 300 ms passes long before the server's 20 seconds are over, so the error comes
  // from the context and not from a late answer.
  auto slow = postSOAP(Context::Background().WithTimeout(std::chrono::milliseconds(300)), *client_,
                       *base_, envelope("", "<NoOpRequest/>"));
  ASSERT_FALSE(slow.has_value());
  EXPECT_EQ(slow.error().message(), "SOAP request timed out or was canceled");

  // Cancelled by the caller while the server holds the request.
  Context caller = Context::Background().WithCancel();
  // Cancelling from inside the handler means the request has certainly reached the server, with no
  // guess at timing. The lambda holds a copy of caller, so the test also depends on copies sharing
  // one cancellation.
  answerAll([&, caller](httplib::Response& r) {
    caller.Cancel();
    srv_.Https().SleepOrStop(std::chrono::milliseconds(20000));
    r.set_content("late", "text/xml");
  });
  auto cancelled = postSOAP(caller, *client_, *base_, envelope("", "<NoOpRequest/>"));
  ASSERT_FALSE(cancelled.has_value());
  EXPECT_EQ(cancelled.error().message(), "SOAP request timed out or was canceled");

  // The head arrives, then the connection ends in the middle of the body: a
  // read error, not a sending error.
  answerAll([&](httplib::Response& r) {
    r.set_chunked_content_provider("text/xml", [](size_t off, httplib::DataSink& sink) {
      // The first call sends 14 bytes, so the next one comes with off at 14 and takes the failing
      // branch.
      if (off == 0) {
        sink.write("<soap:Envelope", 14);
        return true;
      }
      return false;  // drop the connection without the final chunk
    });
  });
  auto cut = post();
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(cut.error().message(), "could not read SOAP response");

  // Nobody listening at all.
  auto closed = validateBaseURL("https://127.0.0.1:9");
  ASSERT_TRUE(closed.has_value());
  auto refused = postSOAP(Context::Background(), *client_, *closed, envelope("", ""));
  ASSERT_FALSE(refused.has_value());
  // A connection that cannot be made shares its message with a refused redirect; timeouts,
  // cancellation and broken bodies each keep a message apart from it.
  EXPECT_EQ(refused.error().message(), "SOAP request failed");
}

TEST_F(SOAPTest, AuthenticateSendsEscapedUntrimmedCredentials) {
  auto tok = authenticate(Context::Background(), *client_, *base_, kUser, kPassword);
  ASSERT_TRUE(tok.has_value()) << tok.error().message();
  EXPECT_EQ(*tok, srv_.Token());
  auto reqs = srv_.Https().Requests();
  ASSERT_EQ(reqs.size(), 1u);
  // The spaces next to the tags show that nothing was trimmed, and the quote is written as a
  // numeric reference.
  EXPECT_THAT(reqs[0].Body, HasSubstr("<password> p&lt;a&amp;s&#34;s </password>"));
  EXPECT_THAT(reqs[0].Body, HasSubstr("<account by=\"name\">clerk@example.com</account>"));

  // A user with markup of its own reaches the server as text.
  ZimbraServer other("a<b>&\"c@example.com", "pw");
  auto c = NewClient(other.CAFile());
  auto b = validateBaseURL(other.BaseURL());
  ASSERT_TRUE(c && b);
  EXPECT_TRUE(
      authenticate(Context::Background(), *c, *b, "a<b>&\"c@example.com", "pw").has_value());
  EXPECT_TRUE(other.Violations().empty());
}

TEST_F(SOAPTest, AuthenticateFailures) {
  // Either value being empty is refused before anything is sent, which the zero count of Auth
  // requests confirms.
  for (auto [user, pw] : {std::pair{"", "pw"}, std::pair{kUser, ""}}) {
    auto r = authenticate(Context::Background(), *client_, *base_, user, pw);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "user and password are required");
  }
  EXPECT_EQ(srv_.Count(Kind::Auth), 0);

  // A wrong password: the server's fault text never reaches the message.
  auto wrong = authenticate(Context::Background(), *client_, *base_, kUser, "p<a&s\"s");
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message(), "user name or password refused by the server");
  EXPECT_THAT(wrong.error().message(), Not(HasSubstr(testsupport::kServerSecretText)));

  // An empty token and a missing one both decode to an empty string, while the unclosed response
  // fails to decode. All three end in the same message.
  for (const char* body : {"<AuthResponse><authToken></authToken></AuthResponse>",
                           "<AuthResponse/>", "<AuthResponse><authToken>x</authToken>"}) {
    SCOPED_TRACE(body);
    std::string doc = ZimbraServer::Envelope(body);
    // Returning true tells the server that the answer is complete; false would let it reply as
    // usual. doc is captured by copy because the override stays installed after this pass of the
    // loop ends.
    srv_.SetOverride(Kind::Auth, [doc](const ZimbraServer::Call&, httplib::Response& r) {
      r.set_content(doc, "text/xml");
      return true;
    });
    auto r = authenticate(Context::Background(), *client_, *base_, kUser, kPassword);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "authentication failed");
  }
}

TEST_F(SOAPTest, SearchLimitsAndIDs) {
  auto token = authenticate(Context::Background(), *client_, *base_, kUser, kPassword);
  ASSERT_TRUE(token.has_value());
  // The IDs run from 100 to 140, one more than the 40 a search asks for, so a server that keeps to
  // the limit stops at 139.
  for (int i = 0; i < 41; ++i) srv_.AddMessage("Inbox", MessageSpec{.ID = std::to_string(100 + i)});
  auto forty = search(Context::Background(), *client_, *base_, *token, "Inbox");
  ASSERT_TRUE(forty.has_value()) << forty.error().message();
  ASSERT_EQ(forty->size(), 40u);
  EXPECT_EQ(forty->front(), "100");
  EXPECT_EQ(forty->back(), "139");

  // Now all 41 come back. The client checks the count itself and fails instead of quietly dropping
  // the last one.
  srv_.SetIgnoreSearchLimit(true);
  auto many = search(Context::Background(), *client_, *base_, *token, "Inbox");
  ASSERT_FALSE(many.has_value());
  EXPECT_EQ(many.error().message(), "search response exceeds message limit");

  // A folder without messages is a success with an empty list, which callers can tell apart from
  // an error.
  auto empty = search(Context::Background(), *client_, *base_, *token, "Empty/Folder");
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
  auto reqs = srv_.Https().Requests();
  EXPECT_THAT(reqs.back().Body,
              HasSubstr("<query>in:&#34;Empty/Folder&#34; has:attachment</query>"));

  // One bad ID fails the whole search, even after the valid "ok-1". The cases cover a space, an
  // empty ID, a slash, a quote and an ID of 65 characters.
  const std::string bads[] = {"12 3", "", "a/b", "x\"y", std::string(65, 'a')};
  for (size_t i = 0; i < std::size(bads); ++i) {
    SCOPED_TRACE(bads[i]);
    // Each bad ID gets a folder of its own, so a refusal cannot be due to an ID left over from an
    // earlier pass.
    std::string folder = "Bad" + std::to_string(i);
    srv_.AddMessage(folder, MessageSpec{.ID = "ok-1"});
    srv_.AddMessage(folder, MessageSpec{.ID = bads[i]});
    auto r = search(Context::Background(), *client_, *base_, *token, folder);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "search response contained an invalid message ID");
  }
  srv_.SetOverride(Kind::Search, [](const ZimbraServer::Call&, httplib::Response& r) {
    r.set_content("<E><Body><SearchResponse><m id=\"1\"></E>", "text/xml");
    return true;
  });
  auto broken = search(Context::Background(), *client_, *base_, *token, "Inbox");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message(), "could not parse search response");
}

TEST_F(SOAPTest, GetMessageChecksTheID) {
  auto token = authenticate(Context::Background(), *client_, *base_, kUser, kPassword);
  ASSERT_TRUE(token.has_value());
  srv_.AddMessage("Inbox", MessageSpec{.ID = "257", .Subject = "May", .Date = "1"});
  // ReplyID makes the server answer with another ID than the one asked for. The comparison is
  // exact: "260 " with its trailing space does not match "260".
  srv_.AddMessage("Inbox", MessageSpec{.ID = "258", .ReplyID = "259"});
  srv_.AddMessage("Inbox", MessageSpec{.ID = "260", .ReplyID = "260 "});
  auto m = getMessage(Context::Background(), *client_, *base_, *token, "257");
  ASSERT_TRUE(m.has_value()) << m.error().message();
  EXPECT_EQ(m->Subject, "May");
  EXPECT_THAT(srv_.Https().Requests().back().Body,
              HasSubstr("<GetMsgRequest xmlns=\"urn:zimbraMail\"><m id=\"257\" read=\"0\"/>"));
  for (const char* id : {"258", "260"}) {
    auto r = getMessage(Context::Background(), *client_, *base_, *token, id);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "message response did not match the requested message");
  }
  srv_.SetOverride(Kind::GetMsg, [](const ZimbraServer::Call&, httplib::Response& r) {
    // The ID matches here, so the failure can only come from the size, and it is reported as a
    // parse error rather than a mismatch.
    r.set_content(ZimbraServer::Envelope("<GetMsgResponse><m id=\"257\"><mp s=\"big\"/></m>"
                                         "</GetMsgResponse>"),
                  "text/xml");
    return true;
  });
  auto bad = getMessage(Context::Background(), *client_, *base_, *token, "257");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().message(), "could not parse message response");
}

}  // namespace
}  // namespace tolvo::mailbox
