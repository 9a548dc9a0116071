/*
 * Runs the race scene around the player's car: the scrolling road and its stages, traffic
 * spawning, the pause and game-over layer, the rating dialog, coin rewards and notices. Start has
 * to come before the first Update, because it picks the first two road tiles, records where the
 * buttons rest and copies the first round's settings. Update then serves the back key or, without
 * one, the buttons, the road, the traffic, the low-petrol warning and the reward button, in that
 * order. A button press is kept in selectedObj until a release turns it into a handler call.
 * Score, coins, distance and the run's flags live in the statics of GameParams and CarParams, so
 * leaving or restarting a race resets them explicitly. Slow actions such as the fly-by, the store
 * redirect and the reward run as sequences that yield between frames.
 */
#include "game/GameController.h"

#include <algorithm>
#include <array>
#include <limits>

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Time.h"
#include "game/AdmobUtils.h"
#include "game/CarParams.h"
#include "game/ControllerHelpers.h"
#include "game/Format.h"
#include "game/PlayerController.h"
#include "game/StorePage.h"
#include "game/EnemyController1.h"
#include "game/GameParams.h"
#include "game/GameRandom.h"
#include "game/MyAPIController.h"
#include "game/PromotionIcons.h"

using engine::GameObject;
using engine::Time;
using engine::Vec3;

using controls::Active;
using controls::EnableCollider;
using controls::SetActive;
using controls::SetLabel;
using controls::SetLocalY;
using controls::ShowSprite;
using controls::Tint;

namespace {

// Ties a button to the field holding its rest position. Start fills that field and RestoreButtons
// writes it back, so code that moves a button on purpose must update the field too, or the next
// release undoes the move.
struct ButtonRest {
  engine::Ref GameController::*button;
  Vec3 GameController::*rest;
};

// The buttons that spring back on every release.
constexpr ButtonRest kButtons[] = {
    {&GameController::continueBt, &GameController::continuePos},
    {&GameController::exitBt, &GameController::exitPos},
    {&GameController::againBt, &GameController::againPos},
    {&GameController::saveMeBt, &GameController::saveMePos},
    {&GameController::addCoinBt, &GameController::addCoinPos},
    {&GameController::rewardCloseBt, &GameController::rewardClosePos},
    {&GameController::rewardVideoBt, &GameController::rewardVideoPos},
    {&GameController::icon1Bt, &GameController::icon1BtPos},
    {&GameController::icon2Bt, &GameController::icon2BtPos},
    {&GameController::icon3Bt, &GameController::icon3BtPos},
    {&GameController::ratingCloseBt, &GameController::ratingClosePos},
};

// Ties a button to the method its click runs. The stars are in this table but not in kButtons,
// because a press does not shift them and there is nothing to put back.
struct ButtonHandler {
  engine::Ref GameController::*button;
  void (GameController::*handler)();
};

// The order in which a release looks for the button it fires.
constexpr ButtonHandler kHandlers[] = {
    {&GameController::continueBt, &GameController::OnContinueClick},
    {&GameController::exitBt, &GameController::OnExitClick},
    {&GameController::againBt, &GameController::OnAgainClick},
    {&GameController::saveMeBt, &GameController::OnSaveMeClick},
    {&GameController::addCoinBt, &GameController::OnAddCoinClick},
    {&GameController::rewardVideoBt, &GameController::OnRewardVideoBtClick},
    {&GameController::rewardCloseBt, &GameController::OnRewardCloseBtClick},
    {&GameController::icon1Bt, &GameController::OnPromotionIcon1Click},
    {&GameController::icon2Bt, &GameController::OnPromotionIcon2Click},
    {&GameController::icon3Bt, &GameController::OnPromotionIcon3Click},
    {&GameController::ratingCloseBt, &GameController::OnRatingCloseBtClick},
    {&GameController::star1, &GameController::OnRatingStar1Click},
    {&GameController::star2, &GameController::OnRatingStar2Click},
    {&GameController::star3, &GameController::OnRatingStar3Click},
    {&GameController::star4, &GameController::OnRatingStar4Click},
    {&GameController::star5, &GameController::OnRatingStar5Click},
};

}  // namespace

void GameController::Clicked(const char* handler) { controls::Clicked(handler); }

void GameController::PlayClick() { GameParams::PlaySound(clickSound, 0); }

// The player is addressed by method name, so a method renamed there must be renamed in the strings
// passed here as well. Without a player the request is dropped.
void GameController::AskPlayer(const char* message) {
  if (player) player->SendMessage(message);
}

void GameController::Awake() {
  engine::Engine::targetFrameRate = 60;
  // Ads outlive scene loads, so a restarted race may find one ready; a load is asked for only
  // where none is.
  if (!AdmobUtils::isInterstitialLoaded()) AdmobUtils::loadInterstitial();
  if (!AdmobUtils::isRewardedLoaded()) AdmobUtils::loadRewardedVideo();
}

