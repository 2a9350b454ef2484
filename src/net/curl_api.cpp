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

Result<CurlAPI> load(std::vector<platform::SharedLibrary>& libraries) {
  CurlAPI api;
  if (Status bound = bindCurl(api, libraries); !bound) return Fail(bound.error());
  // Options the client depends on for its safety (https only) would be
  // refused one by one by an older library, so an older one is not used.
  const curl_version_info_data* info = api.VersionInfo(CURLVERSION_NOW);
  if (info == nullptr || info->version_num < kMinCurlVersion) {
    return Fail(
        Str("libcurl ", versionText(kMinCurlVersion), " or later is needed, found ",
            info == nullptr ? std::string("an unknown version") : versionText(info->version_num)));
  }
  // Once, before any handle exists, and never undone: handles may live
  // until the process ends.
  if (CURLcode code = api.GlobalInit(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    return Fail(Str("initialise libcurl: ", api.EasyStrerror(code)));
  }
  return api;
}

}  // namespace

Result<const CurlAPI*> Curl() {
  // Initialised exactly once even with concurrent first callers, and never
  // destroyed: the library it opened stays loaded until the process ends.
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
