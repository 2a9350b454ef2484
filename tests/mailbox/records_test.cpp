// Response records decoded by local name.
#include "mailbox/records.h"

#include <gtest/gtest.h>

namespace tolvo::mailbox {
namespace {

// Wraps a response in an envelope with the prefix s and an empty Header, so a decoder has to find
// Body by its local name and pass over the sibling before it.
std::string env(const std::string& body) {
  return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\"><s:Header/><s:Body>" +
         body + "</s:Body></s:Envelope>";
}

TEST(RecordsTest, AuthTokenByLocalNameOnly) {
  auto t = decodeAuthToken(
      env("<a:AuthResponse xmlns:a=\"urn:zimbraAccount\"><a:authToken> 0_tok&amp;en </a:authToken>"
          "<lifetime>1</lifetime></a:AuthResponse>"));
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(*t, " 0_tok&en ");  // as it came, not trimmed

  // Not on the path: an authToken elsewhere, or Body below another element.
  auto off = decodeAuthToken(env("<Other><authToken>x</authToken></Other>"));
  // A well-formed document without a token decodes to an empty string, not to an error. Callers
  // must therefore test for empty as well, as authenticate does when it reports a failed login.
  ASSERT_TRUE(off.has_value());
  EXPECT_EQ(*off, "");
  auto deep = decodeAuthToken(
      "<E><X><Body><AuthResponse><authToken>x</authToken></AuthResponse></Body></X></E>");
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(*deep, "");
  // The token has been read in full before the wrong closing tag turns up, yet the whole decode
  // fails: nothing is returned from a document that is not well formed.
  EXPECT_FALSE(decodeAuthToken("<E><Body><AuthResponse><authToken>x</Body></E>").has_value());
  EXPECT_FALSE(decodeAuthToken("not xml").has_value());
}

TEST(RecordsTest, SearchMessagesInDocumentOrder) {
  // Elements other than m are passed over, but an m without an id is kept with an empty ID, which
  // makes four records and not three. Rejecting such an ID is left to search. The last m shows
  // that attributes, too, are matched without regard to their prefix.
  auto s = decodeSearch(
      env("<SearchResponse xmlns=\"urn:zimbraMail\"><m id=\"3\"><su>x</su></m><c id=\"9\"/>"
          "<m id=\"1\"/><m/><z:m xmlns:z=\"urn:other\" z:id=\"7\"/></SearchResponse>"));
  ASSERT_TRUE(s.has_value());
  ASSERT_EQ(s->size(), 4u);
  EXPECT_EQ((*s)[0].ID, "3");
  EXPECT_EQ((*s)[1].ID, "1");
  EXPECT_EQ((*s)[2].ID, "");
  EXPECT_EQ((*s)[3].ID, "7");
}

TEST(RecordsTest, MessageWithNestedParts) {
  // Only text directly inside su counts: "Readings " and "May" are joined and the "bold" between
  // them is dropped. From keeps each e element whatever its type, because the sender is picked
  // later, in collectXLSX. Spaces around a size are ignored, and an empty size reads as 0.
  auto m = decodeMessage(env(
      "<GetMsgResponse xmlns=\"urn:zimbraMail\"><m id=\"257\" d=\"1762351380000\">"
      "<e a=\"to@example.com\" t=\"t\"/><e a=\"from@example.com\" t=\"f\"/>"
      "<su>Readings <b>bold</b>May</su>"
      "<mp part=\"TEXT\" ct=\"multipart/mixed\">"
      "<mp part=\"1\" ct=\"text/plain\" s=\"12\"/>"
      "<mp part=\"2\" ct=\"message/rfc822\"><mp part=\"2.1\" filename=\"a.xlsx\" s=\" 7 \"/></mp>"
      "</mp><mp part=\"3\" s=\"\"/></m></GetMsgResponse>"));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->ID, "257");
  EXPECT_EQ(m->Date, "1762351380000");
  EXPECT_EQ(m->Subject, "Readings May");
  ASSERT_EQ(m->From.size(), 2u);
  EXPECT_EQ(m->From[1].Address, "from@example.com");
  EXPECT_EQ(m->From[1].Type, "f");
  ASSERT_EQ(m->Parts.size(), 2u);
  const mimePart& top = m->Parts[0];
  EXPECT_EQ(top.Part, "TEXT");
  ASSERT_EQ(top.Children.size(), 2u);
  EXPECT_EQ(top.Children[0].Size, 12);
  ASSERT_EQ(top.Children[1].Children.size(), 1u);
  EXPECT_EQ(top.Children[1].Children[0].Filename, "a.xlsx");
  EXPECT_EQ(top.Children[1].Children[0].Size, 7);
  EXPECT_EQ(m->Parts[1].Size, 0);
}

// A processing instruction at the end makes the XML layer read the response
// a second time from its start: what the first reading collected must not
// stay.
TEST(RecordsTest, ResponseReadAgainDecodesOnce) {
  // The instruction goes inside Body, after the response element, so everything has been collected
  // once by the time the second reading starts.
  auto late = [](const std::string& body) { return env(body + "<?late?>"); };
  const std::string auth = "<AuthResponse><authToken>to&amp;ken</authToken></AuthResponse>";
  auto t = decodeAuthToken(late(auth));
  ASSERT_TRUE(t.has_value());
  // Without a reset between the readings this would come out as "to&kento&ken", and the search
  // below would return four messages instead of two.
  EXPECT_EQ(*t, "to&ken");

  auto s = decodeSearch(late("<SearchResponse><m id=\"3\"/><m id=\"1\"/></SearchResponse>"));
  ASSERT_TRUE(s.has_value());
  EXPECT_EQ(s->size(), 2u);

  auto m =
      decodeMessage(late("<GetMsgResponse><m id=\"9\"><su>Readings</su><e a=\"a@b\" t=\"f\"/>"
                         "<mp part=\"1\" ct=\"multipart/mixed\"><mp part=\"1.1\" "
                         "s=\"5\"/></mp></m></GetMsgResponse>"));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->Subject, "Readings");
  EXPECT_EQ(m->From.size(), 1u);
  ASSERT_EQ(m->Parts.size(), 1u);
  EXPECT_EQ(m->Parts[0].Children.size(), 1u);
}

