// The house ads on screen: the full-screen ad over a frozen game, its close button, the back key,
// the rewarded countdown, and the banner at the bottom.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Headless.h"
#include "ads/HouseAd.h"
#include "ads/Sdk.h"
#include "app/Trace.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Events.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "engine/Time.h"
#include "game/AdmobUtils.h"

namespace {

using engine::Time;
using nlohmann::json;
using testing_support::EventsOf;
using testing_support::FindObject;
using testing_support::RowAtReal;
using testing_support::RunHeadless;

constexpr double kDt = 1.0 / 60.0;

int SdkCalls(const std::vector<json>& rows, const std::string& call, double from = 0, double to = 1e9) {
  int n = 0;
  for (auto& r : rows) {
    if (r["real"].get<double>() < from - 1e-9 || r["real"].get<double>() > to + 1e-9) continue;
    for (auto& e : r["events"]) n += e.value("ad", "") == "sdk" && e.value("call", "") == call;
  }
  return n;
}

// The race loads an interstitial at once; the back key at 3 s pauses it, and the pause shows
// the interstitial over the race.
TEST(HouseAdRun, CoversThePausedRaceUntilThePlayerClosesIt) {
  struct Case {
    const char* name;
    const char* ads;
    const char* script;
    bool closed;        // by 6 s
    double closedBy;    // real time by which it is gone
    bool clicked;
  };
  const Case cases[] = {
      {"tapobj adCloseBt", "latency=0.2", "3 back\n5 tapobj adCloseBt\n", true, 5.1, false},
      {"back", "latency=0.2", "3 back\n5 back\n", true, 5.05, false},
      {"autoclose after its length", "latency=0.2,autoclose=1,length=1.5", "3 back\n", true, 4.55, false},
      {"a tap on the picture", "latency=0.2", "3 back\n5 tapobj houseAdPicture\n", false, 0, true},
      {"left alone", "latency=0.2", "3 back\n", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = RunHeadless({"--scene", "1", "--ads", c.ads, "--seconds", "6.5"}, c.script);
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.rows.empty());
    EXPECT_EQ(FindObject(RowAtReal(run, 2.9), ads::HouseAds::kRoot), nullptr);
    const json& up = RowAtReal(run, 3.5);
    for (const char* name : {ads::HouseAds::kRoot, ads::HouseAds::kClose, "adBadge", ads::HouseAds::kPicture})
      EXPECT_NE(FindObject(up, name), nullptr) << name;
    ASSERT_NE(FindObject(up, ads::HouseAds::kClose), nullptr);
    EXPECT_EQ((*FindObject(up, ads::HouseAds::kClose))["collider"], true);
    EXPECT_EQ((*FindObject(up, "adBadgeText"))["text"], "Ad");
    EXPECT_EQ(FindObject(up, ads::HouseAds::kCountdown), nullptr);  // an interstitial has none

    EXPECT_EQ(SdkCalls(run.rows, "InterstitialAd.OnAdFullScreenContentClosed"), c.closed ? 1 : 0);
    EXPECT_EQ(SdkCalls(run.rows, "InterstitialAd.OnAdClicked"), c.clicked ? 1 : 0);
    const json& last = run.rows.back();
    EXPECT_EQ(FindObject(last, ads::HouseAds::kRoot) == nullptr, c.closed);
    EXPECT_EQ(FindObject(last, ads::HouseAds::kClose) == nullptr, c.closed);
    if (c.closed) {
      EXPECT_EQ(FindObject(RowAtReal(run, c.closedBy), ads::HouseAds::kRoot), nullptr);
      EXPECT_NE(FindObject(RowAtReal(run, c.closedBy - 0.1), ads::HouseAds::kRoot), nullptr);
    }
    // Neither the back key nor the tap that closed the ad reached the race: it is still paused
    // as the first back left it, and its back handler ran once.
    EXPECT_EQ(EventsOf(run.rows, "click").size(), 1u);
    EXPECT_NE(FindObject(last, "pauseLayer"), nullptr);
    EXPECT_EQ(last["timeScale"], 0);
    // A row for every frame, ad or not, with real time running on.
    for (size_t i = 1; i < run.rows.size(); ++i) {
      ASSERT_EQ(run.rows[i]["frame"].get<int64_t>(), run.rows[i - 1]["frame"].get<int64_t>() + 1);
      ASSERT_NEAR(run.rows[i]["real"].get<double>() - run.rows[i - 1]["real"].get<double>(), kDt, 1e-9);
    }
  }
}

TEST(HouseAdRun, WithoutAdsSettingsNothingCoversAHeadlessRace) {
  auto run = RunHeadless({"--scene", "1", "--seconds", "6"}, "3 back\n");
  ASSERT_EQ(run.exitCode, 0);
  for (auto& row : run.rows) {
    ASSERT_EQ(FindObject(row, ads::HouseAds::kRoot), nullptr);
    ASSERT_EQ(FindObject(row, ads::HouseAds::kBanner), nullptr);
  }
}

// Counts what the engine runs for the game: frame ticks, a game-time and a real-time wait, a
// timed destroy.
class Probe : public engine::Behaviour {
 public:
  int ticks = 0, starts = 0, pauses = 0;
  int64_t gameWaitOver = -1, realWaitOver = -1;
  void Start() override {
    ++starts;
    StartSequence(After(engine::WaitSeconds(1.5), &gameWaitOver));
    StartSequence(After(engine::WaitRealtime(1.5), &realWaitOver));
  }
  void Update() override { ++ticks; }
  void OnApplicationPause(bool) override { ++pauses; }

