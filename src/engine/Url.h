#pragma once
#include <functional>
#include <stdexcept>
#include <string>

namespace engine {

struct UrlError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

namespace Url {
// Opens a link with the system's handler. Throws UrlError when nothing can open it.
// In a headless run nothing opens: http and https count as opened, other schemes fail as on
// a desktop with no store app.
void Open(const std::string& url);
void SetHeadless(bool headless);
// Every attempt, with whether it opened.
void SetListener(std::function<void(const std::string& url, bool ok)> fn);
// The scheme of a link ("market", "https"), lower-cased; empty when it has none.
std::string Scheme(const std::string& url);
}  // namespace Url

}  // namespace engine
