#pragma once
// What puts a full-screen ad on the screen. The SDK opens it, feeds it the countdown every frame
// and closes it; whoever sees the player close the ad (its close button, the back key) tells
// the SDK through Sdk::OnUserClosed.
#include "ads/FullScreenAd.h"

namespace ads {

class Presenter {
 public:
  virtual ~Presenter() = default;
  virtual void Open(AdKind kind, double length) = 0;
  // Seconds left of the ad's length, once a frame while it is up; 0 when it has run out.
  virtual void Countdown(double remaining) = 0;
  virtual void Close() = 0;
};

// Draws nothing. With `autoclose` set, it closes the ad once its length has run out.
class HeadlessPresenter : public Presenter {
 public:
  void Open(AdKind kind, double length) override;
  void Countdown(double remaining) override;
  void Close() override { open_ = false; }

  bool open() const { return open_; }
  AdKind kind() const { return kind_; }
  double remaining() const { return remaining_; }

 private:
  bool open_ = false;
  AdKind kind_ = AdKind::Interstitial;
  double remaining_ = 0;
};

}  // namespace ads