 private:
  template <class Wait>
  static engine::Sequence After(Wait wait, int64_t* frame) {
    co_await wait;
    *frame = Time::frameCount();
  }
};

class HouseAd : public ::testing::Test {
 protected:
  void SetUp() override {
    ads::Sdk::Reset();
    AdmobUtils::Reset();
    engine::Input::Reset();
    engine::Log::SetQuiet(true);
    engine::Events::SetListener([this](const json& e) {
      if (e.value("ad", "") == "sdk") calls.push_back(e["call"]);
    });
    house = std::make_unique<ads::HouseAds>();
  }
  void TearDown() override {
    house.reset();
    ads::Sdk::Reset();
    AdmobUtils::Reset();
    engine::Input::Reset();
    engine::Events::SetListener(nullptr);
    engine::Log::SetQuiet(false);
  }
  void Use(const std::string& text) {
    auto p = ads::ParseSettings(text);
    ASSERT_TRUE(p.settings) << p.error;
    ads::Sdk::Configure(*p.settings);
  }
  // One frame as the app runs it; `input` sets this frame's input.
  void Frame(const std::function<void()>& input = nullptr) {
    engine::Input::BeginFrame();
    if (input) input();
    eng.Step(kDt, false);
    ads::Sdk::Tick();
    house->Frame();
  }
  void RunFor(double seconds) {
    double end = Time::realtime() + seconds;
    while (Time::realtime() < end - 1e-9) Frame();
  }
  engine::Vec2 ScreenOf(const char* name) {
    engine::GameObject* o = eng.Find(name);
    EXPECT_NE(o, nullptr) << name;
    return o ? engine::Camera::WorldToScreen(o->GetComponent<engine::Collider>()->WorldCenter()) : engine::Vec2{};
  }
  // A press and a release on the object, a frame each, as `tapobj` gives them.
  void Tap(const char* name) {
    engine::Vec2 p = ScreenOf(name);
    Frame([p] { engine::Input::Press(p); });
    Frame([p] { engine::Input::Release(p); });
  }
  int Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
  std::string CountdownText() {
    engine::GameObject* o = eng.Find(ads::HouseAds::kCountdown);
    return o ? o->GetComponent<engine::TextLabel>()->text() : "";
  }
  void ShowInterstitial() {
    AdmobUtils::loadInterstitial();
    RunFor(0.5);
    ASSERT_TRUE(AdmobUtils::isInterstitialLoaded());
    AdmobUtils::showInterstitial();
    ASSERT_TRUE(ads::Sdk::FullScreenShowing());
  }