void GameController::Start() {
  // The head is the lower of the two visible tiles and the tail the upper one; every later
  // placement stacks the next tile on the tail.
  maphead = one1;
  maptail = one2;
  UpdateUIForAllResolution();
  for (const auto& b : kButtons)
    if (const Ref& bt = this->*b.button) this->*b.rest = bt->localPosition;

  // The sounds are told apart only by the order of the components on this object, so reordering
  // them there swaps the effects. With fewer than six, none of the six pointers is assigned.
  auto sounds = gameObject().GetComponents<engine::AudioSource>();
  if (sounds.size() >= 6) {
    boomSound = sounds[0];
    petrolLowSound = sounds[1];
    passRoundSound = sounds[2];
    gameoverSound = sounds[3];
    clickSound = sounds[4];
    supermanSound = sounds[5];
  } else {
    engine::Log::Error("the race controller needs six sound sources");
  }

  // The list is indexed by stage, which runs from 0 to 3, so each set of rounds needs four
  // entries. This first set serves until the four stages have been driven once.
  roundList.assign(GameParams::round0.begin(), GameParams::round0.end());
  roundParams = roundList[0];
  SetLabel(ratingThanksText, controls::kThanksLow);
}

void GameController::UpdateUIForAllResolution() {
  float h = engine::Camera::orthographicSize;
  float W = static_cast<float>(engine::Screen::width), H = static_cast<float>(engine::Screen::height);
  // The view is centred on x 0, so its left edge is minus half its width. With an orthographic
  // size of 5 on a 1080 by 1920 screen that is -2.8125, and the right edge is 2.8125.
  float left = -(2 * h * W / H) * 0.5f;
  if (miniPath) {
    float w = 0;
    if (auto* sr = miniPath->GetComponent<engine::SpriteRenderer>(); sr && sr->sprite)
      w = sr->sprite->size().x * miniPath->localScale.x;
    // Half the path's width in from the edge puts the path flush with the left side. The car
    // marker and both flags share its centre line.
    float columnX = left + w * 0.5f;
    for (const Ref* r : {&miniPath, &miniCar, &flagAbove, &flagBottom})
      if (*r) (*r)->localPosition.x = columnX;
  }
  float wl = 0;
  if (promotionAdsLabel) {
    float hl = 0;
    if (auto* sr = promotionAdsLabel->GetComponent<engine::SpriteRenderer>(); sr && sr->sprite) {
      wl = sr->sprite->size().x * promotionAdsLabel->localScale.x;
      hl = sr->sprite->size().y * promotionAdsLabel->localScale.y;
    }
    Vec3 p = promotionAdsLabel->position();
    // The position given is the label's centre, so half its width and height are taken off to make
    // it touch the top left corner.
    promotionAdsLabel->SetPosition({left + wl * 0.5f, 2 * h * 0.5f - hl * 0.5f, p.z});
  }
  // The readings are laid out for a 9:16 view, from the speed icon's left edge to the end of
  // the score; on a narrower one they shrink into the room right of the label, on their line.
  if (hud) {
    constexpr float kReadingsLeft = -1.44f, kReadingsRight = 2.42f, kGap = 0.06f, kLineY = 4.7f;
    const float from = left + wl + kGap, to = -left - kGap;
    // If the view's left edge is -2 and the label is 0.5 wide, the room runs from -1.44 to 1.94.
    // That is 3.38 for readings 3.86 wide, so f is about 0.876.
    const float f = std::min(1.0f, (to - from) / (kReadingsRight - kReadingsLeft));
    if (f < 1) {
      hud->localScale = {f, f};
      // Solves x + f * kReadingsLeft = from, so the left end of the shrunken readings lands
      // exactly where the room begins.
      hud->localPosition.x = from - f * kReadingsLeft;
      // Scaling pulls the line at 4.7 towards the parent's origin, and this shift makes up for it:
      // with f at 0.875, 0.5875 + 0.875 * 4.7 is 4.7 again.
      hud->localPosition.y = kLineY * (1 - f);
      if (hudBand) {
        // The band keeps its own size and place.
        hudBand->localScale = {1 / f, 1 / f};
        // The band is a child of the readings, so it cancels their sideways shift, divided by f
        // because its own position is scaled by the parent.
        hudBand->localPosition.x = -hud->localPosition.x / f;
      }
    }
  }
  // The panels and dialogs are laid out for a 9:16 view; on a narrower one they shrink to its
  // width, so that no button is cut off at the sides.
  constexpr float kLayerWidth = 5.0f;
  // A view 4.5 wide gives 0.9; from 5 upwards the layers keep their full size.
  float fit = std::min(1.0f, -2 * left / kLayerWidth);
  for (const Ref* r : {&pauseLayer, &rateUsDialog, &rewardLayer})
    if (*r) {
      (*r)->localScale.x = fit;
      (*r)->localScale.y = fit;
    }
}

void GameController::Update() {
  if (engine::Input::BackPressed()) {
    // The frame returns before CheckBtClick runs, so a release arriving together with the back key
    // would not be handled in it.
    engine::Input::PostponeRelease();
    // A finger held on a button under an overlay that back opens or closes must not click when
    // it lifts; a back that changes nothing (paused already) leaves the press alone.
    auto overlays = [this] {
      return std::array<bool, 3>{Active(pauseLayer), Active(rewardLayer), Active(rateUsDialog)};
    };
    const auto before = overlays();
    // The promotion interstitial takes the back key for itself; the layers underneath do not react
    // to that press.
    if (MyAPIController::IsPromotionInterstitialShowing()) {
      MyAPIController::DestroyPromotionInterstitial();
      LetGoOfPress();
    } else {
      OnBackClick();
      // Comparing the three flags tells whether back opened or closed an overlay without asking
      // which branch OnBackClick took.
      if (overlays() != before) LetGoOfPress();
    }
    return;
  }
  CheckBtClick();
  // The buttons are served before this test so that the menus keep working once the player object
  // is gone; the steps below need the car.
  if (!player) return;
  MapUpdate();
  GenEnemy();
  AnnounceLowPetrol();
  UpdateVideoRewardBt();
}

