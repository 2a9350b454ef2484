// The request texts and the checks made before anything is sent.
#include <gtest/gtest.h>

#include "mailbox/soap.h"

namespace tolvo::mailbox {
namespace {

TEST(ValidateBaseURLTest, AppliesEachRuleInOrder) {
  struct Case {
    const char* origin;
    const char* err;  // nullptr: accepted
  };
  const Case cases[] = {
      {"https://mail.example.com", nullptr},
      {"HTTPS://mail.example.com:8443", nullptr},
      {"https://mail.example.com/", nullptr},
      {"https://127.0.0.1:7071", nullptr},
      {"https://[::1]:7071/", nullptr},
      {"", "invalid base URL"},
      {"mail.example.com", "invalid base URL"},
      {"https://mail example.com", "invalid base URL"},
      {"https://mail.example.com:99999", "invalid base URL"},
      {"http://mail.example.com", "base URL must use https"},
      {"ftp://mail.example.com", "base URL must use https"},
      {"http://:443", "base URL must use https"},
      {"https://:443", "base URL must include a host"},
      {"https:mail.example.com", "base URL must include a host"},
      {"https://mail.example.com/zimbra", "use the HTTPS origin only, without a path"},
      {"https://mail.example.com//", "use the HTTPS origin only, without a path"},
      {"https://mail.example.com/%2F", "use the HTTPS origin only, without a path"},
      {"https://user@mail.example.com", "base URL must not include userinfo"},
      {"https://user:pw@mail.example.com/", "base URL must not include userinfo"},
      {"https://@mail.example.com", "base URL must not include userinfo"},
      {"https://mail.example.com?", "base URL must not include a query"},
      {"https://mail.example.com/?a=1", "base URL must not include a query"},
      {"https://mail.example.com#top", "base URL must not include a fragment"},
      // Earlier rules win over later ones.
      {"https://u@mail.example.com/zimbra?x#y", "use the HTTPS origin only, without a path"},
      {"https://u@mail.example.com?x#y", "base URL must not include userinfo"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.origin);
    auto u = validateBaseURL(c.origin);
    if (c.err == nullptr) {
      // The streamed operand is evaluated only when the expectation fails, so error() is not
      // called on an accepted URL.
      EXPECT_TRUE(u.has_value()) << u.error().message();
    } else {
      ASSERT_FALSE(u.has_value());
      EXPECT_EQ(u.error().message(), c.err);
    }
  }
}

TEST(ValidateFolderTest, AcceptsPathsAndRefusesTheRest) {
  for (const char* ok : {"Inbox", "Inbox/Readings 2024", "R", "a-b_c.d", "9"}) {
    EXPECT_TRUE(validateFolder(ok).has_value()) << ok;
  }
  // 128 characters is the longest accepted name; the 129-character entry in the refused list fixes
  // the other side of the limit.
  EXPECT_TRUE(validateFolder(std::string(128, 'a')).has_value());
  // Several entries differ from an accepted name by position or count alone. A space is fine
  // inside a name but not in front, and a single dot passes in a-b_c.d while two in a row fail
  // even inside a word, as in a..b.
  for (const std::string& bad :
       {std::string(""), std::string("/Inbox"), std::string("Inbox/../Sent"), std::string("a..b"),
        std::string("Tom's"), std::string("A&B"), std::string("a\"b"), std::string("a<b"),
        std::string("a\\b"), std::string(" Inbox"), std::string("Inbox\n"),
        std::string("Posteingang\xc3\xa4"), std::string(129, 'a')}) {
    SCOPED_TRACE(bad);
    auto s = validateFolder(bad);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().message(), "invalid folder name");
  }
}

TEST(XMLEscapeTest, EscapesCharacterData) {
  struct Case {
    std::string in, want;
  };
  // Tab, line feed and carriage return become character references, because an XML parser may
  // otherwise normalise them. Malformed UTF-8 yields one U+FFFD per byte, so the two bytes of the
  // cut sequence give two replacements, whereas the well-formed three-byte U+FFFE gives one. The
  // NUL row passes its length, since a string built from the bare literal would end at the NUL.
  const Case cases[] = {
      {"plain text", "plain text"},
      {"a<b>&\"c'", "a&lt;b&gt;&amp;&#34;c&#39;"},
      {"t\tn\nr\r", "t&#x9;n&#xA;r&#xD;"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {std::string("nul\0x", 5), "nul\xef\xbf\xbdx"},
      {"bell\x07", "bell\xef\xbf\xbd"},
      {"bad\xff\xfe", "bad\xef\xbf\xbd\xef\xbf\xbd"},
      {"cut\xe2\x82", "cut\xef\xbf\xbd\xef\xbf\xbd"},
      {"\xef\xbf\xbe", "\xef\xbf\xbd"},  // U+FFFE is not an XML character
      {"\xef\xbf\xbd", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(xmlEscape(c.in), c.want) << c.in;
}

TEST(RequestTextTest, EnvelopeHeaderAndEndpoint) {
  EXPECT_EQ(envelope("H", "B"),
            "<soap:Envelope xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope\"><soap:Header>H"
            "</soap:Header><soap:Body>B</soap:Body></soap:Envelope>");
  // The token is escaped as character data here, so & and < in it cannot change the structure of
  // the header.
  EXPECT_EQ(authHeader("0_t&k<"),
            "<context xmlns=\"urn:zimbra\"><authToken>0_t&amp;k&lt;</authToken></context>");
  // Both spellings must give the same endpoint, with no double slash before service.
  for (const char* origin : {"https://mail.example.com", "https://mail.example.com/"}) {
    auto base = validateBaseURL(origin);
    ASSERT_TRUE(base.has_value());
    EXPECT_EQ(soapEndpoint(*base), "https://mail.example.com/service/soap");
  }
  // The scheme is lowered to https, while the host keeps its case and the port is carried over.
  auto withPort = validateBaseURL("HTTPS://Mail.Example.com:8443");
  ASSERT_TRUE(withPort.has_value());
  EXPECT_EQ(soapEndpoint(*withPort), "https://Mail.Example.com:8443/service/soap");
}

}  // namespace
}  // namespace tolvo::mailbox
