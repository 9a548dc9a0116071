/*
 * Runs the home scene's menu, its dialogs and the clicks on them. Start fits the layout and
 * records where each button rests; after that a press selects and shifts the first accepted button
 * under the pointer, and the release puts the buttons back and calls the handler only if that same
 * button is still under it. Tables of member pointers tie buttons to rest positions, handlers and
 * overlays, so a new button needs an entry in each table that applies. Blinks, slides, toasts and
 * the reward grant are coroutines that run on beside Update, some of them using counters or flags
 * to notice that they were overtaken.
 */
#include "game/HomeController.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <utility>

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "game/AdmobUtils.h"
#include "game/ControllerHelpers.h"
#include "game/GameParams.h"
#include "game/MyAPIController.h"
#include "game/PromotionIcons.h"
#include "game/StorePage.h"

using engine::GameObject;
using engine::Time;
using engine::Vec3;

using controls::Active;
using controls::EnableCollider;
using controls::SetActive;
using controls::SetLocal;
using controls::SetText;
using controls::ShowSprite;
using controls::Tint;

namespace {

// Pairs a button with the field for its resting position. Start fills that field and
// RestoreButtons reads it. The stars have no entry, since a press does not move them.
struct ButtonRest {
  engine::Ref HomeController::*button;
  Vec3 HomeController::*rest;
};

// The buttons that spring back on every release, in the order they are put back.
constexpr ButtonRest kButtons[] = {
    {&HomeController::startBt, &HomeController::startPos},
    {&HomeController::rateBt, &HomeController::ratePos},
    {&HomeController::tiltBt, &HomeController::tiltPos},
    {&HomeController::touchBt, &HomeController::touchPos},
    {&HomeController::soundBt, &HomeController::soundPos},
    {&HomeController::addCoinBt, &HomeController::addCoinPos},
    {&HomeController::yesBt, &HomeController::yesPos},
    {&HomeController::noBt, &HomeController::noPos},
    {&HomeController::arrowLeftBt, &HomeController::arrowLeftPos},
    {&HomeController::arrowRightBt, &HomeController::arrowRightPos},
    {&HomeController::icon1Bt, &HomeController::icon1BtPos},
    {&HomeController::icon2Bt, &HomeController::icon2BtPos},
    {&HomeController::icon3Bt, &HomeController::icon3BtPos},
    {&HomeController::rewardCloseBt, &HomeController::rewardClosePos},
    {&HomeController::rewardVideoBt, &HomeController::rewardVideoPos},
    {&HomeController::ratingCloseBt, &HomeController::ratingClosePos},
};

// Release searches these pairs. A button that is accepted for a press but has no entry here can be
// selected, yet its release does nothing.
struct ButtonHandler {
  engine::Ref HomeController::*button;
  void (HomeController::*handler)();
};

// The order in which a release looks for the button it fires.
constexpr ButtonHandler kHandlers[] = {
    {&HomeController::startBt, &HomeController::OnStartClick},
    {&HomeController::rateBt, &HomeController::OnRateClick},
    {&HomeController::tiltBt, &HomeController::OnTiltClick},
    {&HomeController::touchBt, &HomeController::OnTouchClick},
    {&HomeController::soundBt, &HomeController::OnSoundClick},
    {&HomeController::addCoinBt, &HomeController::OnAddCoinClick},
    {&HomeController::yesBt, &HomeController::OnYesClick},
    {&HomeController::noBt, &HomeController::OnNoClick},
    {&HomeController::arrowLeftBt, &HomeController::ArrowLeftClick},
    {&HomeController::arrowRightBt, &HomeController::ArrowRightClick},
    {&HomeController::rewardVideoBt, &HomeController::OnRewardVideoBtClick},
    {&HomeController::rewardCloseBt, &HomeController::OnRewardCloseBtClick},
    {&HomeController::icon1Bt, &HomeController::OnPromotionIcon1Click},
    {&HomeController::icon2Bt, &HomeController::OnPromotionIcon2Click},
    {&HomeController::icon3Bt, &HomeController::OnPromotionIcon3Click},
    {&HomeController::ratingCloseBt, &HomeController::OnRatingCloseBtClick},
    {&HomeController::star1, &HomeController::OnRatingStar1Click},
    {&HomeController::star2, &HomeController::OnRatingStar2Click},
    {&HomeController::star3, &HomeController::OnRatingStar3Click},
    {&HomeController::star4, &HomeController::OnRatingStar4Click},
    {&HomeController::star5, &HomeController::OnRatingStar5Click},
};

// What each open overlay lets a press select, topmost first; the menu takes the rest.
// No comes first: the focus ring starts on it, so a habitual Enter keeps the player in the game.
constexpr engine::Ref HomeController::*kExitButtons[] = {&HomeController::noBt, &HomeController::yesBt,
                                                         &HomeController::icon1Bt, &HomeController::icon2Bt,
                                                         &HomeController::icon3Bt};
// Offered only while no overlay is open, so a menu button behind a dialog cannot be selected
// through it.
constexpr engine::Ref HomeController::*kMenuButtons[] = {
    &HomeController::startBt, &HomeController::rateBt,      &HomeController::tiltBt,
    &HomeController::touchBt, &HomeController::soundBt,     &HomeController::addCoinBt,
    &HomeController::arrowLeftBt, &HomeController::arrowRightBt};
// Kept in rating order, because RateWith lights the first k by index.
constexpr engine::Ref HomeController::*kStars[] = {&HomeController::star1, &HomeController::star2,
                                                   &HomeController::star3, &HomeController::star4,
                                                   &HomeController::star5};

// How far a pressed button moves, right and down alike; the exit dialog's buttons use the smaller
// shift below.
constexpr float kPressed = 0.02f;
constexpr float kPressedInExit = 0.015f;

}  // namespace