// Remembers the button for Fire and nudges it to look pressed. The nudge is relative, but
// RestoreButtons writes absolute positions, so nudges cannot add up over time.
void GameController::Press(GameObject* bt) {
  selectedObj = bt;
  bt->Translate({0.02f, -0.02f, 0});
}

// Lists the buttons that may take a press now, leaving out handles that test as none. Only the
// topmost overlay counts: the rating dialog before the reward layer, and that before the pause
// layer, so a button showing from underneath cannot be pressed.
std::vector<GameObject*> GameController::AcceptedButtons() {
  std::vector<GameObject*> out;
  auto add = [&out](std::initializer_list<const Ref*> list) {
    for (const Ref* r : list)
      if (*r) out.push_back(r->get());
  };
  // All the race's buttons live on the pause layer or over it.
  if (!pauseLayer || !pauseLayer->activeSelf() || MyAPIController::IsPromotionInterstitialShowing()) return out;
  if (Active(rateUsDialog))
    add({&star1, &star2, &star3, &star4, &star5, &ratingCloseBt});
  else if (Active(rewardLayer))
    add({&rewardVideoBt, &rewardCloseBt});
  else
    add({&continueBt, &exitBt, &againBt, &saveMeBt, &addCoinBt, &icon1Bt, &icon2Bt, &icon3Bt});
  return out;
}

// False while the pause layer is up, and also when there is no pause layer at all.
bool GameController::Driving() { return pauseLayer && !pauseLayer->activeSelf(); }

void GameController::CheckBtClick() {
  if (!pauseLayer || !pauseLayer->activeSelf()) return;
  if (engine::Input::PointerPressed()) {
    std::vector<GameObject*> hits = controls::TapHits();
    if (hits.empty()) return;
    const std::vector<GameObject*> accepted = AcceptedButtons();
    // Hits come nearest first, and the first accepted one wins. Objects that are not accepted are
    // looked through, so decoration in front of a button does not block it.
    for (GameObject* hit : hits) {
      if (std::find(accepted.begin(), accepted.end(), hit) == accepted.end()) continue;
      Ref h(hit);
      if (h == star1 || h == star2 || h == star3 || h == star4 || h == star5) {
        selectedObj = hit;  // stars get no pressed offset
        return;
      }
      return Press(hit);
    }
  } else if (engine::Input::PointerReleased()) {
    Release();
  }
}

void GameController::RestoreButtons() {
  for (const auto& b : kButtons)
    if (const Ref& bt = this->*b.button) bt->localPosition = this->*b.rest;
}

// Clearing the selection is what cancels the click: Fire does nothing without one, so lifting the
// finger later has no effect.
void GameController::LetGoOfPress() {
  RestoreButtons();
  selectedObj = Ref();
}

void GameController::Release() {
  RestoreButtons();
  // At most one handler runs per release. Fire clears the selection after a match, and for the
  // remaining hits it returns before it looks at the pointer, which matters when the handler has
  // just asked for another scene.
  for (GameObject* hit : controls::TapHits()) Fire(hit);
}

bool GameController::Fire(GameObject* hit) {
  if (!selectedObj) return false;
  for (const auto& h : kHandlers) {
    const Ref& bt = this->*h.button;
    // A click needs press and release on the same button; pressing one and sliding to another
    // fires neither.
    if (bt == hit && bt == selectedObj) {
      (this->*h.handler)();
      selectedObj = Ref();
      return true;
    }
  }
  return false;
}

// Back undoes one level at a time: the reward layer, then the rating dialog. With neither open it
// leaves the race after a game over, does nothing when already paused, and otherwise pauses.
void GameController::OnBackClick() {
  Clicked("OnBackClick");
  if (Active(rewardLayer)) return OnRewardCloseBtClick();
  if (Active(rateUsDialog)) return OnRatingCloseBtClick();
  if (GameParams::isGameOver) return OnExitClick();
  if (pauseLayer && pauseLayer->activeSelf()) return;
  PauseRace();
}

// Stops game time and the car's sounds before the layer opens. askForAd is false when the pause
// does not come from the player.
void GameController::PauseRace(bool askForAd) {
  Time::setTimeScale(0);
  AskPlayer("StopStartSound");
  AskPlayer("StopEngineSound");
  ShowPauseLayer(true, askForAd);
}

