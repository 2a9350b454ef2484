/*
 * Tests the HTTPS side of the updater against a local server: the URL check, the bounded download,
 * and the feed fetch that combines them with manifest verification. A fetch reads the manifest
 * first, checks signature, target and build number, and requests the image only if these pass,
 * with the signed size as its limit. The server's request counts show where a refused fetch
 * stopped. Sizes sit exactly at a limit or one byte past it, with and without a declared length.
 */
#include "update/fetch.h"

#include <gtest/gtest.h>

#include "base/strings.h"
#include "fixtures.h"
#include "https_server.h"

namespace tolvo::update {
namespace {

using namespace testing;
using testsupport::HttpsServer;

// Passed to the fetch as the current build; 50002 counts as newer, while 50001 itself and 40000 do
// not.
constexpr int64_t kRunning = 50001;

// A body sent without a declared length.
HttpsServer::Handler chunked(std::string body) {
  // The handler runs after this function has returned, and the content provider after the handler,
  // so each captures its own copy of the body.
  return [body](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream",
                                     [body](size_t, httplib::DataSink& sink) {
                                       sink.write(body.data(), body.size());
                                       // Ends the chunked stream; without it the client could not
                                       // tell that the body is complete.
                                       sink.done();
                                       return true;
                                     });
  };
}

TEST(ValidateHTTPSURL, ChecksSchemeHostAndAllowList) {
  struct Case {
    std::string url;
    std::vector<std::string> allowed;
    std::string want;  // empty: accepted
  };
  // The order of the checks shows in the messages: an unreadable URL, then the scheme, then the
  // host, then the allow-list. A user name is refused even if the host is listed. An empty list
  // admits any host, and a listed name must match the whole host, so "feed.example.com.evil" fails
  // despite its beginning.
  const std::vector<Case> cases = {
      {"", {}, "invalid update URL"},
      {"feed.example.com/manifest.json", {}, "invalid update URL"},
      {"https://exa mple.com/", {}, "invalid update URL"},
      {"http://feed.example.com/manifest.json", {}, "update URL must use HTTPS"},
      {"ftp://feed.example.com/", {}, "update URL must use HTTPS"},
      {"https://user@feed.example.com/", {}, "invalid update URL host"},
      {"https://user:pw@feed.example.com/", {"feed.example.com"}, "invalid update URL host"},
      {"https:feed.example.com", {}, "invalid update URL host"},
      {"https:///manifest.json", {}, "invalid update URL host"},
      {"  HTTPS://Anything.example/x?y#z \n", {}, ""},
      {"https://feed.example.com:8443/m", {" FEED.Example.COM "}, ""},
      {"https://FEED.example.com/m", {"other.example", "feed.example.com"}, ""},
      {"https://evil.example.com/m",
       {"feed.example.com"},
       "update host \"evil.example.com\" is not allowlisted"},
      {"https://Feed.Example.com.evil/m",
       {"feed.example.com"},
       "update host \"feed.example.com.evil\" is not allowlisted"},
  };
  for (const Case& c : cases) {
    auto got = validateHTTPSURL(c.url, c.allowed);
    if (c.want.empty()) {
      EXPECT_TRUE(got.has_value()) << c.url << ": " << got.error().message();
    } else {
      // Has to stop the test, since the next line reads an error that an accepted URL does not
      // have.
      ASSERT_FALSE(got.has_value()) << c.url;
      EXPECT_EQ(got.error().message(), c.want) << c.url;
    }
  }
}

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net::ClientOptions options;
    // Adds the test server's own authority to the client; DefaultClientTrustsOnlyTheSystemRoots
    // shows that the connection fails without it.
    options.ExtraCAFile = server_.CAFile();
    auto client = net::Client::New(options);
    ASSERT_TRUE(client.has_value()) << client.error().message();
    client_ = *client;
  }

  Result<std::string> download(const std::string& path, int64_t limit,
                               std::vector<std::string> allowed = {"127.0.0.1"}) {
    // client_ is filled in SetUp and stays empty until then. The function takes a pointer because
    // null selects a default client.
    return downloadBounded(ctx_, &*client_, server_.BaseURL() + path, allowed, limit);
  }

  // Publishes a package for the build at /feed.
  Manifest publish(int64_t build, std::string_view image, std::string os = "linux") {
    // Signs a manifest that fits the image and serves both. Publishing again replaces the earlier
    // package, and a test can then swap one of the two files to break the match.
    Manifest m = SignedManifest(key_, build, std::move(os), "amd64", image);
    server_.ServeFile("/feed/manifest.json", ManifestBytes(m), "application/json");
    server_.ServeFile("/feed/tolvo-v5", std::string(image));
    return m;
  }

  Result<FeedPackage> fetch(std::string_view key) {
    // The target asked for is fixed at amd64 and linux, so a package published for another system
    // must be refused.
    return FetchFromFeed(ctx_, &*client_, server_.BaseURL() + "/feed/manifest.json",
                         server_.BaseURL() + "/feed/tolvo-v5", kRunning, {"127.0.0.1"}, key,
                         "amd64", "linux");
  }
  Result<FeedPackage> fetch() { return fetch(key_.publicKey); }

  HttpsServer server_;
  std::optional<net::Client> client_;
  Context ctx_ = Context::Background().WithTimeout(std::chrono::seconds(30));
  SigningKey key_ = NewKey();
  std::string image_ = MakeELF(62, true);
};