void HomeController::Clicked(const char* handler) { controls::Clicked(handler); }

// Whether it is heard is decided in PlaySound, which also lets a null btClick pass.
void HomeController::PlayClick() { GameParams::PlaySound(btClick, 0); }

void HomeController::Awake() {
  engine::Engine::targetFrameRate = 60;
  // Has to be done before Start shows the control mode, the sound state and the coin balance.
  GameParams::GetSaveData();
  // The scene can be entered again after a race, so the flag keeps the ads from being set up
  // twice.
  if (!AdmobUtils::mobileAdsInited) AdmobUtils::initMobileAds();
}

void HomeController::Start() {
  engine::Engine::keepScreenOn = true;
  // Comes before the rest positions are recorded, because it moves the arrows and the add-coin
  // button. Recorded earlier, the first release would throw them back to their unfitted places.
  UpdateUIForAllResolution();
  for (const auto& b : kButtons)
    if (const Ref& bt = this->*b.button) this->*b.rest = bt->localPosition;
  SetText(ratingThanksText, controls::kThanksLow);
  btClick = gameObject().GetComponent<engine::AudioSource>();
  UpdateControlTypeBt();
  UpdateSoundBt();
  UpdateTotalCoin();
  MyAPIController::ShowPromotionInterstitial();
}

