/*
 * Fills a table of curl's functions by looking each one up by name at run time. Get runs Load on
 * its first call and remembers the outcome, failure included, so a missing library is not searched
 * for or warned about again until UseLibrary clears that memory. The state is plain globals with
 * no lock.
 */
#include "engine/Curl.h"

#include <dlfcn.h>

#include <memory>
#include <vector>

#include "engine/Log.h"

namespace engine::Curl {

namespace {
constexpr const char* kLibrary = "libcurl.so.4";
std::string library = kLibrary;
bool tried = false;
// Every table ever loaded stays: a transfer of an earlier library may still point at its own.
std::vector<std::unique_ptr<Api>> tables;
// Null both before the first Get and after a failed load; `tried` tells the two apart.
const Api* current = nullptr;

template <typename F>
bool Bind(void* handle, F& slot, const char* name, std::string& missing) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  // Keeps the first missing name only: if curl_url and curl_url_set are both absent, the warning
  // names curl_url.
  if (!slot && missing.empty()) missing = name;
  return slot != nullptr;
}

const Api* Load() {
  // RTLD_NOW makes unresolved symbols fail here, not in the middle of a transfer; RTLD_LOCAL keeps
  // curl's symbols from resolving those of libraries loaded later.
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    Log::Warn("HTTP: cannot load " + library + ": " + ValidUtf8(why ? why : "unknown error") +
              "; every request fails");
    return nullptr;
  }
  Api a{};
  std::string missing;
  Bind(handle, a.global_init, "curl_global_init", missing);
  Bind(handle, a.free, "curl_free", missing);
  Bind(handle, a.easy_init, "curl_easy_init", missing);
  Bind(handle, a.easy_setopt, "curl_easy_setopt", missing);
  Bind(handle, a.easy_getinfo, "curl_easy_getinfo", missing);
  Bind(handle, a.easy_strerror, "curl_easy_strerror", missing);
  Bind(handle, a.easy_cleanup, "curl_easy_cleanup", missing);
  Bind(handle, a.multi_init, "curl_multi_init", missing);
  Bind(handle, a.multi_add_handle, "curl_multi_add_handle", missing);
  Bind(handle, a.multi_remove_handle, "curl_multi_remove_handle", missing);
  Bind(handle, a.multi_perform, "curl_multi_perform", missing);
  Bind(handle, a.multi_poll, "curl_multi_poll", missing);
  Bind(handle, a.multi_info_read, "curl_multi_info_read", missing);
  Bind(handle, a.multi_cleanup, "curl_multi_cleanup", missing);
  Bind(handle, a.url, "curl_url", missing);
  Bind(handle, a.url_set, "curl_url_set", missing);
  Bind(handle, a.url_get, "curl_url_get", missing);
  Bind(handle, a.url_cleanup, "curl_url_cleanup", missing);
  if (!missing.empty()) {
    // Too old a curl; it stays mapped, which costs nothing more than a failed start.
    Log::Warn("HTTP: " + library + " has no " + missing + "; every request fails");
    return nullptr;
  }
  // Must follow the check above, since a missing global_init would be a null pointer.
  if (a.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
    Log::Warn("HTTP: " + library + " did not start; every request fails");
    return nullptr;
  }
  // Growing the vector moves the owning pointers, not the tables, so addresses handed out earlier
  // stay valid.
  tables.push_back(std::make_unique<Api>(a));
  return tables.back().get();
}
}  // namespace

const Api* Get() {
  if (!tried) {
    tried = true;
    current = Load();
  }
  return current;
}

bool Loaded() { return current != nullptr; }

void UseLibrary(const std::string& name) {
  // Nothing loads here; Loaded says false until a later Get succeeds.
  library = name.empty() ? kLibrary : name;
  tried = false;
  current = nullptr;
}

}  // namespace engine::Curl
