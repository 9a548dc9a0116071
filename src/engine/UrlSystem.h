#pragma once
// How the platform opens a link: the desktop's handlers (UrlSystem.cpp), a browser's tabs and
// store app (web/UrlSystem.cpp).
#include <string>

namespace engine::Url {
// Whether the link went to something that shows it; `scheme` is the link's, lower-cased.
bool OpenWithSystem(const std::string& url, const std::string& scheme);
}  // namespace engine::Url
