#pragma once
// The promotion view: another app's full-screen picture that slides in from the right, with a
// play-now button and a close button. A tap on the picture or on play-now opens the app's store
// page; close dismisses it. The controller polls the pointer itself.
#include <memory>
#include <string>

#include "engine/Object.h"
#include "engine/Render.h"
#include "engine/Report.h"
#include "engine/Sequence.h"

// Covers the scene's buttons while it is up, as its presses come before the scene's.
class PromotionInterstitialController : public engine::Behaviour, public engine::PressRules {
 public:
  using Ref = engine::Ref;
  using Vec3 = engine::Vec3;

  Ref interAd, closeBt, playNowBt;  // set in the view's template
  Ref selectedObj;
  Vec3 closeScl{1, 1, 1}, playNowScl{1, 1, 1};

  // The picture is this many world units across per texture pixel before it is fitted.
  static constexpr float kPixelsPerUnit = 100;
  static constexpr float kSlideSeconds = 0.35f;
  // Screens taller than this (height over width) fit the picture by width.
  static constexpr float kTallAspect = 5.0f / 3.0f;

  PromotionInterstitialController() : engine::PressRules(1) {}
  void Start() override;
  std::vector<engine::GameObject*> AcceptedButtons() override;
  void Update() override;

  void SetTexture(std::shared_ptr<engine::Texture> tex);
  void OnAdClick();
  void OnCloseClick();
  engine::Sequence GoToStore(std::string packageName, float sec);
  engine::Sequence InterAdsShowAnim(float overTime);

 private:
  // Keeps the buttons on the picture's corners at their own size, whatever the picture's scale.
  void PlaceButtons(float scale, engine::Vec2 pictureSize);
};
