/*
 * Fits a promotion picture to the screen, slides it in and turns pointer presses into a store
 * visit or a dismissal. SetTexture starts it: it scales the picture, parks it beyond the right
 * edge, places the buttons and begins the slide. Update then remembers what was pressed and acts
 * only if the release hits the same object. Both ways out bring the banner back and destroy the
 * view's object, so nothing may use the view afterwards.
 */
#include "game/PromotionInterstitialController.h"

#include <algorithm>

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Time.h"
#include "game/AdmobUtils.h"
#include "game/ControllerHelpers.h"
#include "game/MyAPIController.h"
#include "game/StorePage.h"

namespace {
using engine::GameObject;
using engine::Vec2;
using engine::Vec3;

using controls::Clicked;
using controls::TapHits;

// A missing object yields a scale of 1, so callers need no null test.
Vec3 ScaleOf(const engine::Ref& r) { return r ? Vec3{r->localScale.x, r->localScale.y, 1} : Vec3{1, 1, 1}; }
void SetScale(const engine::Ref& r, Vec3 s) {
  if (r) r->localScale = {s.x, s.y};
}

// The buttons' world size and their inset from the picture's edges.
constexpr float kCloseInset = 0.45f;
constexpr float kPlayNowLift = 0.8f;
}  // namespace

// Update puts these scales back on release, so the buttons must already have the size PlaceButtons
// gives them, or a release would undo it.
void PromotionInterstitialController::Start() {
  closeScl = ScaleOf(closeBt);
  playNowScl = ScaleOf(playNowBt);
}

void PromotionInterstitialController::SetTexture(std::shared_ptr<engine::Texture> tex) {
  if (!interAd || !tex) return;
  auto sprite = engine::Sprite::FromTexture(std::move(tex), {0.5f, 0.5f}, kPixelsPerUnit, "promotionInterstitial");
  auto* sr = interAd->GetComponent<engine::SpriteRenderer>();
  if (!sr) sr = &interAd->AddComponent<engine::SpriteRenderer>();
  sr->sprite = sprite;
  if (auto* c = interAd->GetComponent<engine::Collider>()) c->size = sprite->size();

  // At least one pixel each way, so the aspect ratio never divides by zero.
  const int sw = std::max(1, engine::Screen::width), sh = std::max(1, engine::Screen::height);
  const float H = 2 * engine::Camera::orthographicSize;
  const float W = H * static_cast<float>(sw) / static_cast<float>(sh);
  const float w = sprite->size().x, h = sprite->size().y;
  if (w <= 0 || h <= 0) return;
  float s = 0, shownWidth = 0;
  // H / W below 5/3, compared on whole pixels so exactly 5/3 is never lost to rounding.
  if (3 * static_cast<long long>(sh) < 5 * static_cast<long long>(sw)) {
    // Wide screens are limited by height, tall ones by width, each keeping a 5% margin. With an
    // orthographicSize of 5, a 1080 by 1920 screen is 5.625 units wide, so a 1080-pixel picture,
    // 10.8 units, is shown 5.34 wide at a scale of about 0.495.
    s = 0.95f * H / h;
    shownWidth = s * w;
  } else {
    shownWidth = 0.95f * W;
    s = shownWidth / w;
  }
  interAd->localScale = {s, s};
  Vec3 p = interAd->position();
  // Puts the picture's left edge on the screen's right edge. This must precede the slide, which
  // starts from the current position.
  interAd->SetPosition({W / 2 + shownWidth / 2, p.y, p.z});
  PlaceButtons(s, {w, h});
  StartSequence(InterAdsShowAnim(kSlideSeconds));
}

