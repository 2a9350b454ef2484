// The table filled with the functions of a libcurl (and OpenSSL) linked
// into the program.
#include "net/curl_api.h"

namespace tolvo::net {

Status bindCurl(CurlAPI& api, std::vector<platform::SharedLibrary>&) {
#define TOLVO_CURL_ADDRESS(field, function) api.field = &function;
  TOLVO_CURL_FUNCTIONS(TOLVO_CURL_ADDRESS)
#undef TOLVO_CURL_ADDRESS
  return OK();
}

Status bindSSL(CurlAPI& api, std::vector<platform::SharedLibrary>&) {
  api.SSLCertStore = &SSL_CTX_get_cert_store;
  return OK();
}

}  // namespace tolvo::net