// One layer serves as pause menu and as game-over screen, so each branch must set every part the
// other one changes, or remains of the last showing stay visible.
void GameController::ShowPauseLayer(bool isPause, bool askForAd) {
  if (isPause) {
    if (askForAd) AdmobUtils::showInterstitialByPlayCount();
    SetActive(continueBt, true);
    SetActive(pauseText, true);
    SetActive(againBt, false);
    SetActive(gameoverText, false);
    SetActive(saveMeBt, false);
    SetActive(scoreObj, false);
    if (pauseBg) pauseBg->localScale.y = 8;
    SetLocalY(exitBt, -0.56f);
    SetLocalY(addCoinBt, -0.56f);
    RefreshPromotionIcons();
  } else {
    // A game over asks for an interstitial directly, where a pause goes through the play count.
    AdmobUtils::showInterstitial();
    SetActive(continueBt, false);
    SetActive(pauseText, false);
    SetActive(againBt, true);
    SetActive(gameoverText, true);
    SetActive(saveMeBt, true);
    SetActive(scoreObj, true);
    if (pauseBg) pauseBg->localScale.y = 11.5f;
    SetLocalY(exitBt, -1.5f);
    SetLocalY(addCoinBt, -1.5f);
    // The record is updated before the texts are written, so a new best shows at once: 1200
    // against an old 900 reads 001200 in both places.
    if (GameParams::score > GameParams::bestScore) {
      GameParams::bestScore = GameParams::score;
      GameParams::SaveBestScore();
    }
    if (scoreText) scoreText->SetText(PadDigits(GameParams::score, 6));
    if (bestText) bestText->SetText(PadDigits(GameParams::bestScore, 6));
    if (saveMeCoinText) saveMeCoinText->SetText(std::to_string(SaveMePrice()));
    SetActive(promotionComponents, false);
  }
  // These two buttons have just been moved to this variant's height. Without new rest positions
  // the next release would send them back to the height of the other variant.
  if (exitBt) exitPos = exitBt->localPosition;
  if (addCoinBt) addCoinPos = addCoinBt->localPosition;
  if (totalCoinText) totalCoinText->SetText(std::to_string(GameParams::coin));
  SetActive(noticeObj, false);
  SetActive(pauseLayer, true);
}

void GameController::RefreshPromotionIcons() {
  promotion::RefreshIcons(promotionComponents, {icon1Bt, icon2Bt, icon3Bt}, {icon1, icon2, icon3});
}

void GameController::OnContinueClick() {
  Clicked("OnContinueClick");
  PlayClick();
  SetActive(pauseLayer, false);
  AskPlayer("PlayEngineSound");
  AskPlayer("PlayStartSound");
  Time::setTimeScale(1);
}

void GameController::OnExitClick() {
  Clicked("OnExitClick");
  PlayClick();
  Time::setTimeScale(1);
  GameParams::ResetRun();
  // MAX_SPEED is static and has grown by 1 for each full cycle of stages, so it would carry over
  // into the next race.
  CarParams::MAX_SPEED = CarParams::START_MAX_SPEED;
  engine::Engine::Get().LoadScene(GameParams::HOME_SCENE);
}

// Road scrolling, distance, the progress marker, rounds and the round bonus.
void GameController::MapUpdate() {
  float d = CarParams::speed * static_cast<float>(Time::deltaTime());
  GameParams::S += d;
  // This goes before the tile checks because it may advance the stage, and the code below reads
  // stage and changedStage.
  UpdateMiniCar();
  if (maphead) maphead->Translate({0, -d, 0});
  if (maptail) maptail->Translate({0, -d, 0});
  // Tiles change only when the tail has come down to MAP_MIN_Y, so a new stage shows on the road,
  // and pays its bonus, somewhat later than its distance is reached.
  if (!maptail || maptail->localPosition.y > GameParams::MAP_MIN_Y) return;
  if (changedStage) {
    // The stage has already advanced, so each case lays the transition tile that leads into it; 0
    // is reached only by wrapping around from the fourth.
    switch (stage) {
      case 0: MoveToRound1(); break;
      case 1: MoveToRound2(); break;
      case 2: MoveToRound3(); break;
      default: MoveToRound4(); break;
    }
    RoundChanged();
    return;
  }
  // A transition tile as tail is followed by the first tile of the new stage. That makes the
  // transition the head, and the next table then adds the second tile. After one2two come two1 and
  // two2, and from there the two tiles take turns.
  const std::pair<const Ref*, const Ref*> next[] = {
      {&one2two, &two1},       {&two2three, &three1}, {&three2four, &four1}, {&four2one, &one1},
  };
  const std::pair<const Ref*, const Ref*> nextAfterHead[] = {
      {&one2two, &two2}, {&two2three, &three2}, {&three2four, &four2}, {&four2one, &one2},
  };
  for (int k = 0; k < 4; ++k) {
    if (maptail == *next[k].first) return PlaceTile(*next[k].second);
    if (maphead == *nextAfterHead[k].first) return PlaceTile(*nextAfterHead[k].second);
  }
  Vec3 p = maphead->localPosition;
  // A jump to the top of the road, not a drive up it: its walls sweep through nothing.
  maphead->Teleport({p.x, maptail->localPosition.y + GameParams::Y_DISTANCE, p.z});
  SwapHeadTail();
}

// Puts a tile on top of the road, retires the old head and shifts the roles up by one. It needs a
// valid tail, as its height is taken from the tail before that changes. Retired tiles are switched
// off, not destroyed, because later cycles use them again.
void GameController::PlaceTile(const Ref& t) {
  if (!t) return;
  t->SetActive(true);
  Vec3 p = t->localPosition;
  t->Teleport({p.x, maptail->localPosition.y + GameParams::Y_DISTANCE, p.z});
  if (maphead) maphead->SetActive(false);
  maphead = maptail;
  maptail = t;
}

void GameController::RoundChanged() {
  // The traffic settings change together with the road's look, not at the moment the distance is
  // reached; until here RandomEnemy works with the previous round's copy.
  roundParams = roundList[static_cast<size_t>(stage)];
  GameParams::PlaySound(passRoundSound, 0);
  GameParams::AddCoins(3);
  GameParams::SaveCoin();
  engine::Engine::Get().Instantiate(passRoundText, {0, PASS_ROUND_Y, -4});
}

