#include "ads/FullScreenAd.h"

#include "ads/Internal.h"

namespace ads {

namespace {

using detail::Name;
using detail::S;
using detail::Trace;

constexpr int kShowError = 1;
// What an impression of the house ad is worth, in micros.
constexpr int64_t kPaidMicros = 10000;

// Events reach the game from the next tick, as a real SDK's arrive after the call; an ad
// destroyed by then reports nothing.
void Later(const std::shared_ptr<FullScreenAd>& ad, void (*fire)(FullScreenAd&)) {
  S().events.push_back([ad, fire] {
    if (!ad->destroyed()) fire(*ad);
  });
}

template <class Ad>
void LoadFormat(AdKind kind, const std::string& adUnitId,
                std::function<void(std::shared_ptr<Ad>, std::optional<LoadAdError>)> callback) {
  Trace(Name(kind, "Load"));
  detail::ScheduleLoad([kind, adUnitId, callback = std::move(callback)](bool filled) {
    if (!filled) {
      LoadAdError e = detail::NoFill();
      Trace(Name(kind, "LoadFailed"), {{"error", e.message}});
      if (callback) callback(nullptr, e);
      return;
    }
    auto ad = std::make_shared<Ad>(detail::NextResponse(adUnitId));
    Trace(Name(kind, "Loaded"));
    if (callback) callback(std::move(ad), std::nullopt);
  });
}

}  // namespace

void FullScreenAd::Destroy() {
  Trace(Name(kind_, "Destroy"));
  // As on a phone, dropping the handle of an ad on screen does not take the ad down: it stays
  // until the player closes it, and reports nothing more (the race drops the start button's
  // interstitial as it loads a new one).
  destroyed_ = true;
}

void FullScreenAd::ShowFullScreen(std::function<void(Reward)> onReward) {
  Trace(Name(kind_, "Show"));
  auto self = shared_from_this();
  auto& s = S();
  const char* why = nullptr;
  if (destroyed_)
    why = "The ad was destroyed.";
  else if (shown_)
    why = "The ad has already been shown.";
  else if (s.showing.ad)
    why = "Another ad is already showing.";
  else if (s.settings.openfail)
    why = "The ad failed to open full screen content.";
  shown_ = true;
  if (why) {
    AdError e{kShowError, why};
    s.events.push_back([self, e] {
      if (self->destroyed()) return;
      Trace(Name(self->kind(), "OnAdFullScreenContentFailed"), {{"error", e.message}});
      self->OnAdFullScreenContentFailed.Invoke(e);
    });
    return;
  }
  s.presenter->Open(kind_, s.settings.length);  // if it throws, the ad stays used up and nothing is up
  s.showing = {self, detail::Now(), s.settings.length, std::move(onReward), false};
  Later(self, [](FullScreenAd& ad) {
    Trace(Name(ad.kind(), "OnAdFullScreenContentOpened"));
    ad.OnAdFullScreenContentOpened.Invoke();
  });
  Later(self, [](FullScreenAd& ad) {
    Trace(Name(ad.kind(), "OnAdImpressionRecorded"));
    ad.OnAdImpressionRecorded.Invoke();
  });
  Later(self, [](FullScreenAd& ad) {
    AdValue v{kPaidMicros, "USD"};
    Trace(Name(ad.kind(), "OnAdPaid"), {{"value", v.value}, {"currency", v.currencyCode}});
    ad.OnAdPaid.Invoke(v);
  });
}

void InterstitialAd::Load(const std::string& adUnitId, const AdRequest&, LoadCallback callback) {
  LoadFormat<InterstitialAd>(AdKind::Interstitial, adUnitId, std::move(callback));
}

void InterstitialAd::Show() { ShowFullScreen(nullptr); }

void RewardedAd::Load(const std::string& adUnitId, const AdRequest&, LoadCallback callback) {
  LoadFormat<RewardedAd>(AdKind::Rewarded, adUnitId, std::move(callback));
}

void RewardedAd::Show(std::function<void(Reward)> onReward) { ShowFullScreen(std::move(onReward)); }

}  // namespace ads