  engine::Engine eng;
  std::unique_ptr<ads::HouseAds> house;
  std::vector<std::string> calls;
};

TEST_F(HouseAd, FreezesTheGameWhileItIsUp) {
  Use("");
  auto& probe = eng.Create("probe")->AddComponent<Probe>();
  auto* doomed = eng.Create("doomed");
  auto& tone = eng.Create("tone")->AddComponent<engine::AudioSource>("tone");
  tone.clip = std::make_shared<engine::AudioClip>("tone", std::vector<int16_t>(44100, 100), 44100);  // 1 s
  AdmobUtils::loadInterstitial();
  RunFor(0.5);
  ASSERT_TRUE(AdmobUtils::isInterstitialLoaded());
  eng.DestroyAfter(doomed, 0.7);
  tone.Play();
  RunFor(0.5);  // half of the sound is heard before the ad
  AdmobUtils::showInterstitial();
  ASSERT_TRUE(ads::Sdk::FullScreenShowing());

  const int ticks = probe.ticks;
  const double gameTime = Time::time(), realTime = Time::realtime();
  const uint64_t steps = engine::Physics::steps();
  const int64_t frames = Time::frameCount();
  engine::Ref doomedRef = doomed;
  RunFor(3);
  EXPECT_EQ(probe.ticks, ticks);
  EXPECT_DOUBLE_EQ(Time::time(), gameTime);
  EXPECT_NEAR(Time::realtime(), realTime + 3, 1e-9);
  EXPECT_EQ(Time::frameCount(), frames + 180);
  EXPECT_EQ(engine::Physics::steps(), steps);
  EXPECT_EQ(probe.gameWaitOver, -1);
  EXPECT_EQ(probe.realWaitOver, -1);
  EXPECT_TRUE(doomedRef);  // its game-time destroy waits too
  EXPECT_TRUE(tone.isPlaying());  // stood still, not run out behind the ad
  EXPECT_EQ(probe.pauses, 0);     // an ad is not the app leaving the screen
  EXPECT_FALSE(eng.appPaused());
  EXPECT_TRUE(eng.frozen());

  Tap(ads::HouseAds::kClose);
  EXPECT_FALSE(ads::Sdk::FullScreenShowing());
  EXPECT_FALSE(eng.frozen());
  EXPECT_EQ(probe.ticks, ticks);  // the tap's two frames belonged to the ad
  Frame();
  EXPECT_EQ(probe.ticks, ticks + 1);
  EXPECT_GT(Time::time(), gameTime);
  EXPECT_EQ(probe.realWaitOver, Time::frameCount());  // due behind the ad, it resumes with the game
  RunFor(0.3);
  EXPECT_TRUE(tone.isPlaying());
  EXPECT_FALSE(doomedRef);
  RunFor(0.25);
  EXPECT_FALSE(tone.isPlaying());  // the rest of its second has played
  EXPECT_NE(probe.gameWaitOver, -1);
  EXPECT_EQ(probe.pauses, 0);
}

TEST_F(HouseAd, ItsObjectsAreNearestTheCameraAndOutliveASceneLoad) {
  int loads = 0;
  eng.RegisterScene(0, [&] {
    ++loads;
    auto* cover = eng.Create("cover");  // a full-screen button of the game's, in front of everything it has
    cover->localPosition = {0, 0, -10};
    cover->AddComponent<engine::Collider>().size = {40, 40};
  });
  eng.LoadScene(0);
  Use("");
  ShowInterstitial();
  Frame();
  for (const char* name : {ads::HouseAds::kClose, ads::HouseAds::kPicture}) {
    auto hits = eng.TapTest(ScreenOf(name));
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front()->gameObject().name, name);
  }
  eng.LoadScene(0);  // as the home scene does right after showing one
  Frame();
  EXPECT_EQ(loads, 2);
  EXPECT_NE(eng.Find(ads::HouseAds::kClose), nullptr);
  auto row = app::TraceRow(json::array());
  EXPECT_NE(FindObject(row, ads::HouseAds::kRoot), nullptr);
  Tap(ads::HouseAds::kPicture);
  EXPECT_EQ(Count("InterstitialAd.OnAdClicked"), 1);
  EXPECT_TRUE(ads::Sdk::FullScreenShowing());
  // A press on the picture that ends on the close button is neither a click nor a close.
  engine::Vec2 pic = ScreenOf(ads::HouseAds::kPicture), close = ScreenOf(ads::HouseAds::kClose);
  Frame([pic] { engine::Input::Press(pic); });
  Frame([close] { engine::Input::Release(close); });
  EXPECT_TRUE(ads::Sdk::FullScreenShowing());
  EXPECT_EQ(Count("InterstitialAd.OnAdClicked"), 1);
  Frame([] { engine::Input::Back(); });
  EXPECT_FALSE(ads::Sdk::FullScreenShowing());
  Frame();
  row = app::TraceRow(json::array());
  EXPECT_EQ(FindObject(row, ads::HouseAds::kRoot), nullptr);
  EXPECT_EQ(FindObject(row, ads::HouseAds::kClose), nullptr);
}

// Shows the interstitial on the back key, as the race's pause does.
class PauseOnBack : public engine::Behaviour {
 public:
  void Update() override {
    if (engine::Input::BackPressed()) AdmobUtils::showInterstitial();
  }
};

TEST_F(HouseAd, TheBackKeyThatLedToTheShowStaysWithTheGame) {
  Use("");
  eng.Create("pauser")->AddComponent<PauseOnBack>();
  AdmobUtils::loadInterstitial();
  RunFor(0.5);
  Frame([] { engine::Input::Back(); });
  EXPECT_TRUE(ads::Sdk::FullScreenShowing());
  RunFor(1);
  EXPECT_TRUE(ads::Sdk::FullScreenShowing());
  Frame([] { engine::Input::Back(); });  // the next one is the ad's, and the game never sees it
  EXPECT_FALSE(ads::Sdk::FullScreenShowing());
  EXPECT_EQ(Count("InterstitialAd.Show"), 1);
}

