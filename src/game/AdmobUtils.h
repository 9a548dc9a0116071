#pragma once

// The game's ad service. Until the ad SDK is wired in nothing ever loads, so every query
// answers "nothing available" and each request only reports itself.
class AdmobUtils {
 public:
  static bool isInterstitialLoaded();
  static bool isRewardedLoaded();
  static void loadInterstitial();
  static void loadRewardedVideo();
  static void showInterstitial();
  static void showInterstitialByPlayCount();
};