void HomeController::UpdateUIForAllResolution() {
  if (!promotionAdsLabel) return;
  // Half the height of the view in world units; the full view is 2h high and 2h * W / H wide.
  float h = engine::Camera::orthographicSize;
  float W = static_cast<float>(engine::Screen::width), H = static_cast<float>(engine::Screen::height);
  float ex = 0, ey = 0;
  if (auto* sr = promotionAdsLabel->GetComponent<engine::SpriteRenderer>(); sr && sr->sprite) {
    ex = sr->sprite->size().x * 0.5f;
    ey = sr->sprite->size().y * 0.5f;
  }
  Vec3 s = {promotionAdsLabel->localScale.x, promotionAdsLabel->localScale.y, 1};
  // Puts the label's left edge on the view's left edge, with the view centred on x = 0. For h = 5,
  // a 9:16 screen and a label 1 unit wide, x = 0.5 - 2.8125 = -2.3125.
  float x = (2 * ex) * s.x * 0.5f - (2 * h) * W / H * 0.5f;
  // The same for the top edge: with h = 5 and a label 1 unit high, y = 5 - 0.5 = 4.5.
  float y = (2 * h) * 0.5f - (2 * ey) * s.y * 0.5f;
  promotionAdsLabel->SetPosition({x, y, promotionAdsLabel->position().z});

  // The scene is laid out for a 9:16 view. The coin balance keeps to the top-right corner as
  // the label keeps to the left one; on a narrower view the arrows move in and the dialogs
  // shrink to its width, so nothing is cut off at the sides. Runs once, at the scene's start.
  constexpr float kDesignHalfWidth = 2.8125f;
  const float half = h * W / H;
  // Zero at 9:16 with h = 5, positive on wider views and negative on narrower ones. At 3:4 it is
  // 3.75 - 2.8125 = 0.9375.
  const float shift = half - kDesignHalfWidth;
  for (const Ref* r : {&coinBar, &addCoinBt})
    if (*r) (*r)->localPosition.x += shift;
  if (shift < 0) {
    constexpr float kArrowHalfWidth = 0.275f, kMargin = 0.05f;
    for (auto [r, side] : {std::pair{&arrowLeftBt, -1.0f}, std::pair{&arrowRightBt, 1.0f}})
      if (*r) {
        // The farthest an arrow's centre may lie from the middle. With half = 2.5 it is 2.5 -
        // 0.275 - 0.05 = 2.175; an arrow already closer in stays where it is.
        float reach = half - kArrowHalfWidth - kMargin;
        if (std::fabs((*r)->localPosition.x) > reach) (*r)->localPosition.x = side * reach;
      }
    constexpr float kDialogWidth = 5.0f;
    // Dialogs shrink only once the view is narrower than 5 units: half = 2.5 still gives 1, half =
    // 2.25 gives 4.5 / 5 = 0.9.
    const float fit = std::min(1.0f, 2 * half / kDialogWidth);
    for (const Ref* r : {&exitDialog, &rateUsDialog, &rewardLayer})
      if (*r) (*r)->localScale = {fit, fit};
  }
}

void HomeController::Update() {
  NoticeUnsavedProgress();
  // Once start is tapped the race is on its way: a question asked now could not be answered.
  if (engine::Input::BackPressed() && !startFlicker_) {
    engine::Input::PostponeRelease();
    // One Back closes one thing: the promotion first, then the reward layer, then whatever
    // OnBackClick finds.
    if (MyAPIController::IsPromotionInterstitialShowing())
      MyAPIController::DestroyPromotionInterstitial();
    else if (Active(rewardLayer))
      SetActiveRewardLayer(false);  // no click on this path
    else
      OnBackClick();
    // Every path above opens or closes an overlay: a finger held on a button under it must not
    // click when it lifts.
    LetGoOfPress();
    // Pointer input is not looked at in a frame that handled Back, so one frame cannot do both.
    return;
  }
  CheckBtClick();
}

void HomeController::Press(GameObject* bt, float offset) {
  selectedObj = bt;
  // The shift is relative to where the button stands. RestoreButtons therefore writes the recorded
  // position instead of undoing the shift.
  bt->Translate({offset, -offset, 0});
}

