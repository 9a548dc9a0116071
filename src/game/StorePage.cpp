#include "game/StorePage.h"

#include <cctype>

#include "engine/Log.h"
#include "engine/Url.h"

namespace {
bool PlainPackageId(const std::string& id) {
  if (id.empty() || id.size() > 255) return false;
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '.' && c != '_') return false;
  return true;
}
}  // namespace

void OpenStorePage(const std::string& packageId) {
  if (!PlainPackageId(packageId)) {
    engine::Log::Warn("not opening the store for a malformed package id");
    return;
  }
  try {
    engine::Url::Open("market://details?id=" + packageId);
    return;
  } catch (const engine::UrlError&) {
  }
  try {
    engine::Url::Open(std::string("https://") + LB_STORE_WEB_HOST + "/store/apps/details?id=" + packageId);
  } catch (const engine::UrlError& e) {
    // Nothing else to fall back on; the game goes on.
    engine::Log::Error(std::string("cannot open the store page: ") + e.what());
  }
}