// Dividing by the picture's scale cancels it for the buttons: at s = 0.5 an offset of 2 units
// becomes 4 and the button's scale becomes 2. The scale must therefore not be zero.
void PromotionInterstitialController::PlaceButtons(float s, Vec2 size) {
  auto place = [s](const Ref& bt, Vec2 worldOffset) {
    if (!bt) return;
    bt->localPosition = {worldOffset.x / s, worldOffset.y / s, bt->localPosition.z};
    bt->localScale = {1 / s, 1 / s};
  };
  const Vec2 half{size.x * s / 2, size.y * s / 2};
  place(closeBt, {half.x - kCloseInset, half.y - kCloseInset});
  place(playNowBt, {0, -half.y + kPlayNowLift});
}

// Moves at constant speed to x = 0 and sets that exactly at the end. The picture is tested on
// every pass, as closing the view can destroy it mid-slide.
engine::Sequence PromotionInterstitialController::InterAdsShowAnim(float overTime) {
  if (!interAd) co_return;
  const float startX = interAd->position().x;
  const double start = engine::Time::time();
  while (interAd) {
    const double t = engine::Time::time() - start;
    Vec3 p = interAd->position();
    if (t < overTime) {
      const float f = std::clamp(static_cast<float>(t / overTime), 0.0f, 1.0f);
      interAd->SetPosition({startX + (0 - startX) * f, p.y, p.z});
      co_await engine::NextFrame();
    } else {
      interAd->SetPosition({0, p.y, p.z});
      co_return;
    }
  }
}

// The picture itself is left out; Update tests it separately, after the buttons.
std::vector<GameObject*> PromotionInterstitialController::AcceptedButtons() {
  std::vector<GameObject*> out;
  if (!gameObject().activeInHierarchy()) return out;
  for (const Ref* r : {&playNowBt, &closeBt})
    if (*r) out.push_back(r->get());
  return out;
}

void PromotionInterstitialController::Update() {
  if (engine::Input::PointerPressed()) {
    std::vector<GameObject*> hits = TapHits();
    const std::vector<GameObject*> buttons = AcceptedButtons();
    // Buttons are searched before the picture, so they win where they lie over it, whatever the
    // order of the hits.
    for (GameObject* hit : hits)
      if (std::find(buttons.begin(), buttons.end(), hit) != buttons.end()) {
        selectedObj = hit;
        hit->localScale = {hit->localScale.x * 1.01f, hit->localScale.y * 1.01f};
        return;
      }
    for (GameObject* hit : hits)
      if (interAd == hit) {
        selectedObj = hit;
        return;
      }
  } else if (engine::Input::PointerReleased()) {
    SetScale(closeBt, closeScl);
    SetScale(playNowBt, playNowScl);
    // The selection is cleared before any action, so a release that misses leaves nothing for the
    // next one.
    const Ref pressed = selectedObj;
    selectedObj = Ref();
    if (!pressed) return;
    std::vector<GameObject*> hits = TapHits();
    for (GameObject* hit : hits) {
      if (closeBt == hit && pressed == closeBt) return OnCloseClick();
      if (playNowBt == hit && pressed == playNowBt) return OnAdClick();
    }
    // A press on the picture counts wherever on it the pointer is released, but a press that began
    // on a button does not.
    for (GameObject* hit : hits)
      if (interAd == hit && pressed == interAd) return OnAdClick();
  }
}

void PromotionInterstitialController::OnAdClick() {
  Clicked("OnAdClick");
  OptString package = MyAPIController::PromotionInterstitialPackageName();
  // With no package to open, the view stays up.
  if (!package) return;
  StartSequence(GoToStore(*package, 0.1f));
}

void PromotionInterstitialController::OnCloseClick() {
  Clicked("OnCloseClick");
  AdmobUtils::showAdmobBanner();
  engine::Engine::Get().Destroy(&gameObject());
}

// Takes the name by value, because the caller's string is gone by the time the wait ends.
engine::Sequence PromotionInterstitialController::GoToStore(std::string packageName, float sec) {
  auto wait = engine::WaitSeconds(sec);
  co_await wait;
  OpenStorePage(packageName);
  AdmobUtils::showAdmobBanner();
  engine::Engine::Get().Destroy(&gameObject());
}
