#pragma once
// Interstitial and rewarded ads. Load results and the events below are delivered on the main
// thread, from Sdk::Tick (or, for a close, from Sdk::OnUserClosed).
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/Types.h"

namespace ads {

enum class AdKind { Interstitial, Rewarded };

class FullScreenAd : public std::enable_shared_from_this<FullScreenAd> {
 public:
  virtual ~FullScreenAd() = default;
  // False once the ad has been shown (a show, even a failed one, uses it up) or destroyed.
  bool CanShowAd() const { return !shown_ && !destroyed_; }
  // Takes the ad off the screen if it is up, without events; it reports nothing more.
  void Destroy();
  std::optional<ResponseInfo> GetResponseInfo() const { return info_; }
  AdKind kind() const { return kind_; }
  bool destroyed() const { return destroyed_; }

  Event<AdValue> OnAdPaid;
  Event<> OnAdImpressionRecorded;
  Event<> OnAdClicked;
  Event<> OnAdFullScreenContentOpened;
  Event<> OnAdFullScreenContentClosed;
  Event<AdError> OnAdFullScreenContentFailed;

  FullScreenAd(AdKind kind, ResponseInfo info) : kind_(kind), info_(std::move(info)) {}

 protected:
  void ShowFullScreen(std::function<void(Reward)> onReward);

 private:
  AdKind kind_;
  ResponseInfo info_;
  bool shown_ = false, destroyed_ = false;
};

class InterstitialAd : public FullScreenAd {
 public:
  using LoadCallback = std::function<void(std::shared_ptr<InterstitialAd>, std::optional<LoadAdError>)>;
  // The callback gets the ad, or an error.
  static void Load(const std::string& adUnitId, const AdRequest& request, LoadCallback callback);
  void Show();

  explicit InterstitialAd(ResponseInfo info) : FullScreenAd(AdKind::Interstitial, std::move(info)) {}
};

class RewardedAd : public FullScreenAd {
 public:
  using LoadCallback = std::function<void(std::shared_ptr<RewardedAd>, std::optional<LoadAdError>)>;
  static void Load(const std::string& adUnitId, const AdRequest& request, LoadCallback callback);
  // `onReward` runs when the countdown of the ad's length has run out; closing earlier earns nothing.
  void Show(std::function<void(Reward)> onReward);

  explicit RewardedAd(ResponseInfo info) : FullScreenAd(AdKind::Rewarded, std::move(info)) {}
};

}  // namespace ads
