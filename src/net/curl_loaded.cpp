// The table filled from libcurl opened by name while the program runs.
#include "net/curl_api.h"
#include "platform/shared_library.h"

#ifndef TOLVO_CURL_LIBRARY
#error "TOLVO_CURL_LIBRARY names the libcurl file to open (set by the build)"
#endif

namespace tolvo::net {

Status bindCurl(CurlAPI& api, platform::SharedLibrary& library) {
  auto opened = platform::SharedLibrary::Open(TOLVO_CURL_LIBRARY);
  if (!opened) return Fail(opened.error());
  Status bound = OK();
#define TOLVO_CURL_BIND(field, function) \
  if (bound) bound = opened->Bind(#function, api.field);
  TOLVO_CURL_FUNCTIONS(TOLVO_CURL_BIND)
#undef TOLVO_CURL_BIND
  if (!bound) return bound;
  library = std::move(*opened);
  return OK();
}

}  // namespace tolvo::net
