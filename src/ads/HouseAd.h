#pragma once
// The stand-in's own ads on screen: a full-screen house ad over the game while an interstitial
// or rewarded ad is up, and the house banner at the edge while a banner is visible. Both are
// engine objects nearest the camera, kept across scene loads, so the trace lists them and the
// input script can tap them.
//
// While the full-screen ad is up the engine is frozen (no frame ticks), so the ad watches the
// player's hand itself: a tap on `adCloseBt` or the back key closes it, a tap on the picture
// is a click. Call Frame once a frame after the engine's frame and Sdk::Tick.
#include <cstdint>
#include <string>

#include "ads/Presenter.h"
#include "engine/Object.h"

namespace ads {

class HouseAds : public Presenter {
 public:
  // Installs itself as the SDK's presenter; the destructor puts the headless one back.
  HouseAds();
  ~HouseAds() override;
  HouseAds(const HouseAds&) = delete;
  HouseAds& operator=(const HouseAds&) = delete;

  void Open(AdKind kind, double length) override;
  void Countdown(double remaining) override;
  void Close() override;

  void Frame();

  bool open() const { return open_; }
  double remaining() const { return remaining_; }

  // Object names, for the script and the tests.
  static constexpr const char* kRoot = "houseAd";
  static constexpr const char* kClose = "adCloseBt";
  static constexpr const char* kPicture = "houseAdPicture";
  static constexpr const char* kInstall = "houseAdInstallBt";
  static constexpr const char* kCountdown = "adCountdown";
  static constexpr const char* kBanner = "adBanner";

 private:
  enum class Target { None, Close, Click };
  Target Hit() const;
  void SyncBanner();
  void DestroyBanner();

  bool open_ = false;
  AdKind kind_ = AdKind::Interstitial;
  double remaining_ = 0;
  int64_t openedFrame_ = -1;
  Target pressed_ = Target::None;
  engine::Ref root_, close_, countdown_;
  engine::Ref banner_;
  int bannerW_ = 0, bannerH_ = 0;
  bool bannerTop_ = false;
};

}  // namespace ads