TEST_F(FeedTest, DownloadsWithinTheBound) {
  // The limit is inclusive: 100 bytes pass a limit of 100, whether the length is declared or is
  // found only while reading.
  server_.ServeFile("/exact", std::string(100, 'a'));
  server_.Handle("GET", "/exact-chunked", chunked(std::string(100, 'b')));
  auto exact = download("/exact", 100);
  ASSERT_TRUE(exact.has_value()) << exact.error().message();
  EXPECT_EQ(*exact, std::string(100, 'a'));
  auto chunkedExact = download("/exact-chunked", 100);
  ASSERT_TRUE(chunkedExact.has_value()) << chunkedExact.error().message();
  EXPECT_EQ(chunkedExact->size(), 100u);
}

TEST_F(FeedTest, RefusesOversizeStatusAndRedirect) {
  // One byte over the limit of 8192. With a declared length the download is refused up front
  // ("exceeds"); without one it fails while reading ("exceeded").
  server_.ServeFile("/declared", std::string(8193, 'x'));
  server_.Handle("GET", "/undeclared", chunked(std::string(8193, 'x')));
  server_.Handle("GET", "/redirect", [&](const httplib::Request&, httplib::Response& res) {
    res.status = 302;
    res.set_header("Location", server_.BaseURL() + "/exact");
  });
  server_.ServeFile("/exact", "target");
  // Small bodies whose declared length cannot be read: over the bound too.
  for (const auto& [path, lengths] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"/overflowing", {"18446744073709551617"}},
           {"/negative", {"-1"}},
           {"/two-lengths", {"5", "6"}}}) {
    server_.Handle("GET", path, [lengths](const httplib::Request& req, httplib::Response& res) {
      // The header map keeps several values under one name, so both lengths are sent. The first
      // case is 2^64 + 1, which would wrap to 1 in 64 bits, and -1 is below any limit; both would
      // pass a careless comparison.
      for (const std::string& l : lengths) res.headers.emplace("Content-Length", l);
      chunked("small")(req, res);
    });
  }

  struct Case {
    std::string path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"/declared", "update payload exceeds size limit"},
      {"/undeclared", "update payload exceeded size limit"},
      {"/overflowing", "update payload exceeds size limit"},
      {"/negative", "update payload exceeds size limit"},
      {"/two-lengths", "update payload exceeds size limit"},
      {"/missing", "update server returned HTTP 404"},
  };
  for (const Case& c : cases) {
    auto got = download(c.path, 8192);
    ASSERT_FALSE(got.has_value()) << c.path;
    EXPECT_EQ(got.error().message(), c.want) << c.path;
  }

  auto redirect = download("/redirect", 8192);
  ASSERT_FALSE(redirect.has_value());
  // Searches within the message, as the client may put its own text around the reason.
  EXPECT_NE(redirect.error().message().find("update redirects are disabled"), std::string::npos)
      << redirect.error().message();
  EXPECT_EQ(server_.RequestCount("/exact"), 0u) << "the redirect was followed";
}

TEST_F(FeedTest, HostOutsideTheAllowListIsNeverContacted) {
  server_.ServeFile("/m", "x");
  // The body is one byte and the limit ten, so size cannot be the reason for the refusal.
  auto got = download("/m", 10, {"feed.example.com"});
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().message(), "update host \"127.0.0.1\" is not allowlisted");
  // The port is not part of the comparison, nor letter case and spaces.
  auto admitted = downloadBounded(ctx_, &*client_, Str("https://LOCALHOST:", server_.Port(), "/m"),
                                  {" LocalHost "}, 10);
  ASSERT_TRUE(admitted.has_value()) << admitted.error().message();
  // Counts both downloads: the single request is the admitted one, so the refused host was never
  // asked.
  EXPECT_EQ(server_.RequestCount("/m"), 1u);
}

TEST_F(FeedTest, DefaultClientTrustsOnlyTheSystemRoots) {
  server_.ServeFile("/m", "x");
  // Null selects the default client. The empty allow-list admits any host, which leaves the
  // certificate as the reason for the failure.
  auto got = downloadBounded(ctx_, nullptr, server_.BaseURL() + "/m", {}, 10);
  ASSERT_FALSE(got.has_value()) << "a certificate of the test CA was accepted";
  EXPECT_EQ(server_.RequestCount("/m"), 0u);
}

TEST_F(FeedTest, FetchesAndVerifiesANewerBuild) {
  Manifest m = publish(50002, image_);
  auto pkg = fetch();
  ASSERT_TRUE(pkg.has_value()) << pkg.error().message();
  EXPECT_EQ(pkg->Verified, m);
  EXPECT_EQ(pkg->Image, image_);
  // The bytes are handed on as received, because the signature has to be checked against them
  // again when the update is installed.
  EXPECT_EQ(pkg->ManifestBytes, ManifestBytes(m));
}