// Lists the buttons of a single layer. The order of the tests decides which one wins when several
// are open: rating dialog, exit dialog, reward layer, then the menu. Buttons the scene does not
// have are left out.
std::vector<GameObject*> HomeController::AcceptedButtons() {
  std::vector<GameObject*> out;
  auto add = [&](auto&& list) {
    for (auto m : list)
      if (const Ref& r = this->*m) out.push_back(r.get());
  };
  // An empty list makes every press on the scene miss while the promotion is up.
  if (MyAPIController::IsPromotionInterstitialShowing()) return out;
  if (Active(rateUsDialog)) {
    add(kStars);
    if (ratingCloseBt) out.push_back(ratingCloseBt.get());
  } else if (Active(exitDialog)) {
    add(kExitButtons);
  } else if (Active(rewardLayer)) {
    for (const Ref* r : {&rewardVideoBt, &rewardCloseBt})
      if (*r) out.push_back(r->get());
  } else {
    add(kMenuButtons);
  }
  return out;
}

void HomeController::CheckBtClick() {
  if (engine::Input::PointerPressed()) {
    std::vector<GameObject*> hits = controls::TapHits();
    // With nothing under the pointer the list is not needed, so the empty hits are reused.
    const std::vector<GameObject*> accepted = hits.empty() ? hits : AcceptedButtons();
    for (GameObject* hit : hits) {
      // Hits on things that are not buttons, or on buttons of a covered layer, are passed over,
      // and the search goes on to the next hit.
      if (std::find(accepted.begin(), accepted.end(), hit) == accepted.end()) continue;
      Ref h(hit);
      bool star = false;
      for (auto m : kStars) star = star || h == this->*m;
      if (star) {
        selectedObj = hit;  // stars get no pressed offset
        return;
      }
      // The rating dialog is tested first, as in AcceptedButtons, because the exit dialog may be
      // open under it. Only the first accepted hit is pressed.
      return Press(hit, !Active(rateUsDialog) && Active(exitDialog) ? kPressedInExit : kPressed);
    }
  } else if (engine::Input::PointerReleased()) {
    Release();
  }
  // Polled, since a video can become ready at any time while the layer is open. A frame that
  // accepts a press returns earlier and leaves this to the next one.
  UpdateVideoRewardBt();
}

void HomeController::RestoreButtons() {
  for (const auto& b : kButtons)
    if (const Ref& bt = this->*b.button) bt->localPosition = this->*b.rest;
}

// Both halves are needed: the button must look released, and with selectedObj empty the later lift
// finds nothing to fire.
void HomeController::LetGoOfPress() {
  RestoreButtons();
  selectedObj = Ref();
}

void HomeController::Release() {
  RestoreButtons();
  for (GameObject* hit : controls::TapHits()) {
    // Becomes empty once a handler has run, so one release fires at most one click even if several
    // buttons lie under the pointer.
    if (!selectedObj) break;
    for (const auto& h : kHandlers) {
      const Ref& bt = this->*h.button;
      // Pressed and released on the same button, or no click: pressing start, sliding to rate and
      // lifting there fires neither.
      if (bt == hit && bt == selectedObj) {
        (this->*h.handler)();
        selectedObj = Ref();
        break;
      }
    }
  }
  // Unlike the race, a press released elsewhere is forgotten.
  selectedObj = Ref();
}

void HomeController::OnBackClick() {
  Clicked("OnBackClick");
  // The rating dialog is closed through its own click handler, so this path plays the click sound,
  // unlike the toggle below.
  if (Active(rateUsDialog)) return OnRatingCloseBtClick();
  // Refreshed before the toggle, so the exit dialog opens with its icons already up to date.
  RefreshPromotionIcons();
  SetActive(exitDialog, !(exitDialog && exitDialog->activeSelf()));
}

void HomeController::OnYesClick() {
  Clicked("OnYesClick");
  PlayClick();
  SetActive(exitDialog, false);
  engine::Engine::Get().Quit();
}

void HomeController::OnNoClick() {
  Clicked("OnNoClick");
  PlayClick();
  SetActive(exitDialog, false);
}

void HomeController::OnStartClick() {
  Clicked("OnStartClick");
  PlayClick();
  StartSequence(FlickBtSched(true));
}

