#pragma once
// A banner anchored to an edge of the screen. It shows itself when its ad arrives, unless it
// has been hidden.
#include <memory>
#include <string>

#include "ads/Types.h"

namespace ads {

class BannerView : public std::enable_shared_from_this<BannerView> {
 public:
  // Hold it in a shared_ptr: a load reports back to it only while it lives.
  BannerView(std::string adUnitId, AdSize size, AdPosition position);
  void LoadAd(const AdRequest& request);
  // Throws std::logic_error once the banner is destroyed.
  void Show();
  void Hide();
  void Destroy();

  bool IsVisible() const { return loaded_ && shown_ && !destroyed_; }
  bool IsLoaded() const { return loaded_; }
  AdSize GetAdSize() const { return size_; }
  AdPosition GetPosition() const { return position_; }
  const std::string& GetAdUnitId() const { return adUnitId_; }

  Event<> OnBannerAdLoaded;
  Event<LoadAdError> OnBannerAdLoadFailed;

 private:
  std::string adUnitId_;
  AdSize size_;
  AdPosition position_;
  bool shown_ = true, loaded_ = false, destroyed_ = false;
};

}  // namespace ads
