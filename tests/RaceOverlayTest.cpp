// The race's overlays and the back key: a press held while back opens or closes one, a release
// that comes in the back key's frame, and the rating dialog's wait against a dialog opened again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Headless.h"
#include "app/ProcessState.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Events.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/Url.h"
#include "ads/Sdk.h"
#include "game/AdmobUtils.h"
#include "game/CarParams.h"
#include "game/GameController.h"
#include "game/GameParams.h"
#include "scenes/Scenes.h"

namespace {

using nlohmann::json;
using testing_support::DataDirWith;
using testing_support::EventsIn;
using testing_support::IsActive;
using testing_support::Names;
using testing_support::Obj;
using testing_support::RowAtReal;
using testing_support::RunHeadless;
using namespace testing_support::saved_keys;
using Strings = std::vector<std::string>;

// The race scene in this process, rated (no dialog of its own), with its clicks and opened links.
class Race {
 public:
  Race() {
    engine::Audio::Init(false);
    app::ResetProcessState();
    engine::Screen::width = 720;
    engine::Screen::height = 1280;
    engine::Log::SetQuiet(true);
    store_ = std::make_unique<engine::Settings>(testing_support::TempDir("race-overlay"));
    GameParams::UseStore(store_.get());
    GameParams::doRated = true;
    engine::Events::SetListener([this](const json& e) {
      if (e.contains("click")) clicks.push_back(e["click"]);
    });
    engine::Url::SetListener([this](const std::string& u, bool) { urls.push_back(u); });
    scenes::RegisterScenes(eng_);
    eng_.LoadScene(GameParams::GAME_SCENE);
    Frame();
    gc = eng_.Find("gameController")->GetComponent<GameController>();
  }
  ~Race() {
    engine::Events::SetListener(nullptr);
    engine::Url::SetListener(nullptr);
    app::ResetProcessState();
    engine::Log::SetQuiet(false);
    engine::Audio::Shutdown();
  }
  Race(const Race&) = delete;
  Race& operator=(const Race&) = delete;

  // One frame, with this frame's input given first.
  void Frame(const std::function<void()>& input = {}) {
    engine::Input::BeginFrame();
    if (input) input();
    eng_.Step(1.0 / 60, false);
    ads::Sdk::Tick();
  }
  void RunFor(double seconds) {
    double end = engine::Time::realtime() + seconds;
    while (engine::Time::realtime() < end - 1e-9) Frame();
  }
  static engine::Vec2 At(const engine::Ref& button) {
    return engine::Camera::WorldToScreen(button->GetComponent<engine::Collider>()->WorldCenter());
  }

  GameController* gc = nullptr;
  Strings clicks, urls;

 private:
  engine::Engine eng_;
  std::unique_ptr<engine::Settings> store_;
};

TEST(RaceOverlays, BackThatOpensOrClosesAnOverlayLetsGoOfTheHeldPress) {
  struct Case {
    const char* name;
    std::function<void(GameController&)> open;  // over the pause layer
    engine::Ref GameController::*button;
    engine::Vec3 GameController::*rest;
    bool letGo;
    Strings clicksAfterBack;  // from the back key on
  } cases[] = {
      {"the reward layer closes", [](GameController& g) { g.OnAddCoinClick(); }, &GameController::rewardCloseBt,
       &GameController::rewardClosePos, true, {"OnBackClick", "OnRewardCloseBtClick"}},
      {"the rating dialog closes", [](GameController& g) { g.RatingDialogActive(); }, &GameController::ratingCloseBt,
       &GameController::ratingClosePos, true, {"OnBackClick", "OnRatingCloseBtClick"}},
      // Paused already, back changes nothing: the press stands and its release clicks.
      {"nothing changes", [](GameController&) {}, &GameController::continueBt, &GameController::continuePos, false,
       {"OnBackClick", "OnContinueClick"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Race race;
    GameController& g = *race.gc;
    race.Frame([] { engine::Input::Back(); });
    ASSERT_TRUE(g.pauseLayer->activeSelf());
    c.open(g);
    race.Frame();
    const engine::Ref& button = g.*c.button;
    const engine::Vec2 at = Race::At(button);
    race.Frame([at] { engine::Input::Press(at); });
    ASSERT_EQ(g.selectedObj, button);
    ASSERT_NE(button->localPosition.x, (g.*c.rest).x);
    race.clicks.clear();
    race.Frame([] { engine::Input::Back(); });
    EXPECT_EQ(!g.selectedObj, c.letGo);
    EXPECT_EQ(button->localPosition.x == (g.*c.rest).x && button->localPosition.y == (g.*c.rest).y, c.letGo);
    race.Frame([at] { engine::Input::Release(at); });
    race.Frame();
    EXPECT_EQ(race.clicks, c.clicksAfterBack);
    EXPECT_FALSE(g.selectedObj);
    EXPECT_EQ(button->localPosition.x, (g.*c.rest).x);
  }
}

TEST(RaceOverlays, AReleaseInTheBackKeysFrameIsTakenInTheNext) {
  // Paused at 1 s; continue pressed at 1.5 s and let go in the frame of a back key that, with
  // the race paused already, changes nothing: the release still clicks.
  const std::string continueAt = "360 544";  // (0, 0.75) on the pause layer
  auto run = RunHeadless({"--scene", "1", "--no-traffic", "--seconds", "2.5"},
                         "1 back\n1.5 press " + continueAt + "\n2 back\n2 release " + continueAt + "\n",
                         DataDirWith({{kRated, 1}}));
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_NEAR(Obj(RowAtReal(run, 1.9), "continueBt").value("x", 0.0), 0.02, 1e-5);
  EXPECT_EQ(Names(EventsIn(run, "click", 1.9)), (Strings{"OnBackClick", "OnContinueClick"}));
  const json& last = run.rows.back();
  EXPECT_FALSE(IsActive(last, "pauseLayer"));
  EXPECT_EQ(last["timeScale"], 1);
}

TEST(RaceOverlays, AnEarlierRatingsWaitLeavesADialogOpenedAgainOpen) {
  // The race opens its dialog once a run, so only a direct call opens it twice.
  Race race;
  GameController& g = *race.gc;
  race.Frame([] { engine::Input::Back(); });
  g.RatingDialogActive();
  g.OnRatingStar5Click();
  g.OnRatingCloseBtClick();
  race.RunFor(0.5);
  g.RatingDialogActive();
  race.RunFor(0.7);
  EXPECT_EQ(race.urls.size(), 2u);  // the store app, then its web page: the wait did its part
  EXPECT_TRUE(g.rateUsDialog->activeSelf());
}

}  // namespace
