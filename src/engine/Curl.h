#pragma once
// libcurl, loaded the first time a request or an address check needs it: linking it would load
// it and its dozen libraries on every start, though most runs never make a request.
// Only the types and constants come from curl's headers; every call goes through this table.
#include <curl/curl.h>

#include <string>

namespace engine::Curl {

struct Api {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_free) free;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_url) url;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_url_cleanup) url_cleanup;
};

// The library, loaded and initialised on the first call; null when it cannot be loaded or
// lacks a function (said once in a warning). Main thread only, as the HTTP client.
const Api* Get();

// Whether the library has been loaded in this process.
bool Loaded();

// For tests: the library name the next Get loads; the one loaded before is forgotten (kept in
// memory, as curl cannot be unloaded safely). Empty restores the usual name.
void UseLibrary(const std::string& name);

}  // namespace engine::Curl