// Advances the distance bookkeeping: it starts the next stage, moves the marker in proportion to S
// and triggers the fly-by.
void GameController::UpdateMiniCar() {
  if (GameParams::S > GameParams::S_TO_PASS) {
    changedStage = true;
    stage += 1;
    // After the fourth stage the cycle starts over with the round1 settings and a top speed higher
    // by 1. Later cycles load the same settings again, so from then on only the speed keeps
    // rising.
    if (stage == 4) {
      stage = 0;
      roundList.assign(GameParams::round1.begin(), GameParams::round1.end());
      CarParams::MAX_SPEED += 1;
    }
    // Distance beyond the goal is dropped, not carried over. Clearing both flags allows one fly-by
    // in each stage.
    GameParams::S = 0;
    GameParams::seconds = 100;
    GameParams::supermanHasFly = false;
    GameParams::playerHasCrash = false;
  }
  if (miniCar) miniCar->localPosition.y = GameParams::MINI_CAR_START_Y + GameParams::MINI_DELTA * GameParams::S;
  // The bonus comes at four fifths of the stage, for example at 80 of 100, provided the player has
  // not crashed in it. The flag is raised before the sequence starts, or the next frame would
  // start another.
  if (GameParams::S / GameParams::S_TO_PASS >= 0.8f && !GameParams::supermanHasFly && !GameParams::playerHasCrash) {
    GameParams::supermanHasFly = true;
    GameParams::PlaySound(supermanSound, 0);
    if (player)
      if (auto* pc = player->GetComponent<PlayerController>()) pc->AddScore(1000);
    StartSequence(SupermanFly(2));
  }
}

// Moves the figure up at an even pace, then shows its text for 1.5 seconds. Halfway, t is 0.5 and
// y is -4.25 + 9.42 * 0.5 = 0.46. The handles are tested again after each wait because the objects
// may have gone in the meantime.
engine::Sequence GameController::SupermanFly(float overTime) {
  if (!superman) co_return;
  superman->SetActive(true);
  double start = Time::time();
  const float origin = -4.25f, target = 5.17f;
  while (Time::Before(start + overTime)) {
    float t = engine::Clamp01(static_cast<float>((Time::time() - start) / overTime));
    if (superman) superman->localPosition.y = origin + (target - origin) * t;
    co_await engine::NextFrame();
  }
  if (superman) superman->SetActive(false);
  if (supermanText) supermanText->SetActive(true);
  co_await engine::WaitSeconds(1.5);
  if (supermanText) supermanText->SetActive(false);
}

// This and its three siblings clear changedStage first; left set, it would make MapUpdate lay
// another transition and pay the bonus again at the next tile change.
void GameController::MoveToRound1() {
  changedStage = false;
  PlaceTile(four2one);
}
void GameController::MoveToRound2() {
  changedStage = false;
  PlaceTile(one2two);
}
void GameController::MoveToRound3() {
  changedStage = false;
  PlaceTile(two2three);
}
void GameController::MoveToRound4() {
  changedStage = false;
  PlaceTile(three2four);
}
void GameController::SwapHeadTail() { std::swap(maphead, maptail); }

// Traffic.
namespace {
bool WideRoad(const engine::Ref& tail, const engine::Ref& a, const engine::Ref& b) { return tail == a || tail == b; }
}  // namespace

void GameController::GenEnemy() {
  // The transition into stage 0 already counts as wide road for spawning.
  bool wide = WideRoad(maptail, one1, one2) || maptail == four2one;
  float xmin = wide ? -0.95f : -0.57f, xmax = wide ? 1.5f : 1.45f;
  // An index outside the list or a failed instantiation spawns nothing and leaves lastEnemy as it
  // was, so spacing is still measured from the last real object.
  auto spawn = [&](int k, float x, float y) {
    if (k < 0 || static_cast<size_t>(k) >= enemys.size()) return;
    GameObject* o = engine::Engine::Get().Instantiate(enemys[static_cast<size_t>(k)], {x, y, -2});
    if (!o) return;
    lastEnemy = o;
    if (auto* e = o->GetComponent<EnemyController1>()) e->Referrer(this, player.get());
  };
  // With no last object to measure from, a single plain car starts the chain at a fixed height.
  if (!lastEnemy) {
    float x = GameRandom::Range(xmin, xmax);
    spawn(0, x, 6.5f);
    return;
  }
  // New objects come in pairs once the last one is down to 3.2. From there the first lands at 6.2
  // to 6.4 and the second at 7.7 to 8.4, below the height of 10 at which road objects are removed.
  // The second becomes the new last object, which holds back the next pair.
  if (lastEnemy->localPosition.y > 3.2f) return;
  float g1 = GameRandom::Range(3.0f, 3.2f);
  float g2 = GameRandom::Range(1.5f, 2.0f);
  float x1 = GameRandom::Range(xmin, xmax);
  float y1 = lastEnemy->localPosition.y + g1;
  int k1 = RandomEnemy();
  spawn(k1, x1, y1);
  float x2 = GameRandom::Range(xmin, xmax);
  if (!lastEnemy) return;
  float y2 = lastEnemy->localPosition.y + g2;
  int k2 = RandomEnemy();
  spawn(k2, x2, y2);
}

