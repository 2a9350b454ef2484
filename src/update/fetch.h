// Bounded reads of update packages: over HTTPS from the feed, or from local
// files. Every read is bounded before it starts and again while it runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "base/result.h"
#include "net/client.h"
#include "net/url.h"
#include "update/manifest.h"
#include "update/target.h"

namespace tolvo::update {

// The feed's build is not newer than the running one: the absence of an
// update, not a failure. Recognise it with IsNotNewer (through any wraps).
inline constexpr ErrorKind kNotNewer{"not newer"};
Error ErrNotNewer();  // "update build is not newer than current build"
inline bool IsNotNewer(const Error& err) { return Is(err, kNotNewer); }

// The text of every refused redirect of a download.
inline constexpr std::string_view kRedirectRefusal = "update redirects are disabled";
// Per-request time limit of the default download client.
inline constexpr std::chrono::seconds kDownloadTimeout{60};

// ReadRegularLimited reads a plain file (not a link, folder or device) of 1 to
// `limit` bytes, checking the type before and after opening and the size
// before and while reading.
Result<std::string> ReadRegularLimited(const std::filesystem::path& path, int64_t limit);

// validateHTTPSURL accepts an https URL with a host and no user information
// whose host name, when `allowedHosts` is not empty, is one of them (both
// compared trimmed and in lower case; the port does not count).
Result<net::URL> validateHTTPSURL(std::string_view text,
                                  const std::vector<std::string>& allowedHosts);

// strictClient is `client` (or, when absent, a new client with TLS 1.2 or
// later, the system roots, no proxy and a 60-second limit per request) with
// every redirect refused as "update redirects are disabled".
Result<net::Client> strictClient(const net::Client* client);

// downloadBounded GETs the URL through strictClient and returns a body of at
// most `limit` bytes; a status other than 200, a declared length over the
// limit and a body over it are errors.
Result<std::string> downloadBounded(const Context& ctx, const net::Client* client,
                                    std::string_view url,
                                    const std::vector<std::string>& allowedHosts, int64_t limit);

struct FeedPackage {
  std::string ManifestBytes;
  std::string Image;
  Manifest Verified;
};

// FetchFromFeed downloads the manifest (8,192 bytes at most), checks its
// signature, and only for a signed, newer build with the expected target
// downloads the image (at most the signed size) and runs the full Verify. A
// build that is not newer gives ErrNotNewer without an image request.
Result<FeedPackage> FetchFromFeed(const Context& ctx, const net::Client* client,
                                  std::string_view manifestURL, std::string_view imageURL,
                                  int64_t runningBuild,
                                  const std::vector<std::string>& allowedHosts,
                                  std::string_view publicKey, std::string_view expectedArch,
                                  std::string_view expectedOS = kTargetOS);

}  // namespace tolvo::update
