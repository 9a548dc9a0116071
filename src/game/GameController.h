#pragma once
// The race scene's controller: road, spawner, pause and game-over layer, and the overlays the
// race shares with the home scene. It polls the input itself and turns presses and releases
// into button clicks.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/Types.h"
#include "engine/Audio.h"
#include "engine/Object.h"
#include "engine/Render.h"
#include "engine/Report.h"
#include "engine/Sequence.h"
#include "game/RoundParams.h"

class PlayerController;

class GameController : public engine::Behaviour, public engine::PressRules {
 public:
  using Ref = engine::Ref;
  using GameObject = engine::GameObject;

  // Road tiles.
  Ref one1, one2, two1, two2, three1, three2, four1, four2;
  Ref one2two, two2three, three2four, four2one;
  // Pause and game-over layer.
  Ref pauseLayer, pauseBg, pauseText, gameoverText, scoreObj;
  engine::TextLabel* scoreText = nullptr;
  engine::TextLabel* bestText = nullptr;
  engine::TextLabel* totalCoinText = nullptr;
  engine::TextLabel* saveMeCoinText = nullptr;
  Ref continueBt, exitBt, againBt, saveMeBt, addCoinBt;
  Ref noticeObj, noticeBorder;
  engine::TextLabel* noticeText = nullptr;
  engine::TextLabel* timeText = nullptr;
  Ref player;
  Ref miniPath, miniCar, flagAbove, flagBottom;
  Ref hud, hudBand;  // the readings' group and its band, fitted to narrow views
  engine::TemplateRef passRoundText;
  Ref superman, supermanText;
  std::vector<engine::TemplateRef> enemys;
  // Promotion.
  Ref promotionAdsLabel, promotionComponents, icon1Bt, icon2Bt, icon3Bt, icon1, icon2, icon3;
  // Rating dialog.
  Ref rateUsDialog, ratingThanksText, star1, star2, star3, star4, star5, ratingCloseBt, ratingCloseBtText;
  engine::SpriteRef doneTextSprite, laterTextSprite, starRatedSprite, starNoRateSprite;
  // Rewarded-video layer.
  Ref rewardLayer, rewardVideoBt, rewardCloseBt, rewardVideoIcon, rewardCoinLayer, rewardWaitingText;
  Ref rewardNoticeObj, rewardNoticeBorder;
  engine::TextLabel* rewardNoticeText = nullptr;

  static constexpr float PASS_ROUND_Y = -1.81f;
  static constexpr engine::Color REWARD_ACTIVE_BT_COLOR{1, 203 / 255.0f, 68 / 255.0f, 1};
  static constexpr engine::Color REWARD_DEACTIVE_BT_COLOR{69 / 255.0f, 69 / 255.0f, 69 / 255.0f, 1};

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnApplicationPause(bool paused) override;

  void UpdateUIForAllResolution();
  void CheckBtClick();
  void OnBackClick();
  // What a press can take now, by the layer that is open; the press rules below use this list.
  std::vector<GameObject*> AcceptedButtons() override;
  bool Driving() override;

  // Road and rounds.
  void MapUpdate();
  void UpdateMiniCar();
  void MoveToRound1();
  void MoveToRound2();
  void MoveToRound3();
  void MoveToRound4();
  void SwapHeadTail();
  engine::Sequence SupermanFly(float overTime);
  // Traffic.
  void GenEnemy();
  int RandomEnemy();
  struct Range3 {
    float value, minX, maxX;
  };
  // A sideways offset for a lane change from x, with the road's bounds.
  Range3 TargetDistanceMove(float x);
  // A sideways distance towards the player's lane, with the road's bounds; x is not used.
  Range3 DistanceAndRange(float x);
  // Pause, game over and continue.
  void ShowPauseLayer(bool isPause, bool askForAd = true);
  void GameOver();
  void BoomPlayer();
  void AnnounceLowPetrol();
  void OnContinueClick();
  void OnExitClick();
  void OnAgainClick();
  void OnSaveMeClick();
  void OnAddCoinClick();
  // Rating dialog.
  void RatingDialogActive();
  void OnRatingCloseBtClick();
  void OnRatingStar1Click();
  void OnRatingStar2Click();
  void OnRatingStar3Click();
  void OnRatingStar4Click();
  void OnRatingStar5Click();
  engine::Sequence GotoRateSched(float overTime);
  // Rewarded video.
  void ShowRewardLayer(bool visible);
  void UpdateVideoRewardBt();
  void OnRewardVideoBtClick();
  // Called by the ad SDK once the video has been watched: it only starts the grant.
  void HandleUserEarnedReward(ads::Reward reward);
  engine::Sequence RewardHealthAndTimeToContinue(ads::Reward reward);
  void OnRewardCloseBtClick();
  void ToastFailed(const std::string& text);
  void ToastSuccess(const std::string& text);
  void ToastFailedReward(const std::string& text);
  void ToastSuccessReward(const std::string& text);
  // Promotion.
  void OnPromotionIcon1Click();
  void OnPromotionIcon2Click();
  void OnPromotionIcon3Click();
  // Entry points for outside callers: nothing in the game calls them.
  void OnHideGame(bool isGameShown);
  static std::optional<nlohmann::json> ProcessDataFromServer(const std::optional<std::string>& data);
  void RefreshPromotionIcons();

  // State, readable by tests.
  engine::Vec3 continuePos, exitPos, againPos, saveMePos, addCoinPos, rewardVideoPos, rewardClosePos, icon1BtPos,
      icon2BtPos, icon3BtPos, ratingClosePos;
  Ref selectedObj;
  Ref maphead, maptail;
  int stage = 0;
  bool changedStage = false;
  std::vector<RoundParams> roundList;
  RoundParams roundParams;
  Ref lastEnemy;
  int normalNum = 0, mediumAndHardNum = 0, numNeedToPetrol = 0;
  int saveMeCount = 0;
  engine::AudioSource* boomSound = nullptr;
  engine::AudioSource* petrolLowSound = nullptr;
  engine::AudioSource* passRoundSound = nullptr;
  engine::AudioSource* gameoverSound = nullptr;
  engine::AudioSource* clickSound = nullptr;
  engine::AudioSource* supermanSound = nullptr;

 private:
  void Press(GameObject* bt);
  void Release();
  void RestoreButtons();
  void LetGoOfPress();
  // Runs the handler of the button that matches the hit and the pressed one; false if none.
  bool Fire(engine::GameObject* hit);
  void PlayClick();
  void PauseRace(bool askForAd = true);
  void PlaceTile(const Ref& t);
  void RoundChanged();
  bool IsRateDue() const;
  void RateWith(int stars);
  void Toast(Ref& obj, engine::TextLabel* text, Ref& border, Ref& other, const std::string& message, bool success);
  int ratingOpening_ = 0;  // counts the dialog's openings, so a tap's wait closes only its own

 public:
  // The price of the next paid continue.
  int SaveMePrice() const;
  void AskPlayer(const char* message);
  static void Clicked(const char* handler);
};