// Picks the next index into enemys: 0 and 3 are normal, 1 and 4 medium, 2 and 5 hard, 6 and 7 come
// from struckPercent, 8 is petrol and 9 takes what is left. Quotas steer the mix first, and the
// percentages decide when they give no pick.
int GameController::RandomEnemy() {
  const RoundParams& rp = roundParams;
  // Guarantees petrol after a set number of other picks: with a limit of 10 the eleventh pick is
  // petrol. Petrol drawn by chance further down does not restart this count.
  if (numNeedToPetrol >= rp.numNeedToPetrol) {
    numNeedToPetrol = 0;
    return 8;
  }
  numNeedToPetrol += 1;
  float a = GameRandom::Value();
  float b = GameRandom::Value();
  if (a <= 0.8f && normalNum < rp.normalNum) {
    normalNum += 1;
    return GameRandom::CoinFlip() == 0 ? 0 : 3;
  }
  if (b <= 0.8f && mediumAndHardNum < rp.mediumHardNum) {
    mediumAndHardNum += 1;
    // A full normal quota reopens only when something else is picked, which breaks up long runs of
    // plain cars.
    if (normalNum >= rp.normalNum) normalNum = 0;
    const int pick[] = {1, 2, 4, 5};
    return pick[GameRandom::RandomOfFour()];
  }
  // Reopens only quotas that are full; a partly used one keeps its count.
  auto resetFull = [&](bool normal, bool mediumHard) {
    if (normal && normalNum >= rp.normalNum) normalNum = 0;
    if (mediumHard && mediumAndHardNum >= rp.mediumHardNum) mediumAndHardNum = 0;
  };
  float c = GameRandom::Value();
  // The shares are added up and c falls into one of the bands. With 0.4 normal and 0.3 medium, a c
  // of 0.5 passes the first limit and lands below 0.7, so it is medium.
  float sum = rp.normalPercent;
  if (c <= sum) {
    normalNum += 1;
    resetFull(false, true);
    return GameRandom::CoinFlip() == 0 ? 0 : 3;
  }
  sum += rp.mediumPercent;
  if (c <= sum) {
    resetFull(true, false);
    mediumAndHardNum += 1;
    return GameRandom::CoinFlip() == 0 ? 1 : 4;
  }
  sum += rp.hardPercent;
  if (c <= sum) {
    resetFull(true, false);
    mediumAndHardNum += 1;
    return GameRandom::CoinFlip() == 0 ? 2 : 5;
  }
  sum += rp.struckPercent;
  if (c <= sum) {
    resetFull(true, true);
    return GameRandom::CoinFlip() == 0 ? 6 : 7;
  }
  sum += rp.petrolPercent;
  resetFull(true, true);
  // Index 9 comes up only when c lies above the sum of all five shares, so shares adding up to 1
  // leave it practically no chance.
  return c <= sum ? 8 : 9;
}

// Returns a sideways offset with the road's left and right bounds. Near an edge the offset points
// inwards, and in between a coin flip picks the side. On the wide road x 1.2 gets -1.9 to -0.75, a
// target between -0.7 and 0.45.
GameController::Range3 GameController::TargetDistanceMove(float x) {
  // Unlike in GenEnemy, the transition four2one does not count as wide here, so lane changes on it
  // keep to the narrower bounds.
  if (WideRoad(maptail, one1, one2)) {
    if (x <= -0.48f) return {GameRandom::Range(0.75f, 1.9f), -1.11f, 1.65f};
    if (x >= 1.02f) return {GameRandom::Range(-1.9f, -0.75f), -1.11f, 1.65f};
    int s = GameRandom::CoinFlip();
    float d = GameRandom::Range(0.75f, 1.9f);
    return {s == 0 ? d : -d, -1.15f, 1.65f};
  }
  if (x <= -0.16f) return {GameRandom::Range(0.8f, 1.42f), -0.65f, 1.52f};
  if (x >= 1.08f) return {GameRandom::Range(-1.42f, -0.8f), -0.65f, 1.52f};
  int s = GameRandom::CoinFlip();
  float d = GameRandom::Range(0.8f, 1.42f);
  return {s == 0 ? d : -d, -0.65f, 1.52f};
}

// Ignores the position it is given: the offset is always positive, with the same bounds as the
// edge cases above.
GameController::Range3 GameController::DistanceAndRange(float) {
  if (WideRoad(maptail, one1, one2)) return {GameRandom::Range(0.75f, 1.9f), -1.11f, 1.65f};
  return {GameRandom::Range(0.8f, 1.42f), -0.65f, 1.52f};
}

void GameController::GameOver() {
  // Set before the layer asks for an ad, so an app pause reported while the ad is up returns early
  // in OnApplicationPause and does not replace this screen with the pause menu.
  GameParams::isGameOver = true;
  ShowPauseLayer(false);
  Time::setTimeScale(0);
  AskPlayer("StopEngineSound");
  AskPlayer("StopStartSound");
  GameParams::PlaySound(gameoverSound, 0);
}

void GameController::BoomPlayer() { GameParams::PlaySound(boomSound, 0); }

void GameController::AnnounceLowPetrol() {
  if (Time::timeScale() == 0) {
    if (petrolLowSound && petrolLowSound->isPlaying()) petrolLowSound->Stop();
    return;
  }
  int s = GameParams::seconds;
  // Warns from 9 down to 1 and is quiet at 0. Testing isPlaying keeps the sound from restarting on
  // every frame.
  if (s >= 1 && s <= 9) {
    if (petrolLowSound && !petrolLowSound->isPlaying()) GameParams::PlaySound(petrolLowSound, 0);
    if (timeText) timeText->color = {0, 1, 213 / 255.0f, 1};
    return;
  }
  if (petrolLowSound && petrolLowSound->isPlaying()) petrolLowSound->Stop();
  // White again whether or not the warning was sounding: with the sound off it never is.
  if (timeText) timeText->color = engine::Color::White();
}

