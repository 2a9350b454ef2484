// The table filled from libcurl (and libssl) opened by name while the
// program runs.
#include "net/curl_api.h"
#include "platform/shared_library.h"

#if !defined(TOLVO_CURL_LIBRARY) || !defined(TOLVO_SSL_LIBRARY)
#error "TOLVO_CURL_LIBRARY and TOLVO_SSL_LIBRARY name the files to open (set by the build)"
#endif

namespace tolvo::net {

Status bindCurl(CurlAPI& api, std::vector<platform::SharedLibrary>& opened) {
  auto curl = platform::SharedLibrary::Open(TOLVO_CURL_LIBRARY);
  if (!curl) return Fail(curl.error());
  Status bound = OK();
#define TOLVO_CURL_BIND(field, function) \
  if (bound) bound = curl->Bind(#function, api.field);
  TOLVO_CURL_FUNCTIONS(TOLVO_CURL_BIND)
#undef TOLVO_CURL_BIND
  if (!bound) return bound;
  opened.push_back(std::move(*curl));
  return OK();
}

Status bindSSL(CurlAPI& api, std::vector<platform::SharedLibrary>& opened) {
  // Already loaded by libcurl itself; opening it again only finds it.
  auto ssl = platform::SharedLibrary::Open(TOLVO_SSL_LIBRARY);
  if (!ssl) return Fail(ssl.error());
  if (Status bound = ssl->Bind("SSL_CTX_get_cert_store", api.SSLCertStore); !bound) return bound;
  opened.push_back(std::move(*ssl));
  return OK();
}

}  // namespace tolvo::net
