/*
 * Exercises the HTTPS client over real TLS connections to servers started by the tests themselves.
 * A test registers files or handlers on a server, builds a client that trusts that server's CA,
 * and sends requests through Get or Do. The outcome is either a response, which also covers error
 * statuses and bodies left unread, or an error told apart by its message or with Is. Where a
 * request has to be refused early, the server's own record of requests shows that nothing arrived.
 * Handlers that stall wake when the server stops, so the cancel and deadline tests need not sit
 * out the full delay.
 */
#include "net/client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "https_server.h"

namespace tolvo::net {
namespace {

using std::chrono::milliseconds;
using ::testing::HasSubstr;
using testsupport::HttpsServer;

// The options are taken by value so the CA path can be filled in without touching the caller's
// copy; the other fields, such as Timeout, pass through. The check is an EXPECT because ASSERT
// returns without a value and cannot be used in a function that returns a Client.
Client trustingClient(const HttpsServer& srv, ClientOptions opt = {}) {
  opt.ExtraCAFile = srv.CAFile();
  auto c = Client::New(opt);
  EXPECT_TRUE(c.has_value());
  return *c;
}

// A handler that sends `first` at once and then stalls until the server stops.
HttpsServer::Handler stallingBody(HttpsServer& srv, std::string first) {
  // The text is captured by value because the handler runs after this function has returned. The
  // server is captured by reference and must outlive the handler.
  return [&srv, first](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&srv, first](size_t offset, httplib::DataSink& sink) {
                                       if (offset == 0) {
                                         sink.write(first.data(), first.size());
                                         return true;
                                       }
                                       // Reached once the first bytes have moved the offset past
                                       // 0. Returning false afterwards breaks the response off
                                       // instead of completing it.
                                       srv.SleepOrStop(milliseconds(20000));
                                       return false;
                                     });
  };
}

TEST(ClientTest, ReadsBodiesThroughTheBound) {
  HttpsServer srv;
  Client client = trustingClient(srv);
  const std::string body(1000, 'x');
  srv.ServeFile("/declared", body);
  srv.Handle("GET", "/chunked", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [&](size_t offset, httplib::DataSink& sink) {
                                       if (offset < body.size()) {
                                         // Each call sends 100 bytes from the current offset, so
                                         // the body length must stay a multiple of 100 or the last
                                         // slice would run past its end.
                                         sink.write(body.data() + offset, 100);
                                       } else {
                                         sink.done();
                                       }
                                       return true;
                                     });
  });
  struct Case {
    const char* path;
    int64_t limit;
    size_t want;
    int64_t declared;
  };
  // The limits sit one above, at and one below the body size. Hitting the limit is not an error:
  // with 999 the caller gets the first 999 bytes, BodyRead is still true and ContentLength still
  // reports 1000. A limit of 0 gives an empty body that counts as read. A chunked response
  // declares no length, reported as -1.
  for (const Case c : {Case{"/declared", 1001, 1000, 1000}, Case{"/declared", 1000, 1000, 1000},
                       Case{"/declared", 999, 999, 1000}, Case{"/declared", 0, 0, 1000},
                       Case{"/chunked", 1001, 1000, -1}, Case{"/chunked", 250, 250, -1}}) {
    SCOPED_TRACE(std::string(c.path) + " limit " + std::to_string(c.limit));
    auto r = client.Get(Context::Background(), srv.BaseURL() + c.path, c.limit);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    EXPECT_EQ(r->Status, 200);
    EXPECT_TRUE(r->BodyRead);
    EXPECT_EQ(r->ContentLength, c.declared);
    EXPECT_EQ(r->Body, body.substr(0, c.want));
  }
}

TEST(ClientTest, ErrorStatusIsAResponseWithoutBody) {
  HttpsServer srv;
  Client client = trustingClient(srv);
  auto r = client.Get(Context::Background(), srv.BaseURL() + "/missing", 1 << 20);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->Status, 404);
  // The limit of 1 MiB leaves ample room, so it is the status that keeps the body from being read.
  EXPECT_FALSE(r->BodyRead);
  EXPECT_EQ(r->Body, "");
}