// Lets the dialog take the place of one click on "again" or "save me". Opening it sets rateShown,
// so the player's next click goes through.
bool GameController::IsRateDue() const { return !GameParams::doRated && !GameParams::rateShown; }

int GameController::SaveMePrice() const {
  // 5 x 2^count, held at the largest int once it would no longer fit.
  long long price = 5;
  for (int i = 0; i < saveMeCount; ++i) {
    price *= 2;
    // After 28 rescues the price is 1342177280; one more doubling gives 2684354560, past the int
    // limit of 2147483647. The wider type holds that value long enough to be tested.
    if (price > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  }
  return static_cast<int>(price);
}

void GameController::OnAgainClick() {
  Clicked("OnAgainClick");
  PlayClick();
  if (IsRateDue()) return RatingDialogActive();
  Time::setTimeScale(1);
  GameParams::ResetRun();
  CarParams::MAX_SPEED = CarParams::START_MAX_SPEED;
  engine::Engine::Get().LoadScene(GameParams::GAME_SCENE);
}

void GameController::OnSaveMeClick() {
  Clicked("OnSaveMeClick");
  PlayClick();
  if (IsRateDue()) return RatingDialogActive();
  int price = SaveMePrice();
  // Refused before anything changes: the race stays stopped, the layer stays open and no coins are
  // taken.
  if (GameParams::coin < price) return ToastFailed("Not enough coins! Please \"Add coin\"");
  Time::setTimeScale(1);
  GameParams::coin -= price;
  GameParams::SaveCoin();
  // The count rises only after the price has been paid, so this rescue costs what the layer showed
  // and the next one twice as much.
  saveMeCount += 1;
  GameParams::seconds = 35;
  GameParams::isGameOver = false;
  SetActive(pauseLayer, false);
  AskPlayer("PlayEngineSound");
  AskPlayer("PlayStartSound");
  AskPlayer("StartCountDown");
}

void GameController::OnAddCoinClick() {
  Clicked("OnAddCoinClick");
  PlayClick();
  ShowRewardLayer(true);
}

void GameController::OnApplicationPause(bool paused) {
  // Leaving the screen mid-race pauses it as the back key would; coming back it stays paused.
  if (!paused || !player || GameParams::isGameOver || Time::timeScale() == 0) return;
  if (pauseLayer && pauseLayer->activeSelf()) return;
  // An ad shown while the app is not visible is an ad nobody sees.
  PauseRace(false);
}

// Rating dialog.
void GameController::RatingDialogActive() {
  // Numbers this opening, so that a delayed close left over from an earlier one can tell that it
  // is out of date.
  ++ratingOpening_;
  for (const Ref* s : {&star1, &star2, &star3, &star4, &star5}) ShowSprite(*s, starNoRateSprite);
  SetLabel(ratingThanksText, controls::kThanksLow);
  SetActive(ratingThanksText, false);
  ShowSprite(ratingCloseBtText, laterTextSprite);
  SetActive(rateUsDialog, true);
  GameParams::rateShown = true;
}

// Fills the first k stars: 3 gives three filled and two empty. The rating is saved at once, which
// ends further requests, and only four or five stars lead on to the store.
void GameController::RateWith(int k) {
  PlayClick();
  const Ref* stars[] = {&star1, &star2, &star3, &star4, &star5};
  for (int i = 0; i < 5; ++i) ShowSprite(*stars[i], i < k ? starRatedSprite : starNoRateSprite);
  SetLabel(ratingThanksText, k <= 3 ? controls::kThanksLow : controls::kThanksHigh);
  SetActive(ratingThanksText, true);
  ShowSprite(ratingCloseBtText, doneTextSprite);
  GameParams::doRated = true;
  GameParams::SaveDoRated();
  if (k >= 4) StartSequence(GotoRateSched(1.0f));
}

engine::Sequence GameController::GotoRateSched(float overTime) {
  // Copied before the first wait, because the member may move on while the sequence sleeps.
  const int opening = ratingOpening_;
  // Real time, so the wait ends while the race is paused too.
  double end = Time::realtime() + overTime;
  while (Time::realtime() < end - Time::kEpsilon) co_await engine::NextFrame();
  // Closed already or not, the dialog of this tap goes; one opened since is the player's new one.
  if (opening == ratingOpening_) SetActive(rateUsDialog, false);
  // The store opens even if the player closed the dialog during the wait.
  OpenStorePage(GAME_PACKAGE_ID);
}

void GameController::OnRatingStar1Click() {
  Clicked("OnRatingStar1Click");
  RateWith(1);
}
void GameController::OnRatingStar2Click() {
  Clicked("OnRatingStar2Click");
  RateWith(2);
}
void GameController::OnRatingStar3Click() {
  Clicked("OnRatingStar3Click");
  RateWith(3);
}
void GameController::OnRatingStar4Click() {
  Clicked("OnRatingStar4Click");
  RateWith(4);
}
void GameController::OnRatingStar5Click() {
  Clicked("OnRatingStar5Click");
  RateWith(5);
}

void GameController::OnRatingCloseBtClick() {
  Clicked("OnRatingCloseBtClick");
  PlayClick();
  SetActive(rateUsDialog, false);
}

// Notices: they stay until the layer opens again or another notice replaces them.
void GameController::Toast(Ref& obj, engine::TextLabel* text, Ref& border, Ref& other, const std::string& message,
                           bool success) {
  engine::Color c = success ? controls::kSuccessColor : controls::kFailureColor;
  if (text) {
    text->SetText(message);
    text->color = c;
  }
  Tint(border, c);
  SetActive(obj, true);
  // The pause layer and the reward layer each have a notice; hiding the other one keeps a single
  // message on screen.
  SetActive(other, false);
}

void GameController::ToastSuccess(const std::string& message) {
  Toast(noticeObj, noticeText, noticeBorder, rewardNoticeObj, message, true);
}
void GameController::ToastFailed(const std::string& message) {
  Toast(noticeObj, noticeText, noticeBorder, rewardNoticeObj, message, false);
}
void GameController::ToastSuccessReward(const std::string& message) {
  Toast(rewardNoticeObj, rewardNoticeText, rewardNoticeBorder, noticeObj, message, true);
}
void GameController::ToastFailedReward(const std::string& message) {
  Toast(rewardNoticeObj, rewardNoticeText, rewardNoticeBorder, noticeObj, message, false);
}

// Rewarded video for coins.
void GameController::ShowRewardLayer(bool visible) {
  // The icons would sit on top of the layer; after a game over they stay away for good.
  if (!visible && !GameParams::isGameOver)
    RefreshPromotionIcons();
  else
    SetActive(promotionComponents, false);
  SetActive(rewardLayer, visible);
  // A message from the previous visit must not greet the player when the layer opens again.
  SetActive(rewardNoticeObj, false);
}

// Checked on each frame while the layer is open, since an ad can finish loading or stop being
// usable at a moment this class is not told about. The look and the collider follow the same flag,
// so a greyed button does not stay enabled.
void GameController::UpdateVideoRewardBt() {
  if (!Active(rewardLayer)) return;
  bool ready = AdmobUtils::isRewardedLoaded();
  engine::Color c = ready ? REWARD_ACTIVE_BT_COLOR : REWARD_DEACTIVE_BT_COLOR;
  Tint(rewardVideoBt, c);
  Tint(rewardVideoIcon, c);
  SetActive(rewardCoinLayer, ready);
  SetActive(rewardWaitingText, !ready);
  EnableCollider(rewardVideoBt, ready);
}

void GameController::OnRewardVideoBtClick() {
  Clicked("OnRewardVideoBtClick");
  PlayClick();
  // The ad may have become unusable since the last refresh.
  if (!AdmobUtils::isRewardedLoaded()) return;
  // The SDK may report the reward after this scene is gone: reach the controller only through
  // its object's weak handle.
  Ref self(&gameObject());
  AdmobUtils::rewardedAd->Show([self](ads::Reward reward) {
    if (GameObject* o = self.get())
      if (auto* gc = o->GetComponent<GameController>()) gc->HandleUserEarnedReward(reward);
  });
}

// The callback only starts a sequence; coins and texts change at the end of the frame.
void GameController::HandleUserEarnedReward(ads::Reward reward) { StartSequence(RewardHealthAndTimeToContinue(reward)); }

engine::Sequence GameController::RewardHealthAndTimeToContinue(ads::Reward reward) {
  co_await engine::EndOfFrame();
  try {
    // The amount decides only whether coins are paid, not how many: 1 and 50 both give
    // COINS_PER_VIDEO_ADS.
    if (reward.amount > 0) {
      ToastSuccessReward("Video completed. " + std::to_string(GameParams::COINS_PER_VIDEO_ADS) + " coins added!");
      GameParams::AddCoins(GameParams::COINS_PER_VIDEO_ADS);
      if (totalCoinText) totalCoinText->SetText(std::to_string(GameParams::coin));
      GameParams::SaveCoin();
    } else {
      engine::Log::Warn("Video was skipped.");
      ToastFailedReward("Video was skipped.");
    }
  } catch (const std::exception& e) {
    ToastFailed(std::string("Error: ") + e.what());
  }
}

void GameController::OnRewardCloseBtClick() {
  Clicked("OnRewardCloseBtClick");
  PlayClick();
  ShowRewardLayer(false);
}

// Promotion icons: no click sound for them.
void GameController::OnPromotionIcon1Click() {
  Clicked("OnPromotionIcon1Click");
  promotion::OpenIcon(1);
}
void GameController::OnPromotionIcon2Click() {
  Clicked("OnPromotionIcon2Click");
  promotion::OpenIcon(2);
}
void GameController::OnPromotionIcon3Click() {
  Clicked("OnPromotionIcon3Click");
  promotion::OpenIcon(3);
}

// The argument is true when the game is visible again. While it is hidden the five main buttons
// lose their colliders; the icons and the dialogs' buttons are left as they are.
void GameController::OnHideGame(bool isGameShown) {
  engine::Log::Info(std::string("Is game showing? ") + (isGameShown ? "True" : "False"));
  for (const Ref* b : {&addCoinBt, &saveMeBt, &againBt, &exitBt, &continueBt}) EnableCollider(*b, isGameShown);
}

std::optional<nlohmann::json> GameController::ProcessDataFromServer(const std::optional<std::string>& data) {
  return promotion::ProcessDataFromServer(data);
}
