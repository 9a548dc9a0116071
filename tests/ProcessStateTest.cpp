// A run or a test in a process that has already run others starts as a fresh process would.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "Headless.h"
#include "ads/FullScreenAd.h"
#include "ads/Sdk.h"
#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/RasterCache.h"
#include "game/AdmobUtils.h"
#include "game/CarParams.h"
#include "game/GameController.h"
#include "game/GameParams.h"
#include "game/MyAPIController.h"
#include "scenes/Scenes.h"

namespace {

class Race : public testing_support::OffscreenRace {
 public:
  Race() : OffscreenRace(720, 1280, "fresh-race", true) {}
  void Step() { eng_->Step(1.0 / 60, false); }
  GameController& gc() { return *eng_->Find("gameController")->GetComponent<GameController>(); }
};

// A rewarded ad that an earlier test loaded and never showed.
void LeaveALoadedRewardedAd() { AdmobUtils::rewardedAd = std::make_shared<ads::RewardedAd>(ads::ResponseInfo{}); }

// The reward layer offers the video only when an ad is loaded; a race with no ad configured must
// show it waiting, as in a fresh process, however the test before it ended.
TEST(FreshProcessState, ARewardedAdOfAnEarlierTestDoesNotReachTheNextRace) {
  LeaveALoadedRewardedAd();
  Race race;
  race.gc().ShowRewardLayer(true);
  race.Step();
  EXPECT_FALSE(race.gc().rewardCoinLayer->activeSelf());
  EXPECT_TRUE(race.gc().rewardWaitingText->activeSelf());
}

// What earlier runs and tests leave behind, and how a fresh process has it.
struct Leftover {
  const char* what;
  std::function<void()> leave;
  std::function<bool()> fresh;
};

const std::vector<Leftover>& Leftovers() {
  static const std::vector<Leftover> all = {
      {"a loaded rewarded ad", LeaveALoadedRewardedAd, [] { return !AdmobUtils::isRewardedLoaded(); }},
      {"the SDK initialised", [] { AdmobUtils::mobileAdsInited = true; }, [] { return !AdmobUtils::mobileAdsInited; }},
      {"the stand-in's loads completing", [] { ads::Sdk::Configure(ads::Settings{}); },
       [] { return !ads::Sdk::settings().loadsComplete; }},
      {"the screen kept on by the home scene", [] { engine::Engine::keepScreenOn = true; },
       [] { return !engine::Engine::keepScreenOn; }},
      {"another frame rate", [] { engine::Engine::targetFrameRate = 30; },
       [] { return engine::Engine::targetFrameRate == 60; }},
      {"coins earned", [] { GameParams::coin = 99; }, [] { return GameParams::coin == 5; }},
      {"a best score", [] { GameParams::bestScore = 999; }, [] { return GameParams::bestScore == 0; }},
      {"a car's top speed", [] { CarParams::MAX_SPEED = 1; },
       [] { return CarParams::MAX_SPEED == CarParams::START_MAX_SPEED; }},
      {"traffic off", [] { scenes::trafficEnabled = false; }, [] { return scenes::trafficEnabled; }},
      {"a test's app-data address, offline", [] {
         MyAPIController::GET_DATA_URL = "http://127.0.0.1:1/appdata";
         MyAPIController::requestsEnabled = false;
       },
       [] { return MyAPIController::GET_DATA_URL == MyAPIController::DefaultDataUrl() && MyAPIController::requestsEnabled; }},
      {"a raster cache folder", [] { engine::RasterCache::SetDir(testing_support::TempDir("stale-raster")); },
       [] { return engine::RasterCache::Dir().empty(); }},
      {"a pretend touch screen", [] { engine::Input::SetHasTouchScreen(true); },
       [] { return !engine::Input::HasTouchScreen(); }},
      {"a headless run's HTTP", [] { engine::Http::SetHeadless(true); }, [] { return !engine::Http::Headless(); }},
  };
  return all;
}

TEST(FreshProcessState, TheRaceFixtureStartsFromItAndLeavesItBehind) {
  for (const Leftover& l : Leftovers()) {
    SCOPED_TRACE(l.what);
    l.leave();
    {
      Race race;
      EXPECT_TRUE(l.fresh()) << "on the way in";
      l.leave();
    }
    EXPECT_TRUE(l.fresh()) << "on the way out";
  }
}

}  // namespace