TEST(ClientTest, WantBodySeesTheHeadBeforeTheBody) {
  HttpsServer srv;
  Client client = trustingClient(srv);
  srv.ServeFile("/big", std::string(5000, 'b'));
  Request req;
  req.URL = srv.BaseURL() + "/big";
  req.ReadLimit = 10000;
  ResponseHead seen;
  req.WantBody = [&](const ResponseHead& h) {
    seen = h;
    // 5000 is over 4096, so the callback declines the body although ReadLimit would have allowed
    // it. Declining is not an error: Do still returns the response, with BodyRead false.
    return h.ContentLength <= 4096;
  };
  auto r = client.Do(Context::Background(), req);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(seen.Status, 200);
  EXPECT_EQ(seen.ContentLength, 5000);
  EXPECT_FALSE(r->BodyRead);
  EXPECT_EQ(r->Body, "");
}

TEST(ClientTest, RefusesEveryRedirect) {
  HttpsServer srv;
  Client client = trustingClient(srv);
  srv.ServeFile("/target", "followed");
  for (int status : {301, 302, 303, 307, 308}) {
    SCOPED_TRACE(status);
    // The status is captured by value because the handler outlives this round of the loop; a
    // handler left by the loop also answers the strict client further down.
    srv.Handle("GET", "/moved", [&, status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Location", srv.BaseURL() + "/target");
    });
    // Clearing the record makes the count of /target below speak for this status alone.
    srv.ClearRequests();
    auto r = client.Get(Context::Background(), srv.BaseURL() + "/moved", 100);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "redirects are not allowed");
    EXPECT_TRUE(Is(r.error(), kRedirectRefused));
    EXPECT_EQ(srv.RequestCount("/target"), 0u);
  }
  // This yields a separate client with its own message; the last check of the block confirms that
  // the original keeps the default.
  auto strict = client.WithRedirectError("update redirects are disabled");
  auto r = strict.Get(Context::Background(), srv.BaseURL() + "/moved", 100);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "update redirects are disabled");
  EXPECT_EQ(client.Options().RedirectError, "redirects are not allowed");

  // A 3xx without a Location is not a redirect, just an answer.
  srv.Handle("GET", "/nolocation",
             [](const httplib::Request&, httplib::Response& res) { res.status = 302; });
  auto plain = client.Get(Context::Background(), srv.BaseURL() + "/nolocation", 100);
  ASSERT_TRUE(plain.has_value()) << plain.error().message();
  EXPECT_EQ(plain->Status, 302);
}

TEST(ClientTest, VerifiesTheServer) {
  // Without the test CA the system roots alone do not vouch for the server.
  {
    HttpsServer srv;
    srv.ServeFile("/x", "x");
    auto plain = Client::New();
    ASSERT_TRUE(plain.has_value());
    auto r = plain->Get(Context::Background(), srv.BaseURL() + "/x", 10);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().message(), HasSubstr("https request failed"));
    // The handshake fails before any HTTP request is sent, so the handler must never have been
    // reached.
    EXPECT_EQ(srv.RequestCount("/x"), 0u);
  }
  // A certificate for another host name.
  {
    // The client trusts the test CA here, which leaves the host name as the reason for the
    // refusal.
    HttpsServer srv(HttpsServer::Options{{"DNS:other.example"}, 0});
    srv.ServeFile("/x", "x");
    auto r = trustingClient(srv).Get(Context::Background(), srv.BaseURL() + "/x", 10);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(srv.RequestCount("/x"), 0u);
  }
  // A server that offers nothing newer than TLS 1.1.
  {
    // The CA is trusted and the certificate names the loopback address, so only the protocol
    // version is left to fail.
    HttpsServer srv(HttpsServer::Options{{"IP:127.0.0.1"}, TLS1_1_VERSION});
    srv.ServeFile("/x", "x");
    auto r = trustingClient(srv).Get(Context::Background(), srv.BaseURL() + "/x", 10);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(srv.RequestCount("/x"), 0u);
  }
}