void HomeController::OnRateClick() {
  Clicked("OnRateClick");
  PlayClick();
  StartSequence(FlickBtSched(false));
}

// Blinks the caption of the tapped button, then does what the tap asked for: load the race or open
// the rating dialog.
engine::Sequence HomeController::FlickBtSched(bool isStart) {
  // Not cleared here: Update goes on ignoring Back until the race scene takes over.
  if (isStart) startFlicker_ = true;
  Ref caption = isStart ? startText : rateText;
  SetLocal(hand, isStart ? Vec3{-1.5f, -1.13f, 0} : Vec3{-1.5f, -2.08f, 0});
  for (int i = 0; i < 5; ++i) {
    // Hidden on the even steps, shown on the odd ones: three blinks in 0.5 s.
    SetActive(caption, i % 2 == 1);
    co_await engine::WaitSeconds(0.1);
  }
  // The loop ends on an even step (i = 4) with the caption hidden, so it has to be shown again.
  SetActive(caption, true);
  if (isStart) {
    AdmobUtils::showInterstitial();
    engine::Engine::Get().LoadScene(GameParams::GAME_SCENE);
  } else {
    RatingDialogActive();
  }
}

// The label does not follow the balance by itself; call this after each change to
// GameParams::coin.
void HomeController::UpdateTotalCoin() { SetText(totalCoinText, std::to_string(GameParams::coin)); }

void HomeController::OnAddCoinClick() {
  Clicked("OnAddCoinClick");
  PlayClick();
  SetActiveRewardLayer(true);
}

// Control mode and sound.
void HomeController::MarkMode(bool touch) {
  Tint(tiltBt, touch ? engine::Color::White() : MODE_CHOSEN_COLOR);
  Tint(touchBt, touch ? MODE_CHOSEN_COLOR : engine::Color::White());
}

// Brings the whole panel in line with the saved mode. Touch is the page at x = 0 and tilt the one
// at TILT_PAGE_X, so in touch mode only the right arrow works and in tilt mode only the left one.
void HomeController::UpdateControlTypeBt() {
  bool touch = GameParams::controlType == GameParams::TOUCH;
  SetText(controlModeText, touch ? "Touch Mode" : "Tilt Mode");
  SetLocal(controlFrameObj, {touch ? 0 : TILT_PAGE_X, 0, 0});
  EnableCollider(arrowRightBt, touch);
  Tint(arrowRightBt, touch ? ARROW_ON_COLOR : ARROW_OFF_COLOR);
  EnableCollider(arrowLeftBt, !touch);
  Tint(arrowLeftBt, touch ? ARROW_OFF_COLOR : ARROW_ON_COLOR);
  MarkMode(touch);
}

void HomeController::UpdateSoundBt() { ShowSprite(soundBt, GameParams::sound ? soundOn : soundOff); }

void HomeController::ChooseMode(int mode) {
  // A slide under way ends here: the panel goes straight to the page of the mode tapped.
  ++slide_;
  // The overtaken slide returns without clearing this flag. Left set, it would keep both arrow
  // handlers from doing anything.
  sliding_ = false;
  GameParams::controlType = mode;
  GameParams::SaveControlType();
  UpdateControlTypeBt();
}

void HomeController::OnTiltClick() {
  Clicked("OnTiltClick");
  PlayClick();
  ChooseMode(GameParams::TILT);
}

void HomeController::OnTouchClick() {
  Clicked("OnTouchClick");
  PlayClick();
  ChooseMode(GameParams::TOUCH);
}

// One slide at a time: two would drive the panel from both ends at once.
void HomeController::ArrowLeftClick() {
  if (sliding_) return;
  Clicked("ArrowLeftClick");
  PlayClick();
  StartSequence(MoveControlFrameLeft(0.3f));
}

void HomeController::ArrowRightClick() {
  if (sliding_) return;
  Clicked("ArrowRightClick");
  PlayClick();
  StartSequence(MoveControlFrameRight(0.3f));
}