TEST(RecordsTest, NonNumericSizeFailsTheDecode) {
  // A size of one space fails although an empty one reads as 0 and " 7 " reads as 7. The run of
  // twenty nines is past the largest int64_t, about 9.2e18, and must fail rather than wrap or be
  // clamped.
  for (const char* s : {"12x", "1.5", "99999999999999999999", "--1", " "}) {
    SCOPED_TRACE(s);
    EXPECT_FALSE(decodeMessage(env(std::string("<GetMsgResponse><m id=\"1\"><mp part=\"1\" s=\"") +
                                   s + "\"/></m></GetMsgResponse>"))
                     .has_value());
  }
}

TEST(RecordsTest, DocumentTypeDeclarations) {
  // A declared entity would let a 4 MiB response expand to hundreds of MiB;
  // none is ever declared, whichever declaration carries it.
  std::string refs;
  // Each reference is 3 bytes and would expand to 250, so 3,000 bytes of references would become
  // 250,000 characters of token.
  for (int i = 0; i < 1000; ++i) refs += "&a;";
  const std::string big = "<!ENTITY a \"" + std::string(250, 'x') + "\">";
  const std::string token =
      "<E><Body><AuthResponse><authToken>tok</authToken></AuthResponse></Body></E>";
  const std::string expand =
      "<E><Body><AuthResponse><authToken>" + refs + "</authToken></AuthResponse></Body></E>";
  // The cases pair two bodies: token has no references and decodes if the declarations are
  // acceptable, while expand refers to the entity a and has to fail as long as a stays undefined.
  struct Case {
    const char* name;
    std::string xml;
    bool ok;
  } cases[] = {
      {"one declaration is skipped", "<!DOCTYPE E>" + token, true},
      {"one with a subset is skipped unread", "<!DOCTYPE E [" + big + "]>" + token, true},
      {"its entity stays undefined", "<!DOCTYPE E [" + big + "]>" + expand, false},
      {"SYSTEM entity stays undefined",
       "<!DOCTYPE E [<!ENTITY a SYSTEM \"file:///etc/passwd\">]>" + expand, false},
      {"parameter entity stays undefined",
       "<!DOCTYPE E [<!ENTITY % p \"<!ENTITY a 'x'>\"> %p;]>" + expand, false},
      {"external subset is never read", "<!DOCTYPE E SYSTEM \"http://127.0.0.1:1/e.dtd\">" + expand,
       false},
      {"two declarations", "<!DOCTYPE E><!DOCTYPE E>" + token, false},
      {"the second one's entity", "<!DOCTYPE E><!DOCTYPE E [" + big + "]>" + expand, false},
      {"three declarations", "<!DOCTYPE E>\n<!DOCTYPE E>\n<!DOCTYPE E [" + big + "]>" + token,
       false},
      {"a declaration after the envelope", token + "<!DOCTYPE E>", false},
      {"an element after the envelope", token + "<E/>", false},
      {"comments and blank lines after the envelope", token + "\n<!-- end -->\n", true},
  };
  // EXPECT lets the remaining cases run after a failure, and the token is read only when there is
  // one.
  for (const Case& c : cases) {
    auto t = decodeAuthToken(c.xml);
    EXPECT_EQ(t.has_value(), c.ok) << c.name;
    if (c.ok && t.has_value()) EXPECT_EQ(*t, "tok") << c.name;
  }
  // The other two decoders follow the same rules: a second declaration fails the search, and an
  // undefined entity in a subject fails the message.
  EXPECT_FALSE(
      decodeSearch("<!DOCTYPE E><!DOCTYPE E><E><Body><SearchResponse/></Body></E>").has_value());
  EXPECT_FALSE(decodeMessage("<!DOCTYPE E [" + big + "]><E><Body><GetMsgResponse><m id=\"1\"><su>" +
                             refs + "</su></m></GetMsgResponse></Body></E>")
                   .has_value());
}

// Each part is the only child of the one before, so the tree is 250,000 levels deep. Code that
// used one stack frame per level could run out of stack while decoding, and also when m is
// destroyed at the end of the test.
TEST(RecordsTest, DeepPartTreesNeitherCrashNorLoseParts) {
  // About 4 MiB of nested parts, the most a response may hold.
  const int depth = 250000;
  std::string xml = "<E><Body><GetMsgResponse><m id=\"1\">";
  xml.reserve(depth * 16 + 100);
  for (int i = 0; i < depth; ++i) xml += "<mp part=\"1\">";
  for (int i = 0; i < depth; ++i) xml += "</mp>";
  xml += "</m></GetMsgResponse></Body></E>";
  auto m = decodeMessage(xml);
  ASSERT_TRUE(m.has_value());
  int seen = 0;
  // The walk is a loop for the same reason. It counts a part before looking for a child, so the
  // innermost one is included and the total must equal depth.
  for (const mimePart* p = &m->Parts.at(0);; p = &p->Children[0]) {
    ++seen;
    if (p->Children.empty()) break;
  }
  EXPECT_EQ(seen, depth);
}

}  // namespace
}  // namespace tolvo::mailbox