TEST(ClientTest, RefusesBadRequestsBeforeConnecting) {
  HttpsServer srv;
  Client client = trustingClient(srv);
  // The port is one where a server really listens, so the refusal cannot be mistaken for a failed
  // connection.
  const std::string http = "http://127.0.0.1:" + std::to_string(srv.Port()) + "/x";
  EXPECT_FALSE(client.Get(Context::Background(), http, 10).has_value());
  EXPECT_FALSE(client.Get(Context::Background(), "not a url", 10).has_value());
  // Sent as it stands, the CRLF inside the value would start a second header line.
  auto injected =
      client.Get(Context::Background(), srv.BaseURL() + "/x", 10, {{"Cookie", "a=b\r\nX-Evil: 1"}});
  ASSERT_FALSE(injected.has_value());
  EXPECT_EQ(injected.error().message(), "invalid request header");
  EXPECT_TRUE(Is(injected.error(), kInvalidRequest));
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  auto early = client.Get(cancelled, srv.BaseURL() + "/x", 10);
  ASSERT_FALSE(early.has_value());
  EXPECT_TRUE(Is(early.error(), kCanceled));
  // Covers every request above at once: none of them got as far as the server.
  EXPECT_TRUE(srv.Requests().empty());
  // An unreadable CA file is reported when the client is built, not on its first request.
  EXPECT_FALSE(Client::New({.ExtraCAFile = "/nonexistent/ca.pem"}).has_value());
}

TEST(ClientTest, SendsPostBodyAndHeaders) {
  HttpsServer srv;
  Client client = trustingClient(srv);
  srv.Handle("POST", "/echo", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
  });
  Request req;
  req.Method = "POST";
  req.URL = srv.BaseURL() + "/echo";
  req.Headers = {{"Content-Type", "application/soap+xml; charset=utf-8"}};
  req.Body = std::string(3 << 20, 'p');  // large enough that curl would ask for 100-continue
  // The echo is 3145728 bytes plus a 36-byte prefix, well under this limit of 4194304. A smaller
  // limit would cut the echo short without an error and fail the comparison.
  req.ReadLimit = 4 << 20;
  auto r = client.Do(Context::Background(), req);
  ASSERT_TRUE(r.has_value()) << r.error().message();
  EXPECT_EQ(r->Body, "application/soap+xml; charset=utf-8|" + req.Body);
}