// A rewarded ad counts down its length; closed before the end it reports no reward.
TEST_F(HouseAd, RewardedCountdown) {
  struct Case {
    const char* name;
    double closeAfter;
    bool byBack;
    int rewards;
  };
  const Case cases[] = {
      {"closed by its button early", 1, false, 0},
      {"back key early", 2.5, true, 0},
      {"watched, then closed", 3.5, false, 1},
      {"watched, then back", 6, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ads::Sdk::Reset();
    AdmobUtils::Reset();
    ads::Sdk::SetPresenter(house.get());
    calls.clear();
    Use("length=3");
    AdmobUtils::loadRewardedVideo();
    RunFor(0.5);
    ASSERT_TRUE(AdmobUtils::isRewardedLoaded());
    std::vector<double> rewards;
    AdmobUtils::rewardedAd->Show([&](ads::Reward r) { rewards.push_back(r.amount); });
    EXPECT_EQ(CountdownText(), "Reward in 3");
    ASSERT_NE(eng.Find(ads::HouseAds::kClose), nullptr);  // there from the start
    const double shown = Time::realtime();
    std::vector<std::string> seen;
    while (Time::realtime() < shown + c.closeAfter - 1e-9) {
      Frame();
      if (seen.empty() || seen.back() != CountdownText()) seen.push_back(CountdownText());
    }
    if (c.closeAfter > 3) {
      EXPECT_EQ(seen, (std::vector<std::string>{"Reward in 3", "Reward in 2", "Reward in 1", "Reward earned"}));
    }
    ASSERT_TRUE(ads::Sdk::FullScreenShowing());
    if (c.byBack)
      Frame([] { engine::Input::Back(); });
    else
      Tap(ads::HouseAds::kClose);
    EXPECT_FALSE(ads::Sdk::FullScreenShowing());
    RunFor(1);
    EXPECT_EQ(rewards.size(), static_cast<size_t>(c.rewards));
    EXPECT_EQ(Count("RewardedAd.Reward"), c.rewards);
    EXPECT_EQ(Count("RewardedAd.OnAdFullScreenContentClosed"), 1);
    EXPECT_EQ(eng.Find(ads::HouseAds::kRoot), nullptr);
    EXPECT_FALSE(eng.frozen());
  }
}

TEST_F(HouseAd, TheBannerShowsAtTheBottomOnceLoadedAndGoesWithHide) {
  const int w = engine::Screen::width, h = engine::Screen::height;
  for (auto [sw, sh] : {std::pair{720, 1280}, std::pair{1080, 1920}, std::pair{1080, 1440}}) {
    SCOPED_TRACE(testing::Message() << sw << "x" << sh);
    engine::Screen::width = sw;
    engine::Screen::height = sh;
    ads::Sdk::Reset();
    AdmobUtils::Reset();
    ads::Sdk::SetPresenter(house.get());
    Use("latency=0.5");
    AdmobUtils::showAdmobBanner();
    Frame();
    EXPECT_EQ(eng.Find(ads::HouseAds::kBanner), nullptr);  // nothing until its ad arrives
    RunFor(0.5);
    engine::GameObject* b = eng.Find(ads::HouseAds::kBanner);
    ASSERT_NE(b, nullptr);
    auto* bg = b->FindChild("adBannerBg");
    ASSERT_NE(bg, nullptr);
    const float ppu = engine::Camera::PixelsPerUnit();
    const ads::AdSize size = AdmobUtils::bannerView->GetAdSize();
    EXPECT_EQ(size.width, sw);
    EXPECT_NEAR(bg->GetComponent<engine::SpriteRenderer>()->boundsSize().x * ppu, sw, 0.5);
    EXPECT_NEAR(bg->GetComponent<engine::SpriteRenderer>()->boundsSize().y * ppu, size.height, 0.5);
    // Its lower edge on the screen's.
    EXPECT_NEAR(engine::Camera::WorldToScreen(b->position()).y + size.height / 2.0, sh, 0.5);
    EXPECT_NE(FindObject(app::TraceRow(json::array()), ads::HouseAds::kBanner), nullptr);

    AdmobUtils::destroyBanner();
    Frame();
    EXPECT_EQ(FindObject(app::TraceRow(json::array()), ads::HouseAds::kBanner), nullptr);
    AdmobUtils::showAdmobBanner();
    Frame();
    EXPECT_NE(eng.Find(ads::HouseAds::kBanner), nullptr);
  }
  engine::Screen::width = w;
  engine::Screen::height = h;
}

}  // namespace
