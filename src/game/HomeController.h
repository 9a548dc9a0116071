#pragma once
// The home scene's controller: the menu, the control mode and sound settings, the coin balance,
// the exit confirmation and the overlays the home shares with the race (rating dialog, reward
// layer, promotion icons). It polls the input itself and turns presses and releases into clicks.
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

class HomeController : public engine::Behaviour, public engine::PressRules {
 public:
  using Ref = engine::Ref;
  using GameObject = engine::GameObject;
  using Vec3 = engine::Vec3;

  // Menu.
  Ref startBt, rateBt, tiltBt, touchBt, soundBt, addCoinBt, arrowLeftBt, arrowRightBt;
  Ref coinBar;  // the balance's backdrop; it keeps to the top-right corner with addCoinBt
  Ref controlFrameObj;
  engine::TextLabel* controlModeText = nullptr;
  Ref noticeObj;
  engine::TextLabel* noticeText = nullptr;
  Ref noticeBorder;
  Ref hand, startText, rateText;
  engine::TextLabel* totalCoinText = nullptr;
  Ref exitDialog, yesBt, noBt;
  engine::SpriteRef soundOn, soundOff;
  Ref selectedObj;
  Vec3 startPos, ratePos, tiltPos, touchPos, soundPos, addCoinPos, yesPos, noPos, arrowLeftPos, arrowRightPos;
  engine::AudioSource* btClick = nullptr;
  // Promotion.
  Ref promotionAdsLabel, promotionComponents, icon1Bt, icon2Bt, icon3Bt, icon1, icon2, icon3;
  Vec3 icon1BtPos, icon2BtPos, icon3BtPos;
  // Rating dialog.
  Ref rateUsDialog;
  engine::TextLabel* ratingThanksText = nullptr;
  Ref star1, star2, star3, star4, star5, ratingCloseBt, ratingCloseBtText;
  engine::SpriteRef doneTextSprite, laterTextSprite, starRatedSprite, starNoRateSprite;
  Vec3 ratingClosePos;
  // Rewarded-video layer.
  Ref rewardLayer, rewardVideoBt, rewardCloseBt, rewardVideoIcon, rewardCoinLayer, rewardWaitingText;
  Vec3 rewardVideoPos, rewardClosePos;

  static constexpr engine::Color REWARD_ACTIVE_BT_COLOR{1, 203 / 255.0f, 68 / 255.0f, 1};
  static constexpr engine::Color REWARD_DEACTIVE_BT_COLOR{69 / 255.0f, 69 / 255.0f, 69 / 255.0f, 1};
  // The two pages of the mode panel, and its arrows' and mode buttons' tints.
  static constexpr float TILT_PAGE_X = -6.23f;
  static constexpr engine::Color ARROW_ON_COLOR{1, 1, 1, 1};
  static constexpr engine::Color ARROW_OFF_COLOR{47 / 255.0f, 47 / 255.0f, 47 / 255.0f, 1};
  static constexpr engine::Color MODE_CHOSEN_COLOR{0, 1, 160 / 255.0f, 1};

  void Awake() override;
  void Start() override;
  void Update() override;

  void UpdateUIForAllResolution();
  void OnBackClick();
  // What a press can take now, topmost overlay first; the press rules use this list.
  std::vector<GameObject*> AcceptedButtons() override;
  void OnStartClick();
  void OnRateClick();
  engine::Sequence FlickBtSched(bool isStart);
  void OnYesClick();
  void OnNoClick();
  void UpdateTotalCoin();
  void OnAddCoinClick();
  // Control mode and sound.
  void OnTiltClick();
  void OnTouchClick();
  void ArrowLeftClick();
  void ArrowRightClick();
  void OnSoundClick();
  void UpdateControlTypeBt();
  void UpdateSoundBt();
  engine::Sequence MoveControlFrameLeft(float overTime);
  engine::Sequence MoveControlFrameRight(float overTime);
  // Rewarded video and notices.
  void SetActiveRewardLayer(bool b);
  void UpdateVideoRewardBt();
  void OnRewardVideoBtClick();
  void HandleUserEarnedReward(ads::Reward reward);
  engine::Sequence RewardHealthAndTimeToContinue(ads::Reward reward);
  void OnRewardCloseBtClick();
  void ToastSuccess(const std::string& message);
  void ToastFailed(const std::string& message);
  engine::Sequence FadeOut(Ref go, float overTime, Vec3 origin, Vec3 target);
  // Promotion icons and outside hooks.
  void OnPromotionIcon1Click();
  void OnPromotionIcon2Click();
  void OnPromotionIcon3Click();
  void OnHideGame(bool isGameShown);
  static std::optional<nlohmann::json> ProcessDataFromServer(const std::optional<std::string>& data);
  // Rating dialog.
  void RatingDialogActive();
  void OnRatingCloseBtClick();
  void OnRatingStar1Click();
  void OnRatingStar2Click();
  void OnRatingStar3Click();
  void OnRatingStar4Click();
  void OnRatingStar5Click();
  engine::Sequence GotoRateSched(float overTime);

  // A trace event naming the handler that ran, as the race reports its clicks.
  static void Clicked(const char* handler);

 private:
  void CheckBtClick();
  void Press(GameObject* bt, float offset);
  void Release();
  void RestoreButtons();
  void LetGoOfPress();
  void ChooseMode(int mode);
  void MarkMode(bool touch);
  engine::Sequence Slide(bool toTilt, float overTime);
  void PlayClick();
  void RateWith(int stars);
  void Toast(const std::string& message, bool success);
  // Once a run, while saves fail: coins shown here may be gone at the next start.
  void NoticeUnsavedProgress();
  void RefreshPromotionIcons();

  int slide_ = 0;  // the running slide's number: a mode tap or a newer slide ends it
  bool sliding_ = false;
  int ratingOpening_ = 0;  // counts the dialog's openings, so a tap's wait closes only its own
  bool startFlicker_ = false;  // the race is on its way
};
