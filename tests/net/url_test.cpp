/*
 * Pins how URL::Parse splits a text, which texts it refuses, and how a parsed URL is rebuilt. The
 * parts are compared as written: letter case, dot segments and an empty port stay untouched, so
 * code that compares hosts has to fold case itself.
 */
#include "net/url.h"

#include <gtest/gtest.h>

namespace tolvo::net {
namespace {

TEST(URLTest, ParsesPartsAsWritten) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* host;
    const char* hostname;
    const char* port;
    const char* path;
    bool query, fragment, userinfo, opaque;
  };
  const Case cases[] = {
      {"https://mail.example.com", "https", "mail.example.com", "mail.example.com", "", "", false,
       false, false, false},
      {"HTTPS://Mail.Example.com:8443/", "https", "Mail.Example.com", "Mail.Example.com", "8443",
       "/", false, false, false, false},
      {"https://h/a/../b", "https", "h", "h", "", "/a/../b", false, false, false, false},
      {"https://h?", "https", "h", "h", "", "", true, false, false, false},
      {"https://h#", "https", "h", "h", "", "", false, true, false, false},
      {"https://@h", "https", "h", "h", "", "", false, false, true, false},
      {"https://u:p@h:1/x?q=1#f", "https", "h", "h", "1", "/x", true, true, true, false},
      {"https://[::1]:99/x", "https", "[::1]", "::1", "99", "/x", false, false, false, false},
      {"https://:443", "https", "", "", "443", "", false, false, false, false},
      {"https:host", "https", "", "", "", "host", false, false, false, true},
      {"foo://bar/x", "foo", "bar", "bar", "", "/x", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto u = URL::Parse(c.text);
    ASSERT_TRUE(u.has_value()) << u.error().message();
    EXPECT_EQ(u->Scheme(), c.scheme);
    EXPECT_EQ(u->Host(), c.host);
    EXPECT_EQ(u->Hostname(), c.hostname);
    EXPECT_EQ(u->Port(), c.port);
    EXPECT_EQ(u->Path(), c.path);
    EXPECT_EQ(u->HasQuery(), c.query);
    EXPECT_EQ(u->HasFragment(), c.fragment);
    EXPECT_EQ(u->HasUserInfo(), c.userinfo);
    EXPECT_EQ(u->IsOpaque(), c.opaque);
  }
}

TEST(URLTest, RefusesWhatCannotBeAURL) {
  // These cover a missing scheme, a space, a port above 65535 or with a letter, an unclosed
  // bracket, a scheme starting with a digit, and control bytes. A CR LF let through could add a
  // header line to a request.
  for (const char* text :
       {"", "example.com", "/just/a/path", "https://ho st/", "https://h:99999", "https://h:12a",
        "https://[::1", "1https://h", "https://h/\r\nX: y", "https://h\x7f"}) {
    SCOPED_TRACE(text);
    auto u = URL::Parse(text);
    ASSERT_FALSE(u.has_value());
    EXPECT_EQ(u.error().message(), "invalid URL");
  }
}

TEST(URLTest, RebuildsWithPathAndQuery) {
  auto base = URL::Parse("https://Mail.example.com:8443/");
  ASSERT_TRUE(base.has_value());
  auto p = base->WithPath("/service/home/~/");
  ASSERT_TRUE(p.has_value());
  auto q = p->WithQuery(FormEncode({{"auth", "co"}, {"id", "257"}, {"part", "2.1"}}));
  ASSERT_TRUE(q.has_value());
  EXPECT_EQ(q->String(), "https://Mail.example.com:8443/service/home/~/?auth=co&id=257&part=2.1");
  EXPECT_FALSE(base->WithPath("no-slash").has_value());
  // Form encoding turns a space into "+" and escapes the UTF-8 bytes of é one by one, as %C3%A9.
  EXPECT_EQ(FormEncode({{"a b", "x&y=z/é"}}), "a+b=x%26y%3Dz%2F%C3%A9");
}

}  // namespace
}  // namespace tolvo::net
