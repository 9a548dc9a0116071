/*
 * Starts the ad SDK and keeps one banner, one interstitial and one rewarded ad in static slots.
 * Initialisation ends in a queued step that shows the banner and fills the other slots. A
 * full-screen load first empties its slot and the callback refills it on success, so nothing
 * counts as loaded in between. A rewarded ad asks for its successor when it closes or fails to
 * open; an interstitial is replaced when a later showInterstitial finds none ready.
 */
#include "game/AdmobUtils.h"

#include "engine/Events.h"
#include "engine/Log.h"

namespace {
// Called before the work starts, so the event tells of an attempt, not of its success.
void Report(const char* what) { engine::Events::Emit({{"ad", what}}); }
}  // namespace

std::shared_ptr<ads::BannerView> AdmobUtils::bannerView;
std::shared_ptr<ads::InterstitialAd> AdmobUtils::interstitial;
std::shared_ptr<ads::RewardedAd> AdmobUtils::rewardedAd;
int32_t AdmobUtils::playCount = 1;
bool AdmobUtils::mobileAdsInited = false;
std::string AdmobUtils::bannerId = LB_AD_UNIT_BANNER;
std::string AdmobUtils::interstitialAdID = LB_AD_UNIT_INTERSTITIAL;
std::string AdmobUtils::rewardedAdId = LB_AD_UNIT_REWARDED;

// Repeats the initial values of the definitions above; a change to one must be made in both
// places.
void AdmobUtils::Reset() {
  bannerView = nullptr;
  interstitial = nullptr;
  rewardedAd = nullptr;
  playCount = 1;
  mobileAdsInited = false;
  bannerId = LB_AD_UNIT_BANNER;
  interstitialAdID = LB_AD_UNIT_INTERSTITIAL;
  rewardedAdId = LB_AD_UNIT_REWARDED;
}

void AdmobUtils::initMobileAds() {
  Report("initMobileAds");
  ads::MobileAds::Initialize(HandleInitCompleteAction);
}

void AdmobUtils::HandleInitCompleteAction(ads::InitializationStatus) {
  // The slots and flags have no lock, so they are touched inside the queued lambda and not in the
  // callback itself.
  ads::MobileAdsEventExecutor::ExecuteInUpdate([] {
    mobileAdsInited = true;
    showAdmobBanner();
    // The checks matter because a load destroys the ad already held: initialising twice would
    // otherwise throw away one that is ready.
    if (!isInterstitialLoaded()) loadInterstitial();
    if (!isRewardedLoaded()) loadRewardedVideo();
  });
}

void AdmobUtils::showAdmobBanner() {
  Report("showAdmobBanner");
  if (!bannerView) {
    _showAdmobBanner();
    return;
  }
  try {
    bannerView->Show();
  } catch (...) {
    // A banner that throws on Show is replaced by a new one, which is loaded from scratch.
    _showAdmobBanner();
  }
}

void AdmobUtils::_showAdmobBanner() {
  auto size = ads::AdSize::GetCurrentOrientationAnchoredAdaptiveBannerAdSizeWithWidth(ads::AdSize::FullWidth);
  bannerView = std::make_shared<ads::BannerView>(bannerId, size, ads::AdPosition::Bottom);
  bannerView->LoadAd(ads::AdRequest{});
}

void AdmobUtils::destroyBanner() {
  Report("destroyBanner");
  if (bannerView) bannerView->Hide();
}

void AdmobUtils::showInterstitialByPlayCount() {
  Report("showInterstitialByPlayCount");
  // The count starts at 1, so the first call already tries to show an ad. From 0, the first call
  // would only raise it to 1 and the second would show.
  if (playCount >= 1) {
    try {
      showInterstitial();
    } catch (...) {
      // A pause must never fail because an ad could not be shown.
    }
  } else {
    ++playCount;
  }
}

void AdmobUtils::showInterstitial() {
  Report("showInterstitial");
  if (isInterstitialLoaded())
    interstitial->Show();
  else
    loadInterstitial();
}

// An ad that is held but cannot be shown counts as not loaded, so showInterstitial destroys it and
// loads another.
bool AdmobUtils::isInterstitialLoaded() { return interstitial && interstitial->CanShowAd(); }

void AdmobUtils::loadInterstitial() {
  Report("loadInterstitial");
  if (interstitial) {
    interstitial->Destroy();
    interstitial = nullptr;
  }
  ads::InterstitialAd::Load(interstitialAdID, ads::AdRequest{},
                            [](std::shared_ptr<ads::InterstitialAd> ad, std::optional<ads::LoadAdError> error) {
                              // A failed load leaves the slot empty and is not retried here; the
                              // next showInterstitial starts a new one.
                              if (!ad || error) return;
                              interstitial = std::move(ad);
                            });
}

void AdmobUtils::loadRewardedVideo() {
  Report("loadRewardedVideo");
  if (rewardedAd) {
    rewardedAd->Destroy();
    rewardedAd = nullptr;
  }
  engine::Log::Info("Loading the rewarded ad.");
  ads::RewardedAd::Load(rewardedAdId, ads::AdRequest{},
                        [](std::shared_ptr<ads::RewardedAd> ad, std::optional<ads::LoadAdError> error) {
                          // No retry here either: the slot stays empty until loadRewardedVideo is
                          // called again.
                          if (!ad || error) {
                            engine::Log::Error("Rewarded ad failed to load an ad with error : " +
                                               (error ? error->GetMessage() : std::string()));
                            return;
                          }
                          auto info = ad->GetResponseInfo();
                          engine::Log::Info("Rewarded ad loaded with response : " +
                                            (info ? info->ToString() : std::string()));
                          rewardedAd = ad;
                          RegisterEventHandlers(ad);
                        });
}

bool AdmobUtils::isRewardedLoaded() { return rewardedAd && rewardedAd->CanShowAd(); }

void AdmobUtils::RegisterEventHandlers(const std::shared_ptr<ads::RewardedAd>& ad) {
  // No handler holds the ad: it would keep itself alive.
  ad->OnAdPaid += [](const ads::AdValue& v) {
    engine::Log::Info("Rewarded ad paid " + std::to_string(v.value) + " " + v.currencyCode + ".");
  };
  ad->OnAdImpressionRecorded += [] { engine::Log::Info("Rewarded ad recorded an impression."); };
  ad->OnAdClicked += [] { engine::Log::Info("Rewarded ad was clicked."); };
  ad->OnAdFullScreenContentOpened += [] { engine::Log::Info("Rewarded ad full screen content opened."); };
  ad->OnAdFullScreenContentClosed += [] {
    engine::Log::Info("Rewarded ad full screen content closed.");
    loadRewardedVideo();
  };
  // Failing to open uses up the ad as closing does, so both handlers load a new one. A failed load
  // does not come through here and so cannot loop.
  ad->OnAdFullScreenContentFailed += [](const ads::AdError& e) {
    engine::Log::Error("Rewarded ad failed to open full screen content with error : " + e.GetMessage());
    loadRewardedVideo();
  };
}
