// The race's reward layer: the video button following the rewarded ad, a watched or skipped
// video, one closed early, the layer's own notice and how the layer opens and closes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Headless.h"
#include "app/ProcessState.h"
#include "ads/Sdk.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "game/AdmobUtils.h"
#include "game/CarParams.h"
#include "game/GameController.h"
#include "game/GameParams.h"
#include "scenes/Scenes.h"

namespace {

using nlohmann::json;
using testing_support::DataDirWith;
using testing_support::ExpectColor;
using testing_support::FindObject;
using testing_support::IsActive;
using testing_support::Obj;
using testing_support::RowAtReal;
using testing_support::Run;
using testing_support::RunHeadless;
using testing_support::SavedSettings;
using namespace testing_support::saved_keys;

const std::vector<double> kGold = {1, 203 / 255.0, 68 / 255.0, 1};
const std::vector<double> kGrey = {69 / 255.0, 69 / 255.0, 69 / 255.0, 1};
const std::vector<double> kSuccess = {0.2, 1, 235 / 255.0, 1};
const std::vector<double> kFailure = {1, 133 / 255.0, 133 / 255.0, 1};

// Every event of one kind in the rows after `from` up to `to`, as whole events.
std::vector<json> WholeEventsIn(const Run& run, const std::string& kind, double from, double to) {
  std::vector<json> out;
  for (auto& r : run.rows) {
    double t = r["real"].get<double>();
    if (t <= from + 1e-6 || t > to + 1e-6) continue;
    for (auto& e : r["events"])
      if (e.contains(kind)) out.push_back(e);
  }
  return out;
}

std::vector<std::string> Clicks(const Run& run, double from, double to) {
  return testing_support::Names(testing_support::EventsIn(run, "click", from, to));
}

int SdkCalls(const Run& run, const std::string& call, double from = -1, double to = 1e9) {
  int n = 0;
  for (auto& e : WholeEventsIn(run, "ad", from, to)) n += e.value("call", "") == call;
  return n;
}

// The video button's face: gold and tappable with the coin picture, or grey with the waiting text.
void ExpectVideoButton(const json& row, bool ready) {
  SCOPED_TRACE(std::string(ready ? "ready" : "waiting") + " at " + row["real"].dump());
  ASSERT_TRUE(IsActive(row, "rewardLayer"));
  ExpectColor(Obj(row, "rewardVideoBt"), ready ? kGold : kGrey);
  ExpectColor(Obj(row, "rewardVideoIcon"), ready ? kGold : kGrey);
  EXPECT_EQ(Obj(row, "rewardVideoBt").value("collider", !ready), ready);
  EXPECT_EQ(IsActive(row, "rewardCoinLayer"), ready);
  EXPECT_EQ(IsActive(row, "rewardWaitingText"), !ready);
}

const char* kPause = "14 back\n";
// Into the wall until the counter is nearly out; it runs out at about 53 s. The game-over
// interstitial is up for the ad's length after that.
const char* kGameOver = "0 press 700 640\n52 release 700 640\n";

TEST(RaceReward, GreyAndUntappableWhileNothingIsLoaded) {
  // Without --ads no load ever completes.
  const std::string data = DataDirWith({{kCoin, 10}, {kRated, 1}});
  auto run = RunHeadless({"--scene", "1", "--no-traffic", "--seconds", "18"},
                         std::string(kPause) + "15 tapobj addCoinBt\n16 tapobj rewardVideoBt\n17 tapobj rewardVideoBt\n",
                         data);
  for (double t : {15.5, 17.5}) ExpectVideoButton(RowAtReal(run, t), false);
  // The taps land on the grey button (and the pause layer's home button under it): nothing fires.
  EXPECT_EQ(Clicks(run, 14.5, 18), std::vector<std::string>{"OnAddCoinClick"});
  EXPECT_EQ(SdkCalls(run, "RewardedAd.Show"), 0);
  const json& last = run.rows.back();
  EXPECT_EQ(last["scene"], 1);
  EXPECT_EQ(last["game"]["coin"], 10);
  EXPECT_TRUE(IsActive(last, "pauseLayer"));
  EXPECT_FALSE(IsActive(last, "rewardNoticeObj"));
}

TEST(RaceReward, AVideoWatchedOrSkippedFromThePauseOrTheGameOver) {
  struct Case {
    const char* name;
    const char* state;  // the script up to the layer's state
    double open;        // the add-coin tap, once any interstitial has closed
    const char* ads;
    int coins;  // after the video, from 10
    const char* notice;
    const std::vector<double>* colour;
    bool gameOver;
  };
  const Case cases[] = {
      {"paused, watched", kPause, 16, "", 15, "Video completed. 5 coins added!", &kSuccess, false},
      {"game over, watched", kGameOver, 55, "", 15, "Video completed. 5 coins added!", &kSuccess, true},
      {"paused, skipped", kPause, 16, ",reward=0", 10, "Video was skipped.", &kFailure, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double t = c.open, video = t + 1, closed = video + 1;  // the ad lasts 1 s
    auto at = [&](double dt) { return std::to_string(t + dt) + " "; };
    const std::string script = std::string(c.state) + at(0) + "tapobj addCoinBt\n" + at(1) + "tapobj rewardVideoBt\n" +
                               at(6) + "back\n" + at(7) + "back\n";
    const std::string data = DataDirWith({{kCoin, 10}, {kRated, 1}});
    auto run = RunHeadless({"--scene", "1", "--no-traffic", "--seconds", std::to_string(t + 8), "--trace-every", "3",
                            "--ads", std::string("latency=0.2,length=1,autoclose=1") + c.ads},
                           script, data);
    const json& open = RowAtReal(run, t + 0.5);
    ASSERT_EQ(open["game"]["isGameOver"].get<bool>(), c.gameOver);
    EXPECT_TRUE(IsActive(open, "pauseLayer"));
    EXPECT_FALSE(IsActive(open, "promotionComponents"));
    EXPECT_EQ(open["timeScale"], 0);
    ExpectVideoButton(open, true);
    EXPECT_EQ(Clicks(run, t - 0.5, video + 0.5), (std::vector<std::string>{"OnAddCoinClick", "OnRewardVideoBtClick"}));
    EXPECT_EQ(SdkCalls(run, "RewardedAd.Show", video - 0.1, video + 0.1), 1);

    // After the ad: the grant, and the button grey until the reload that the close started is in.
    const json& after = RowAtReal(run, closed + 0.1);
    ASSERT_EQ(SdkCalls(run, "RewardedAd.OnAdFullScreenContentClosed", video, closed + 0.1), 1);
    ExpectVideoButton(after, false);
    EXPECT_EQ(after["game"]["coin"], c.coins);
    EXPECT_EQ(Obj(after, "totalCoinText")["text"], std::to_string(c.coins));
    EXPECT_EQ(SavedSettings(data)[kCoin], c.coins);
    ASSERT_TRUE(IsActive(after, "rewardNoticeObj"));
    EXPECT_FALSE(IsActive(after, "noticeObj"));
    EXPECT_EQ(Obj(after, "rewardNoticeText")["text"], c.notice);
    ExpectColor(Obj(after, "rewardNoticeText"), *c.colour);
    ExpectColor(Obj(after, "rewardNoticeBorder"), *c.colour);
    int warned = 0;
    for (auto& e : WholeEventsIn(run, "log", video, closed + 0.1))
      warned += e["log"] == "warn" && e["text"] == "Video was skipped.";
    EXPECT_EQ(warned, c.coins == 10 ? 1 : 0);

    // The race's notice stays (the home's slides away after about 2.3 s); the button comes back.
    const json& later = RowAtReal(run, closed + 3.5);
    ExpectVideoButton(later, true);
    ASSERT_TRUE(IsActive(later, "rewardNoticeObj"));
    EXPECT_EQ(Obj(later, "rewardNoticeText")["text"], c.notice);
    EXPECT_EQ(Obj(later, "rewardNoticeObj")["x"], Obj(after, "rewardNoticeObj")["x"]);

    // The back key closes the layer first, with the click, and only then acts on the layer under it.
    EXPECT_EQ(Clicks(run, t + 5.9, t + 6.5), (std::vector<std::string>{"OnBackClick", "OnRewardCloseBtClick"}));
    int clicked = 0;
    for (auto& e : WholeEventsIn(run, "sound", t + 5.9, t + 6.5)) clicked += e["sound"] == "clickSound";
    EXPECT_EQ(clicked, 1);
    const json& shut = RowAtReal(run, t + 6.5);
    EXPECT_FALSE(IsActive(shut, "rewardLayer"));
    EXPECT_FALSE(IsActive(shut, "rewardNoticeObj"));
    EXPECT_TRUE(IsActive(shut, "pauseLayer"));
    EXPECT_EQ(shut["scene"], 1);
    // No promotion is on, so the icons' refresh leaves them hidden after a pause as well.
    EXPECT_FALSE(IsActive(shut, "promotionComponents"));
    const std::vector<std::string> second =
        c.gameOver ? std::vector<std::string>{"OnBackClick", "OnExitClick"} : std::vector<std::string>{"OnBackClick"};
    EXPECT_EQ(Clicks(run, t + 6.9, t + 8), second);
    EXPECT_EQ(run.rows.back()["scene"], c.gameOver ? 0 : 1);
  }
}

// The race scene in this process, with the stand-in stepped frame by frame as the app does.
class RaceRewardInProcess : public ::testing::Test {
 protected:
  RaceRewardInProcess() {
    engine::Audio::Init(false);
    app::ResetProcessState();
    engine::Screen::width = 720;
    engine::Screen::height = 1280;
    engine::Log::SetQuiet(true);
    store_ = std::make_unique<engine::Settings>(testing_support::TempDir("reward"));
    GameParams::UseStore(store_.get());
    GameParams::coin = 10;
    auto p = ads::ParseSettings("latency=0.2,length=5");  // no autoclose: the player closes it
    ads::Sdk::Configure(*p.settings);
    scenes::RegisterScenes(eng_);
    eng_.LoadScene(GameParams::GAME_SCENE);
    RunFor(0.5);
    gc_ = eng_.Find("gameController")->GetComponent<GameController>();
  }
  ~RaceRewardInProcess() override {
    app::ResetProcessState();
    engine::Log::SetQuiet(false);
  }
  void Frame() {
    eng_.Step(1.0 / 60, false);
    ads::Sdk::Tick();
  }
  void RunFor(double seconds) {
    double end = engine::Time::realtime() + seconds;
    while (engine::Time::realtime() < end - 1e-9) Frame();
  }

  engine::Engine eng_;
  std::unique_ptr<engine::Settings> store_;
  GameController* gc_ = nullptr;
};

TEST_F(RaceRewardInProcess, OnlyAVideoWatchedToTheEndPays) {
  struct Case {
    double closeAt;  // seconds into the 5 s ad
    int coins;
  } cases[] = {{2, 10}, {6, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.closeAt);
    GameParams::coin = 10;
    GameParams::SaveCoin();
    gc_->ShowPauseLayer(true, false);
    gc_->OnAddCoinClick();
    Frame();
    ASSERT_TRUE(AdmobUtils::isRewardedLoaded());
    gc_->OnRewardVideoBtClick();
    ASSERT_TRUE(ads::Sdk::FullScreenShowing());
    RunFor(c.closeAt);
    ads::Sdk::OnUserClosed();
    RunFor(1);
    EXPECT_FALSE(ads::Sdk::FullScreenShowing());
    EXPECT_EQ(GameParams::coin, c.coins);
    EXPECT_EQ(store_->GetInt(kCoin), c.coins);
    EXPECT_EQ(gc_->totalCoinText->text(), c.coins == 10 ? "10" : "15");
    EXPECT_EQ(gc_->rewardNoticeObj->activeSelf(), c.coins != 10);
    EXPECT_FALSE(gc_->noticeObj->activeSelf());
    EXPECT_TRUE(AdmobUtils::isRewardedLoaded());  // reloaded for the next tap
    gc_->OnRewardCloseBtClick();
    EXPECT_FALSE(gc_->rewardLayer->activeSelf());
    EXPECT_FALSE(gc_->rewardNoticeObj->activeSelf());
  }
}

}  // namespace
