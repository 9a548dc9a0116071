#pragma once
// The game's one gateway to the ad SDK: the bottom banner, interstitials at fixed points of
// play, and one rewarded ad kept loaded for the reward layers. Static only; its state outlives
// scene loads, so an ad loaded in one scene can be shown in the other. Called on the main thread.
#include <cstdint>
#include <memory>
#include <string>

#include "ads/BannerView.h"
#include "ads/FullScreenAd.h"
#include "ads/MobileAds.h"

class AdmobUtils {
 public:
  AdmobUtils() = delete;

  static std::shared_ptr<ads::BannerView> bannerView;  // never destroyed, only hidden and shown
  static std::shared_ptr<ads::InterstitialAd> interstitial;
  static std::shared_ptr<ads::RewardedAd> rewardedAd;  // the reward layers show it themselves
  static int32_t playCount;
  static bool mobileAdsInited;
  static std::string bannerId;
  static std::string interstitialAdID;
  static std::string rewardedAdId;

  // No guard of its own: the home scene checks mobileAdsInited first.
  static void initMobileAds();
  static void showAdmobBanner();
  // Hides the banner; the next showAdmobBanner shows the same one again.
  static void destroyBanner();
  static void showInterstitialByPlayCount();
  // Shows the loaded interstitial, or starts a load for the next call.
  static void showInterstitial();
  static bool isInterstitialLoaded();
  static void loadInterstitial();
  static void loadRewardedVideo();
  static bool isRewardedLoaded();

  // Back to the values of a fresh start (tests, and a new run in the same process).
  static void Reset();

 private:
  // Runs on the SDK's thread: it only hands the work to the main thread.
  static void HandleInitCompleteAction(ads::InitializationStatus initstatus);
  static void _showAdmobBanner();
  static void RegisterEventHandlers(const std::shared_ptr<ads::RewardedAd>& ad);
};
