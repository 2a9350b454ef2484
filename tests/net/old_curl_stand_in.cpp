// A shared library under libcurl's file name that has every function the
// client binds but says it is libcurl 7.74.0, older than the client accepts.
// Only curl_version_info is ever called.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

extern "C" {

curl_version_info_data* curl_version_info(CURLversion) {
  static curl_version_info_data info{};
  info.age = CURLVERSION_FIRST;
  info.version = "7.74.0";
  info.version_num = 0x074a00;
  return &info;
}

CURLcode curl_global_init(long) { return CURLE_FAILED_INIT; }
CURL* curl_easy_init() { return nullptr; }
void curl_easy_cleanup(CURL*) {}
CURLcode curl_easy_setopt(CURL*, CURLoption, ...) { return CURLE_FAILED_INIT; }
const char* curl_easy_strerror(CURLcode) { return "stand-in"; }
CURLM* curl_multi_init() { return nullptr; }
CURLMcode curl_multi_cleanup(CURLM*) { return CURLM_BAD_HANDLE; }
CURLMcode curl_multi_add_handle(CURLM*, CURL*) { return CURLM_BAD_HANDLE; }
CURLMcode curl_multi_remove_handle(CURLM*, CURL*) { return CURLM_BAD_HANDLE; }
CURLMcode curl_multi_perform(CURLM*, int*) { return CURLM_BAD_HANDLE; }
CURLMcode curl_multi_poll(CURLM*, curl_waitfd[], unsigned, int, int*) { return CURLM_BAD_HANDLE; }
CURLMsg* curl_multi_info_read(CURLM*, int*) { return nullptr; }
curl_slist* curl_slist_append(curl_slist*, const char*) { return nullptr; }
void curl_slist_free_all(curl_slist*) {}
CURLU* curl_url() { return nullptr; }
void curl_url_cleanup(CURLU*) {}
CURLUcode curl_url_set(CURLU*, CURLUPart, const char*, unsigned) { return CURLUE_BAD_HANDLE; }
CURLUcode curl_url_get(CURLU*, CURLUPart, char**, unsigned) { return CURLUE_BAD_HANDLE; }
void curl_free(void*) {}
}
