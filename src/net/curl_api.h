// CurlAPI: the libcurl functions this component calls, as one table, and
// the one way to get it. Private to net.
//
// The programs do not link libcurl: with its own dependencies it is some
// thirty libraries that every start of every command would load, and only
// the network client needs them. The table is filled on the first use of the
// client or of URL parsing, from the library opened by name, and then kept
// for the life of the process (libcurl keeps state of its own that must not
// be unloaded under a transfer). A build may link libcurl instead (the static
// Windows programs do); the table then holds the linked functions and
// nothing is loaded.
//
// The one OpenSSL function the client needs beyond libcrypto comes the same
// way: it lives in libssl, which libcurl loads for itself, so linking it
// would only add it to every start.
//
// Each entry's type is taken from the library's own header, so a call that
// does not fit the function's signature fails to compile.
#pragma once

#include <curl/curl.h>
#include <openssl/ssl.h>

#include <type_traits>
#include <vector>

#include "base/result.h"
#include "platform/shared_library.h"

namespace tolvo::net {

// The oldest libcurl whose options the client relies on (the protocol lists
// given as text, CURLOPT_PROTOCOLS_STR, came with 7.85.0).
inline constexpr unsigned kMinCurlVersion = CURL_VERSION_BITS(7, 85, 0);

// The functions, as X(Field, curl_function) entries; both ways of filling the
// table go through this one list, so neither can miss an entry.
#define TOLVO_CURL_FUNCTIONS(X)                  \
  X(GlobalInit, curl_global_init)                \
  X(VersionInfo, curl_version_info)              \
  X(EasyInit, curl_easy_init)                    \
  X(EasyCleanup, curl_easy_cleanup)              \
  X(EasySetopt, curl_easy_setopt)                \
  X(EasyStrerror, curl_easy_strerror)            \
  X(MultiInit, curl_multi_init)                  \
  X(MultiCleanup, curl_multi_cleanup)            \
  X(MultiAddHandle, curl_multi_add_handle)       \
  X(MultiRemoveHandle, curl_multi_remove_handle) \
  X(MultiPerform, curl_multi_perform)            \
  X(MultiPoll, curl_multi_poll)                  \
  X(MultiInfoRead, curl_multi_info_read)         \
  X(SlistAppend, curl_slist_append)              \
  X(SlistFreeAll, curl_slist_free_all)           \
  X(URLNew, curl_url)                            \
  X(URLCleanup, curl_url_cleanup)                \
  X(URLSet, curl_url_set)                        \
  X(URLGet, curl_url_get)                        \
  X(Free, curl_free)

struct CurlAPI {
#define TOLVO_CURL_FIELD(field, function) decltype(&function) field = nullptr;
  TOLVO_CURL_FUNCTIONS(TOLVO_CURL_FIELD)
#undef TOLVO_CURL_FIELD
  // For the TLS context callback: the certificate store of curl's context.
  decltype(&SSL_CTX_get_cert_store) SSLCertStore = nullptr;

  // Set is curl_easy_setopt with the value's type checked against the
  // option's kind when it compiles: curl_easy_setopt takes its value as a
  // C variadic argument and would read an int where it expects a long.
  template <CURLoption Option, class T>
  CURLcode Set(CURL* easy, T value) const {
    constexpr int kind = Option / 10000 * 10000;
    static_assert(kind != CURLOPTTYPE_LONG || std::is_same_v<T, long>, "this option takes a long");
    static_assert(kind != CURLOPTTYPE_OBJECTPOINT ||
                      (std::is_pointer_v<T> && !std::is_function_v<std::remove_pointer_t<T>>),
                  "this option takes a data pointer");
    static_assert(kind != CURLOPTTYPE_FUNCTIONPOINT ||
                      (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>),
                  "this option takes a function pointer");
    static_assert(kind != CURLOPTTYPE_OFF_T || std::is_same_v<T, curl_off_t>,
                  "this option takes a curl_off_t");
    static_assert(kind != CURLOPTTYPE_BLOB, "blob options are not used");
    return EasySetopt(easy, Option, value);
  }
};

// Curl is the table, loaded and initialised (curl_global_init) on the first
// call from any thread. A failure is kept like a success: every later call
// returns the same error, of kind kUnavailable (client.h), reading
// "https is not available: <cause>".
Result<const CurlAPI*> Curl();

// bindCurl fills the table's libcurl entries and bindSSL its OpenSSL one, as
// the build chose: from the libraries opened by name, which they add to
// `opened` (the table is valid while those stay open), or from the linked
// functions. Used by Curl() only, which looks at libcurl's version between
// the two.
Status bindCurl(CurlAPI& api, std::vector<platform::SharedLibrary>& opened);
Status bindSSL(CurlAPI& api, std::vector<platform::SharedLibrary>& opened);

}  // namespace tolvo::net