engine::Sequence HomeController::MoveControlFrameLeft(float overTime) { return Slide(false, overTime); }
engine::Sequence HomeController::MoveControlFrameRight(float overTime) { return Slide(true, overTime); }

engine::Sequence HomeController::Slide(bool toTilt, float overTime) {
  // This slide's own number. ChooseMode raises slide_, and the mismatch tells the coroutine to
  // stop.
  const int slide = ++slide_;
  sliding_ = true;
  const Ref& tapped = toTilt ? arrowRightBt : arrowLeftBt;
  SetText(controlModeText, toTilt ? "Tilt Mode" : "Touch Mode");
  // The arrow just tapped goes dead at once; the opposite one is enabled only by
  // UpdateControlTypeBt at the end.
  EnableCollider(tapped, false);
  Tint(tapped, ARROW_OFF_COLOR);
  GameParams::controlType = toTilt ? GameParams::TILT : GameParams::TOUCH;
  // Saved before the panel moves, so leaving the scene in mid-slide still keeps the choice.
  GameParams::SaveControlType();
  // The mode is in force from now on, so the mark moves with the caption.
  MarkMode(!toTilt);
  const float from = toTilt ? 0 : TILT_PAGE_X, to = toTilt ? TILT_PAGE_X : 0;
  const double t0 = Time::time();
  while (Time::Before(t0 + overTime)) {
    float p = engine::Clamp01(static_cast<float>((Time::time() - t0) / overTime));
    // Moves at constant speed: 0.15 s into a 0.3 s slide p is 0.5 and the panel stands halfway
    // between the pages.
    SetLocal(controlFrameObj, {from + (to - from) * p, 0, 0});
    co_await engine::NextFrame();
    // Checked right after the wait and before the panel is moved again, since a mode button may
    // have set it to its page in between.
    if (slide != slide_) co_return;  // a mode button took over
  }
  sliding_ = false;
  // The last step of the loop may stop short of p = 1; this sets the exact page and enables the
  // arrow that leads back.
  UpdateControlTypeBt();
}

void HomeController::OnSoundClick() {
  Clicked("OnSoundClick");
  PlayClick();  // heard only if the sound was on before the tap
  GameParams::sound = !GameParams::sound;
  GameParams::SaveSound();
  UpdateSoundBt();
}

// Rewarded video.
void HomeController::SetActiveRewardLayer(bool b) {
  SetActive(rewardLayer, b);
  // The add-coin button is hidden for as long as the layer it opens is shown.
  SetActive(addCoinBt, !b);
}

void HomeController::UpdateVideoRewardBt() {
  if (!Active(rewardLayer)) return;
  // Readiness drives everything below: colour, coin or waiting text, and whether the video button
  // can be hit at all.
  bool ready = AdmobUtils::isRewardedLoaded();
  engine::Color c = ready ? REWARD_ACTIVE_BT_COLOR : REWARD_DEACTIVE_BT_COLOR;
  Tint(rewardVideoBt, c);
  Tint(rewardVideoIcon, c);
  SetActive(rewardCoinLayer, ready);
  SetActive(rewardWaitingText, !ready);
  EnableCollider(rewardVideoBt, ready);
}

void HomeController::OnRewardVideoBtClick() {
  Clicked("OnRewardVideoBtClick");
  PlayClick();
  // Asked again at the tap, because the button's state dates from the last poll and rewardedAd is
  // used right below.
  if (!AdmobUtils::isRewardedLoaded()) return;
  // The ad may outlive this scene's controller: reach it through a handle that tests as gone.
  Ref self(&gameObject());
  AdmobUtils::rewardedAd->Show([self](ads::Reward reward) {
    if (!self) return;
    if (auto* home = self->GetComponent<HomeController>()) home->HandleUserEarnedReward(reward);
  });
}

