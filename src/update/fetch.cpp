/*
 * Obtains update packages under strict size limits, from local files or from an HTTPS feed. A feed
 * fetch runs in a fixed order: the small manifest is downloaded, its signature is checked, its
 * build and target are judged, and only then is the image requested, with the signed size as its
 * limit. Both downloads go through the same URL, host, redirect and length checks. The manifest
 * and image are finally verified together before they are returned.
 */
#include "update/fetch.h"

#include "base/encoding.h"
#include "base/quote.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "platform/bounded_read.h"
#include "platform/plain_file.h"
#include "update/ed25519.h"
#include "update/verify.h"

namespace tolvo::update {

Error ErrNotNewer() { return Error("update build is not newer than current build", &kNotNewer); }

Result<std::string> ReadRegularLimited(const std::filesystem::path& path, int64_t limit) {
  if (limit < 1) return Fail("invalid size limit");
  // The first look refuses a link without opening it; the second examines the opened file itself,
  // because the path may name something else by then.
  auto before = platform::LookNoFollow(path);
  if (!before) return Fail(before.error());
  if (!before->Regular) return Fail("update file is not a regular file");
  auto file = platform::InputFile::Open(path);
  if (!file) return Fail(file.error());
  auto opened = file->Look();
  if (!opened) return Fail(opened.error());
  if (!opened->Regular) return Fail("update file is not a regular file");
  // An empty file is refused here too, under the same message as one that is too large.
  if (opened->Size <= 0 || opened->Size > limit) return Fail("update file exceeds size limit");
  // The file may grow after the look: the bounded read sees one byte past
  // the limit.
  auto read = platform::ReadBounded(*file, static_cast<size_t>(limit));
  if (!read) return Fail(read.error());
  if (read->OverLimit) return Fail("update file exceeded size limit during read");
  return std::move(read->Bytes);
}

Result<net::URL> validateHTTPSURL(std::string_view text,
                                  const std::vector<std::string>& allowedHosts) {
  auto url = net::URL::Parse(TrimSpace(text));
  // An unavailable error keeps its kind for the caller; any other parse failure becomes the plain
  // invalid URL message below.
  if (!url && Is(url.error(), net::kUnavailable)) return Fail(url.error());
  if (!url || url->Scheme().empty()) return Fail("invalid update URL");
  if (url->Scheme() != "https") return Fail("update URL must use HTTPS");
  if (url->Hostname().empty() || url->HasUserInfo()) return Fail("invalid update URL host");
  // An empty list means no host restriction, so a caller that wants one must pass at least one
  // host.
  if (allowedHosts.empty()) return *url;
  const std::string host = ToLowerASCII(url->Hostname());
  for (const std::string& allowed : allowedHosts) {
    if (ToLowerASCII(TrimSpace(allowed)) == host) return *url;
  }
  return Fail(Str("update host ", Quote(host), " is not allowlisted"));
}

Result<net::Client> strictClient(const net::Client* client) {
  if (client != nullptr) return client->WithRedirectError(std::string(kRedirectRefusal));
  net::ClientOptions options;
  options.Timeout = kDownloadTimeout;
  options.RedirectError = std::string(kRedirectRefusal);
  return net::Client::New(std::move(options));
}

Result<std::string> downloadBounded(const Context& ctx, const net::Client* client,
                                    std::string_view url,
                                    const std::vector<std::string>& allowedHosts, int64_t limit) {
  auto parsed = validateHTTPSURL(url, allowedHosts);
  if (!parsed) return Fail(parsed.error());
  auto strict = strictClient(client);
  if (!strict) return Fail(strict.error());
  net::Request req;
  req.Method = "GET";
  req.URL = parsed->String();
  // One extra byte tells a body of exactly the limit from a longer one: with a limit of 8192, up
  // to 8193 bytes are read, and 8193 fails the size check below.
  req.ReadLimit = limit + 1;
  // A body is worth reading only from a 200 whose declared length fits.
  req.WantBody = [limit](const net::ResponseHead& head) {
    return head.Status == 200 && head.ContentLength <= limit;
  };
  auto resp = strict->Do(ctx, req);
  if (!resp) return Fail(resp.error());
  // The status and declared length are tested again because WantBody only declines the body;
  // without these tests a declined response would not be reported as the error it is.
  if (resp->Status != 200) return Fail(Str("update server returned HTTP ", resp->Status));
  if (resp->ContentLength > limit) return Fail("update payload exceeds size limit");
  if (static_cast<int64_t>(resp->Body.size()) > limit) {
    return Fail("update payload exceeded size limit");
  }
  return std::move(resp->Body);
}

Result<FeedPackage> FetchFromFeed(const Context& ctx, const net::Client* client,
                                  std::string_view manifestURL, std::string_view imageURL,
                                  int64_t runningBuild,
                                  const std::vector<std::string>& allowedHosts,
                                  std::string_view publicKey, std::string_view expectedArch,
                                  std::string_view expectedOS) {
  auto manifestBytes = downloadBounded(ctx, client, manifestURL, allowedHosts, kMaxManifestSize);
  if (!manifestBytes) return Fail(manifestBytes.error());
  auto m = ParseManifest(*manifestBytes);
  if (!m) return Fail(m.error());
  if (publicKey.size() != kPublicKeySize) return Fail("invalid publisher public key");
  auto sig = Base64Decode(m->Signature);
  // Until this passes, the manifest's fields are unproven, so its build, target and size are not
  // acted on earlier.
  if (!sig || sig->size() != kSignatureSize ||
      !VerifyEd25519(publicKey, SigningPayload(*m), *sig)) {
    return Fail("manifest signature verification failed");
  }
  // This comes before the target check, so a feed still offering build 41 to a program at build 41
  // reports "not newer" and costs no image request.
  if (m->Build <= runningBuild) return Fail(ErrNotNewer());
  if (m->OS != expectedOS || m->Arch != expectedArch || m->Size < 1 || m->Size > kMaxImageSize) {
    return Fail("manifest target or size invalid");
  }
  // Size was held between 1 and kMaxImageSize above, so it can serve directly as the download
  // limit.
  auto image = downloadBounded(ctx, client, imageURL, allowedHosts, m->Size);
  if (!image) return Fail(image.error());
  auto verified = Verify(*manifestBytes, *image, publicKey, runningBuild, expectedArch, expectedOS);
  if (!verified) return Fail(verified.error());
  return FeedPackage{std::move(*manifestBytes), std::move(*image), std::move(*verified)};
}

}  // namespace tolvo::update