TEST(ClientTest, CancelAbortsATransferInFlight) {
  HttpsServer srv;
  Client client = trustingClient(srv);
  // The cancel is sent once the transfer has reached the phase under test,
  // signalled by an event rather than guessed with a sleep: the server has
  // the request but sends no head, or the client has the head and waits for
  // the rest of the body. A Context serves as the one-shot event.
  struct Case {
    const char* path;
    bool bodyRead;
  };
  for (const Case c : {Case{"/stall-head", false}, Case{"/stall-body", true}}) {
    SCOPED_TRACE(c.path);
    Context reached = Context::Background().WithCancel();
    // Registered again in each round because the handler holds that round's event. It captures a
    // copy, and cancelling the copy also wakes the waiter on the original.
    srv.Handle("GET", "/stall-head",
               [&srv, reached](const httplib::Request&, httplib::Response& res) {
                 reached.Cancel();
                 srv.SleepOrStop(milliseconds(20000));
                 res.set_content("late", "text/plain");
               });
    srv.Handle("GET", "/stall-body", stallingBody(srv, "first bytes"));
    Request req;
    req.URL = srv.BaseURL() + c.path;
    req.ReadLimit = 1000;
    req.WantBody = [&](const ResponseHead& head) {
      // When this callback runs the head has arrived, so the cancel lands in the body phase and
      // the error must also match kBodyRead. The stalled-head case is cancelled before any head
      // exists and must not match it.
      if (c.bodyRead) reached.Cancel();
      return head.Status == 200;
    };
    Context ctx = Context::Background().WithCancel();
    std::atomic<std::chrono::steady_clock::rep> cancelledAt{0};
    std::thread canceller([&] {
      // The bound keeps the join below from hanging if the transfer never reaches the phase.
      reached.Wait(std::chrono::seconds(60));
      // Stored before the cancel is issued, so the measured interval includes the whole abort.
      cancelledAt = std::chrono::steady_clock::now().time_since_epoch().count();
      ctx.Cancel();
    });
    auto r = client.Do(ctx, req);
    auto returnedAt = std::chrono::steady_clock::now();
    // The join comes before the assertions: a failed ASSERT returns from the test, and destroying
    // a joinable thread would terminate the process. It also guarantees that cancelledAt has its
    // final value.
    canceller.join();
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(Is(r.error(), kCanceled)) << r.error().message();
    EXPECT_EQ(Is(r.error(), kBodyRead), c.bodyRead) << r.error().message();
    // The server would stall for 20 s; the abort came from the cancel.
    auto sinceCancel = returnedAt - std::chrono::steady_clock::time_point(
                                        std::chrono::steady_clock::duration(cancelledAt.load()));
    EXPECT_LT(sinceCancel, std::chrono::seconds(10));
  }

  // A deadline of the context and the client's own limit end it the same
  // way, in whatever phase the transfer happens to be when time runs out.
  auto r = client.Get(Context::Background().WithTimeout(milliseconds(300)),
                      srv.BaseURL() + "/stall-head", 1000);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(Is(r.error(), kDeadlineExceeded)) << r.error().message();
  // The context here has no deadline, so only the client's own Timeout can end this transfer.
  Client quick = trustingClient(srv, {.Timeout = milliseconds(300)});
  auto q = quick.Get(Context::Background(), srv.BaseURL() + "/stall-body", 1000);
  ASSERT_FALSE(q.has_value());
  EXPECT_TRUE(Is(q.error(), kDeadlineExceeded)) << q.error().message();
}

TEST(ClientTest, IgnoresProxiesAndKeepsNoCookies) {
  HttpsServer srv;
  // The handler echoes the Cookie header it received, so a client that had stored the first
  // answer's cookie would get it back as the second body.
  srv.Handle("GET", "/cookie", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Set-Cookie", "session=abc; Path=/");
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
  // A proxy that does not exist: a client that used it could not connect.
  for (const char* var : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
    setenv(var, "http://127.0.0.1:9", 1);
  }
  // Built while the proxy variables are set, and they stay set through both requests, so reading
  // them at either moment would show.
  Client client = trustingClient(srv);
  auto first = client.Get(Context::Background(), srv.BaseURL() + "/cookie", 100);
  auto second = client.Get(Context::Background(), srv.BaseURL() + "/cookie", 100);
  // Removed before the assertions, since a failed one returns early and would leave the variables
  // to later tests.
  for (const char* var : {"https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) unsetenv(var);
  ASSERT_TRUE(first.has_value()) << first.error().message();
  ASSERT_TRUE(second.has_value()) << second.error().message();
  EXPECT_EQ(second->Body, "");
}

TEST(ClientTest, OneClientServesManyThreads) {
  HttpsServer srv;
  Client client = trustingClient(srv);
  // Each file has its own length and letter, so a body delivered to the wrong request is noticed.
  for (int i = 0; i < 8; ++i)
    srv.ServeFile("/f" + std::to_string(i), std::string(100 + i, 'a' + i));
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int k = 0; k < 4; ++k) {
        // Neighbouring threads overlap on the same files: thread 6 asks for 6, 7, 0 and 1.
        int i = (t + k) % 8;
        auto r = client.Get(Context::Background(), srv.BaseURL() + "/f" + std::to_string(i), 1000);
        if (r && r->Body == std::string(100 + i, 'a' + i)) good++;
      }
    });
  }
  for (auto& t : threads) t.join();
  // 8 threads with 4 requests each make 32; a failed request or a wrong body lowers the count.
  EXPECT_EQ(good.load(), 32);
}

}  // namespace
}  // namespace tolvo::net
