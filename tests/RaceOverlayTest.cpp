// The race's overlays: the rating dialog's wait against a dialog opened again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Headless.h"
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
using Strings = std::vector<std::string>;

// The race scene in this process, rated (no dialog of its own), with its clicks and opened links.
class Race {
 public:
  Race() {
    engine::Audio::Init(false);
    engine::Input::Reset();
    GameParams::ResetAll();
    CarParams::ResetAll();
    ads::Sdk::Reset();
    AdmobUtils::Reset();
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
    ads::Sdk::Reset();
    AdmobUtils::Reset();
    GameParams::UseStore(nullptr);
    GameParams::ResetAll();
    CarParams::ResetAll();
    engine::Input::Reset();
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