void HomeController::HandleUserEarnedReward(ads::Reward reward) {
  // Starts a coroutine, which waits for the end of the frame, so the coins are not added inside
  // the ad's callback.
  StartSequence(RewardHealthAndTimeToContinue(reward));
}

engine::Sequence HomeController::RewardHealthAndTimeToContinue(ads::Reward reward) {
  co_await engine::EndOfFrame();
  try {
    // The ad's amount only decides whether there is a reward; the coins granted are always
    // COINS_PER_VIDEO_ADS, which is 5.
    if (reward.amount > 0) {
      ToastSuccess("Video completed. " + std::to_string(GameParams::COINS_PER_VIDEO_ADS) + " coins added!");
      GameParams::AddCoins(GameParams::COINS_PER_VIDEO_ADS);
      UpdateTotalCoin();
      GameParams::SaveCoin();
    } else {
      engine::Log::Warn("Video was skipped.");
      ToastFailed("Video was skipped.");
    }
  } catch (const std::exception& e) {
    ToastFailed(std::string("Error: ") + e.what());
  }
}

void HomeController::OnRewardCloseBtClick() {
  Clicked("OnRewardCloseBtClick");
  PlayClick();
  SetActiveRewardLayer(false);
}

void HomeController::Toast(const std::string& message, bool success) {
  engine::Color c = success ? controls::kSuccessColor : controls::kFailureColor;
  if (noticeText) {
    noticeText->SetText(message);
    noticeText->color = c;
  }
  Tint(noticeBorder, c);
  SetActive(noticeObj, true);
  // The notice rests at the origin for 2 s, then slides 7.21 units to the right in 0.3 s and is
  // hidden.
  StartSequence(FadeOut(noticeObj, 0.3f, {0, 0, 0}, {7.21f, 0, 0}));
}

void HomeController::NoticeUnsavedProgress() {
  engine::Settings* store = GameParams::Store();
  if (!store || !store->TakeFailureNotice()) return;
  std::string folder = store->FilePath().parent_path().string();
  // The home folder as the player knows it, so the line stays short enough to read.
  const char* home = std::getenv("HOME");
  // The trailing slash keeps a home of /home/a from matching /home/ab. With it, /home/a/x is shown
  // as ~/x. Without a HOME the full path is shown.
  const std::string prefix = home && *home ? std::string(home) + "/" : std::string();
  if (!prefix.empty() && folder.rfind(prefix, 0) == 0) folder = "~/" + folder.substr(prefix.size());
  ToastFailed("Progress cannot be saved in " + folder);
}

void HomeController::ToastSuccess(const std::string& message) { Toast(message, true); }
void HomeController::ToastFailed(const std::string& message) { Toast(message, false); }

// Slides the object away; its transparency is not changed. The arguments are taken by value,
// because the coroutine goes on after its caller has returned.
engine::Sequence HomeController::FadeOut(Ref go, float overTime, Vec3 origin, Vec3 target) {
  SetLocal(go, origin);
  co_await engine::WaitSeconds(2);
  const double t0 = Time::time();
  while (Time::Before(t0 + overTime)) {
    float p = engine::Clamp01(static_cast<float>((Time::time() - t0) / overTime));
    SetLocal(go, {origin.x + (target.x - origin.x) * p, origin.y + (target.y - origin.y) * p,
                  origin.z + (target.z - origin.z) * p});
    co_await engine::NextFrame();
  }
  // Sets the exact end position, as the last frame of the loop may fall short of it.
  SetLocal(go, target);
  SetActive(go, false);
}

// Promotion icons: no click sound for them.
void HomeController::RefreshPromotionIcons() {
  promotion::RefreshIcons(promotionComponents, {icon1Bt, icon2Bt, icon3Bt}, {icon1, icon2, icon3});
}
void HomeController::OnPromotionIcon1Click() {
  Clicked("OnPromotionIcon1Click");
  promotion::OpenIcon(1);
}
void HomeController::OnPromotionIcon2Click() {
  Clicked("OnPromotionIcon2Click");
  promotion::OpenIcon(2);
}
void HomeController::OnPromotionIcon3Click() {
  Clicked("OnPromotionIcon3Click");
  promotion::OpenIcon(3);
}

