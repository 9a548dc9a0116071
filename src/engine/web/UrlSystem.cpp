// Links from a page: a store link goes to the store app where the browser hands market:// to it
// (Android's); anything else on the web opens in a new tab. A tab the browser blocks is a link
// that did not open, so the game offers what it offers when nothing opens it.
#include "engine/UrlSystem.h"

#include <emscripten.h>

namespace engine::Url {

namespace {
// clang-format off
EM_JS(int, lb_open_link, (const char* url, int store), {
  if (typeof window === 'undefined') return 0;  // node: no browser to open it
  var u = UTF8ToString(url);
  if (store) {
    if (!/Android/i.test(navigator.userAgent)) return 0;
    location.href = u;  // the store app takes it; the page stays where it is
    return 1;
  }
  var tab = window.open(u, '_blank', 'noopener');
  // With noopener the browser may hand back no window even when it opened one.
  return (tab !== null || !document.hasFocus()) ? 1 : 0;
});
// clang-format on
}  // namespace

bool OpenWithSystem(const std::string& url, const std::string& scheme) {
  if (scheme == "market") return lb_open_link(url.c_str(), 1) != 0;
  if (scheme != "http" && scheme != "https") return false;
  return lb_open_link(url.c_str(), 0) != 0;
}

}  // namespace engine::Url
