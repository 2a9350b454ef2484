#include "net/curl_api.h"

#include "base/strings.h"
#include "net/client.h"

namespace tolvo::net {

namespace {

std::string versionText(unsigned v) { return Str(v >> 16, ".", (v >> 8) & 0xff, ".", v & 0xff); }

// What the first use loaded: the table, and the libraries its addresses
// point into (none when the build links libcurl).
struct Loaded {
  std::vector<platform::SharedLibrary> libraries;
  Result<CurlAPI> api;
};

// load keeps the libraries it opened in `keep` only when it succeeds; a
// library that cannot be used is closed again (libssl, once loaded, stays:
// OpenSSL never lets itself be unloaded, so it is opened only for a libcurl
// that passed the version check).
Result<CurlAPI> load(std::vector<platform::SharedLibrary>& keep) {
  CurlAPI api;
  std::vector<platform::SharedLibrary> opened;
  if (Status bound = bindCurl(api, opened); !bound) return Fail(bound.error());
  // Options the client depends on for its safety (https only) would be
  // refused one by one by an older library, so an older one is not used.
  const curl_version_info_data* info = api.VersionInfo(CURLVERSION_NOW);
  if (info == nullptr || info->version_num < kMinCurlVersion) {
    return Fail(
        Str("libcurl ", versionText(kMinCurlVersion), " or later is needed, found ",
            info == nullptr ? std::string("an unknown version") : versionText(info->version_num)));
  }
  if (Status bound = bindSSL(api, opened); !bound) return Fail(bound.error());
  // Once, before any handle exists, and never undone: handles may live
  // until the process ends.
  if (CURLcode code = api.GlobalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return Fail(Str("initialise libcurl: ", api.EasyStrerror(code)));
  }
  keep = std::move(opened);
  return api;
}

}  // namespace

Result<const CurlAPI*> Curl() {
  // Initialised exactly once even with concurrent first callers, and never
  // destroyed: the libraries it opened stay loaded until the process ends.
  static const Loaded* const loaded = [] {
    auto* l = new Loaded;
    l->api = load(l->libraries);
    return l;
  }();
  if (!loaded->api) {
    const Error& cause = loaded->api.error();
    return Fail(Error(Str("https is not available: ", cause.message()), &kUnavailable, cause));
  }
  return &*loaded->api;
}

}  // namespace tolvo::net