std::optional<nlohmann::json> HomeController::ProcessDataFromServer(const std::optional<std::string>& data) {
  return promotion::ProcessDataFromServer(data);
}

void HomeController::OnHideGame(bool isGameShown) {
  engine::Log::Info(std::string("Is game showing? ") + (isGameShown ? "True" : "False"));
  for (const Ref* b : {&startBt, &rateBt, &tiltBt, &touchBt, &soundBt, &addCoinBt}) EnableCollider(*b, isGameShown);
}

// Rating dialog: every tap on rate opens it, rated or not.
void HomeController::RatingDialogActive() {
  // Marks a new opening, so that a GotoRateSched still waiting from an earlier one leaves this
  // dialog open.
  ++ratingOpening_;
  // Stars, thanks text and button caption are put back before the dialog is shown, or the last
  // rating would still be visible.
  for (auto s : kStars) ShowSprite(this->*s, starNoRateSprite);
  SetText(ratingThanksText, controls::kThanksLow);
  if (ratingThanksText) ratingThanksText->gameObject().SetActive(false);
  ShowSprite(ratingCloseBtText, laterTextSprite);
  SetActive(rateUsDialog, true);
  GameParams::rateShown = true;
}

void HomeController::RateWith(int k) {
  PlayClick();
  // Lights the first k stars: k = 3 gives three lit and two unlit. A later tap repaints all five,
  // so the rating can be changed while the dialog is open.
  for (int i = 0; i < 5; ++i) ShowSprite(this->*kStars[i], i < k ? starRatedSprite : starNoRateSprite);
  SetText(ratingThanksText, k <= 3 ? controls::kThanksLow : controls::kThanksHigh);
  if (ratingThanksText) ratingThanksText->gameObject().SetActive(true);
  ShowSprite(ratingCloseBtText, doneTextSprite);
  // Recorded for any number of stars, not only for those that lead to the store page.
  GameParams::doRated = true;
  GameParams::SaveDoRated();
  // Four or five stars go on to the store page after a second; three or fewer leave the dialog
  // open until the player closes it.
  if (k >= 4) StartSequence(GotoRateSched(1.0f));
}

engine::Sequence HomeController::GotoRateSched(float overTime) {
  // Noted before the wait. If the player closes and reopens the dialog meanwhile, the counter
  // moves from, say, 1 to 2 and the new dialog is left alone.
  const int opening = ratingOpening_;
  double end = Time::realtime() + overTime;
  while (Time::realtime() < end - Time::kEpsilon) co_await engine::NextFrame();
  // Closed already or not, the dialog of this tap goes; one opened since is the player's new one.
  if (opening == ratingOpening_) SetActive(rateUsDialog, false);
  // Runs in either case: a player who closed the dialog during the wait is still taken to the
  // store page.
  OpenStorePage(GAME_PACKAGE_ID);
}

void HomeController::OnRatingStar1Click() {
  Clicked("OnRatingStar1Click");
  RateWith(1);
}
void HomeController::OnRatingStar2Click() {
  Clicked("OnRatingStar2Click");
  RateWith(2);
}
void HomeController::OnRatingStar3Click() {
  Clicked("OnRatingStar3Click");
  RateWith(3);
}
void HomeController::OnRatingStar4Click() {
  Clicked("OnRatingStar4Click");
  RateWith(4);
}
void HomeController::OnRatingStar5Click() {
  Clicked("OnRatingStar5Click");
  RateWith(5);
}

void HomeController::OnRatingCloseBtClick() {
  Clicked("OnRatingCloseBtClick");
  PlayClick();
  // Only hides the dialog. A wait started by a four or five star tap goes on.
  SetActive(rateUsDialog, false);
}
