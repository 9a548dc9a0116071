/*
 * Checks a package id and opens its page, trying the store app's link first and the web address
 * when that throws UrlError. If the second fails too, the error is logged and the caller is not
 * told.
 */
#include "game/StorePage.h"

#include "engine/Log.h"
#include "engine/Url.h"

bool IsValidPackageName(const std::string& id) {
  if (id.empty() || id.size() > 255) return false;
  int segments = 0;
  // True at the start and after each dot, which catches empty segments: "a.b1" passes, "a..b"
  // fails at the second dot, "a.b." at the final test, and "game" for having one segment.
  bool segmentStart = true;
  for (char ch : id) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c == '.') {
      if (segmentStart) return false;  // empty segment
      segmentStart = true;
      continue;
    }
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (segmentStart) {
      if (!letter) return false;
      ++segments;
      segmentStart = false;
    } else if (!letter && !(c >= '0' && c <= '9') && c != '_') {
      return false;
    }
  }
  return !segmentStart && segments >= 2;
}

void OpenStorePage(const std::string& packageId) {
  if (!IsValidPackageName(packageId)) {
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
