/*
 * Takes a link's scheme from the text before its first colon and uses it to choose between
 * refusing the link, a fixed headless answer and the system's handler.
 */
#include "engine/Url.h"

#include <cctype>

#include "engine/UrlSystem.h"

namespace engine {
namespace Url {

namespace {
bool headless = false;
std::function<void(const std::string&, bool)> listener;

void Report(const std::string& url, bool ok) {
  if (listener) listener(url, ok);
}
}  // namespace

std::string Scheme(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return {};
  std::string s = url.substr(0, colon);
  // The cast matters: isalpha is undefined for negative char values, which UTF-8 bytes can be.
  if (!std::isalpha(static_cast<unsigned char>(s[0]))) return {};
  for (char& c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '+' && c != '-' && c != '.') return {};
    c = static_cast<char>(std::tolower(u));
  }
  return s;
}

void SetHeadless(bool h) { headless = h; }
void SetListener(std::function<void(const std::string&, bool)> fn) { listener = std::move(fn); }

void Open(const std::string& url) {
  std::string scheme = Scheme(url);
  bool web = scheme == "http" || scheme == "https";
  bool ok;
  if (scheme.empty())
    ok = false;
  else if (headless)
    ok = web;
  else
    ok = OpenWithSystem(url, scheme);
  // Reported before the throw, so the listener hears of failures too.
  Report(url, ok);
  if (!ok) throw UrlError("no application can open " + (scheme.empty() ? std::string("this link") : scheme + " links"));
}

}  // namespace Url
}  // namespace engine
