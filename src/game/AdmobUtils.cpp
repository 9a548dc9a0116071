#include "game/AdmobUtils.h"

#include "engine/Events.h"

namespace {
void Report(const char* what) { engine::Events::Emit({{"ad", what}}); }
}  // namespace

bool AdmobUtils::isInterstitialLoaded() { return false; }
bool AdmobUtils::isRewardedLoaded() { return false; }
void AdmobUtils::loadInterstitial() { Report("loadInterstitial"); }
void AdmobUtils::loadRewardedVideo() { Report("loadRewardedVideo"); }
void AdmobUtils::showInterstitial() { Report("showInterstitial"); }
void AdmobUtils::showInterstitialByPlayCount() { Report("showInterstitialByPlayCount"); }
