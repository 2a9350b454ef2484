// The declared length of a response, as hostile servers write it.
#include <gtest/gtest.h>

#include "net/client.h"
#include "raw_https_server.h"

namespace tolvo::net {
namespace {

TEST(ContentLengthTest, AnUnreadableDeclaredLengthIsOverEveryBound) {
  struct Case {
    const char* name;
    std::string headers;  // the Content-Length lines, each ending in CRLF
    int64_t want;
  };
  const std::vector<Case> cases = {
      {"plain", "Content-Length: 5\r\n", 5},
      {"none", "", -1},
      {"the same value twice", "Content-Length: 5\r\nContent-Length: 5\r\n", 5},
      {"a list of one value", "Content-Length: 5, 5\r\n", 5},
      {"largest 64-bit value", "Content-Length: 9223372036854775807\r\n", kUnusableLength},
      {"overflow", "Content-Length: 9223372036854775808\r\n", kUnusableLength},
      {"far overflow", "Content-Length: 99999999999999999999999\r\n", kUnusableLength},
      {"minus", "Content-Length: -1\r\n", kUnusableLength},
      {"plus", "Content-Length: +5\r\n", kUnusableLength},
      {"junk after digits", "Content-Length: 5abc\r\n", kUnusableLength},
      {"junk", "Content-Length: five\r\n", kUnusableLength},
      {"empty", "Content-Length: \r\n", kUnusableLength},
      {"inner space", "Content-Length: 5 0\r\n", kUnusableLength},
      {"two values", "Content-Length: 5\r\nContent-Length: 7\r\n", kUnusableLength},
      {"two values, unusable first", "Content-Length: x\r\nContent-Length: 5\r\n", kUnusableLength},
      {"a list of two values", "Content-Length: 5, 7\r\n", kUnusableLength},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::RawHttpsServer srv("HTTP/1.1 200 OK\r\n" + c.headers +
                                    "Connection: close\r\n\r\nhello");
    auto client = Client::New({.ExtraCAFile = srv.CAFile()});
    ASSERT_TRUE(client.has_value()) << client.error().message();
    Request req;
    req.URL = srv.BaseURL() + "/x";
    req.ReadLimit = 1 << 20;
    int64_t seen = -2;
    // A caller's bound check, as every download makes it.
    req.WantBody = [&](const ResponseHead& head) {
      seen = head.ContentLength;
      return head.ContentLength <= (1 << 20);
    };
    auto r = client->Do(Context::Background(), req);
    ASSERT_TRUE(r.has_value()) << r.error().message();
    // libcurl itself refuses some forms before the head is complete; then
    // the caller is not asked, and the response still says "unusable".
    if (seen != -2) {
      EXPECT_EQ(seen, c.want);
    }
    EXPECT_EQ(r->ContentLength, c.want);
    EXPECT_EQ(r->BodyRead, c.want != kUnusableLength);
    EXPECT_EQ(r->Body, c.want == kUnusableLength ? "" : "hello");
  }
}

}  // namespace
}  // namespace tolvo::net
