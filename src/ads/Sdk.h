#pragma once
// The stand-in's control surface for the app and the tests: its settings, its once-a-frame
// tick and the player's hand on a full-screen ad.
//
// Timers run on the engine's real-time clock. Sdk::Tick, called once per frame after the
// engine's frame, fires what is due: the frame whose real time reaches `init` waits for a worker
// to run the completion (which posts), and the posted work runs at the start of the next frame.
// Load results and ad events are delivered from Tick, on the main thread.
//
// Until Configure is called the stand-in initialises but its loads never complete.
//
// Trace: the SDK's traffic shows as {"ad": "sdk", "call": NAME, ...}. Calls into it:
//   MobileAds.Initialize, BannerView.Create {width, height, position}, BannerView.LoadAd,
//   BannerView.Show, BannerView.Hide, BannerView.Destroy, InterstitialAd.Load,
//   InterstitialAd.Show, InterstitialAd.Destroy, RewardedAd.Load, RewardedAd.Show,
//   RewardedAd.Destroy.
// Its callbacks: MobileAds.InitComplete, BannerView.OnBannerAdLoaded,
//   BannerView.OnBannerAdLoadFailed {error}, InterstitialAd.Loaded,
//   InterstitialAd.LoadFailed {error}, RewardedAd.Loaded, RewardedAd.LoadFailed {error},
//   RewardedAd.Reward {type, amount}.
// The events, prefixed InterstitialAd. or RewardedAd.: OnAdPaid {value, currency},
//   OnAdImpressionRecorded, OnAdClicked, OnAdFullScreenContentOpened,
//   OnAdFullScreenContentClosed, OnAdFullScreenContentFailed {error}.
// Queries (CanShowAd, GetResponseInfo, sizes) are left out: the reward layer asks every frame.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ads/BannerView.h"
#include "ads/Presenter.h"
#include "ads/Settings.h"

namespace ads {

class Sdk {
 public:
  // Takes effect for what starts after it; reseeds the fill generator from `settings.seed`.
  static void Configure(const Settings& settings);
  static const Settings& settings();

  static void Tick();

  // The player closed the full-screen ad, or tapped it. Nothing happens when none is up.
  static void OnUserClosed();
  static void OnUserClicked();
  static bool FullScreenShowing();

  // Where MobileAdsEventExecutor's work goes instead of straight to the engine's next frame:
  // a recording notes the frame each runs in, a replay holds each for its recorded frame. Called
  // on the thread that posts. Null: straight to the engine again.
  static void SetPostHook(std::function<void(std::function<void()>)> hook);

  // Null puts back the headless presenter. The SDK does not own it.
  static void SetPresenter(Presenter* presenter);
  static Presenter& presenter();
  static HeadlessPresenter& headlessPresenter();

  // Banners that have started a load and still exist, oldest first.
  static std::vector<std::shared_ptr<BannerView>> Banners();
  // How many times `fill` has drawn from the generator.
  static uint64_t fillDraws();

  // Back to the state of a fresh start: initialisations cancelled (none completes), loads
  // and events dropped, the ad on screen closed, never-complete settings, the headless presenter.
  static void Reset();
};

}  // namespace ads