TEST_F(FeedTest, NotNewerMeansNoImageRequest) {
  for (int64_t build : {kRunning, int64_t{40000}}) {
    // Starts the count afresh for each build, so a request from the first round cannot hide in the
    // second.
    server_.ClearRequests();
    publish(build, image_);
    auto pkg = fetch();
    ASSERT_FALSE(pkg.has_value());
    EXPECT_TRUE(IsNotNewer(pkg.error())) << pkg.error().message();
    EXPECT_EQ(pkg.error().message(), "update build is not newer than current build");
    EXPECT_EQ(server_.RequestCount("/feed/tolvo-v5"), 0u);
  }
  // Recognised through wraps too.
  EXPECT_TRUE(IsNotNewer(Wrap("scheduled check", ErrNotNewer())));
  // The same text in a different error is not recognised: the test is for the error's identity, so
  // callers must not compare messages.
  EXPECT_FALSE(IsNotNewer(Error("update build is not newer than current build")));
}

TEST_F(FeedTest, UnsignedOrForeignManifestNeverFetchesTheImage) {
  publish(50002, image_);
  SigningKey other = NewKey();
  struct Case {
    std::string name, key, want;
  };
  const std::vector<Case> cases = {
      {"foreign key", other.publicKey, "manifest signature verification failed"},
      {"31-byte key", key_.publicKey.substr(0, 31), "invalid publisher public key"},
  };
  for (const Case& c : cases) {
    auto pkg = fetch(c.key);
    ASSERT_FALSE(pkg.has_value()) << c.name;
    EXPECT_EQ(pkg.error().message(), c.want) << c.name;
  }
  // Names a build but lacks the other fields, so it is rejected as malformed before any signature
  // can matter.
  server_.ServeFile("/feed/manifest.json", "{\"build\":1}");
  auto broken = fetch();
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().message(), "invalid manifest: missing field \"os\"");

  // Signed with the right key and newer, but made for windows, so only the target check can refuse
  // it.
  publish(50002, MakePE(kMachineAMD64, true), "windows");
  auto target = fetch();
  ASSERT_FALSE(target.has_value());
  EXPECT_EQ(target.error().message(), "manifest target or size invalid");
  // The count was never cleared, so it covers the four refusals above together.
  EXPECT_EQ(server_.RequestCount("/feed/tolvo-v5"), 0u);
}

TEST_F(FeedTest, ImageIsBoundBySignedSize) {
  publish(50002, image_);
  // One byte more than the signed size. The image's limit is that size, so reading stops there
  // instead of at some general maximum.
  server_.Handle("GET", "/feed/tolvo-v5", chunked(image_ + "x"));
  auto more = fetch();
  ASSERT_FALSE(more.has_value());
  EXPECT_EQ(more.error().message(), "update payload exceeded size limit");

  // One byte fewer stays within the limit, so a separate comparison of the sizes has to catch it.
  server_.Handle("GET", "/feed/tolvo-v5", chunked(image_.substr(1)));
  auto fewer = fetch();
  ASSERT_FALSE(fewer.has_value());
  EXPECT_EQ(fewer.error().message(), "binary size does not match manifest");

  // The right length with other content leaves the hash as the one check that can fail.
  server_.ServeFile("/feed/tolvo-v5", std::string(image_.size(), 'z'));
  auto other = fetch();
  ASSERT_FALSE(other.has_value());
  EXPECT_EQ(other.error().message(), "binary hash does not match manifest");
}

TEST_F(FeedTest, ManifestIsBoundTo8KiB) {
  publish(50002, image_);
  // 8 KiB is 8192 bytes, so this is one too many. The size error comes instead of a parse error,
  // which shows that the blanks never reach the manifest parser.
  server_.ServeFile("/feed/manifest.json", std::string(8193, ' '));
  auto declared = fetch();
  ASSERT_FALSE(declared.has_value());
  EXPECT_EQ(declared.error().message(), "update payload exceeds size limit");
  server_.Handle("GET", "/feed/manifest.json", chunked(std::string(8193, ' ')));
  auto undeclared = fetch();
  ASSERT_FALSE(undeclared.has_value());
  EXPECT_EQ(undeclared.error().message(), "update payload exceeded size limit");
}

TEST_F(FeedTest, ContextBoundsTheFetch) {
  publish(50002, image_);
  Context cancelled = Context::Background().WithCancel();
  cancelled.Cancel();
  auto got = FetchFromFeed(cancelled, &*client_, server_.BaseURL() + "/feed/manifest.json",
                           server_.BaseURL() + "/feed/tolvo-v5", kRunning, {}, key_.publicKey,
                           "amd64", "linux");
  ASSERT_FALSE(got.has_value());
  // Compares the kind of error, not its text, so cancellation must stay recognisable through
  // whatever the fetch adds around it.
  EXPECT_TRUE(Is(got.error(), kCanceled)) << got.error().message();
}

}  // namespace
}  // namespace tolvo::update
