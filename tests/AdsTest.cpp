// The ad SDK stand-in and the ad service over it, driven frame by frame on a real engine with
// real time stepped by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/MobileAds.h"
#include "ads/Sdk.h"
#include "engine/Engine.h"
#include "engine/Events.h"
#include "engine/Log.h"
#include "engine/Object.h"
#include "engine/Render.h"
#include "engine/Time.h"
#include "game/AdmobUtils.h"
#include "game/GameRandom.h"

namespace {

using engine::LogLevel;
using engine::Time;
using nlohmann::json;
using Strings = std::vector<std::string>;

// Length of one stepped frame in seconds. Waits are counted in it, so RunFor(0.5) is 30 frames,
// and the looser time checks allow a multiple of it.
constexpr double kDt = 1.0 / 60.0;

TEST(AdsSettings, ParsesKeysOverTheDefaults) {
  auto d = ads::ParseSettings("");
  ASSERT_TRUE(d.settings) << d.error;
  EXPECT_DOUBLE_EQ(d.settings->init, 0.1);
  EXPECT_DOUBLE_EQ(d.settings->latency, 0.5);
  EXPECT_DOUBLE_EQ(d.settings->fill, 1);
  EXPECT_DOUBLE_EQ(d.settings->length, 5);
  EXPECT_FALSE(d.settings->autoclose);
  EXPECT_DOUBLE_EQ(d.settings->reward, 10);
  EXPECT_FALSE(d.settings->openfail);
  // Parsed settings have loads completing, whereas an SDK that was never configured leaves them
  // pending, as WithoutSettingsLoadsNeverComplete checks.
  EXPECT_TRUE(d.settings->loadsComplete);

  // Each of the seven keys gets a value other than its default, and in a different order from the
  // checks above, so a key that was ignored or tied to its position would show up here.
  auto p = ads::ParseSettings("fill=0.25,init=2,autoclose=1,reward=0,openfail=1,latency=0,length=1.5");
  ASSERT_TRUE(p.settings) << p.error;
  EXPECT_DOUBLE_EQ(p.settings->fill, 0.25);
  EXPECT_DOUBLE_EQ(p.settings->init, 2);
  EXPECT_TRUE(p.settings->autoclose);
  EXPECT_DOUBLE_EQ(p.settings->reward, 0);
  EXPECT_TRUE(p.settings->openfail);
  EXPECT_DOUBLE_EQ(p.settings->latency, 0);
  EXPECT_DOUBLE_EQ(p.settings->length, 1.5);
}

TEST(AdsSettings, BadTextIsAOneLineError) {
  struct Case {
    const char* text;
    const char* names;  // what the message must point at
  };
  // Ranges, trailing characters, infinities, repeated keys and empty items are all refused. The
  // seed is a settings field but not a key, so the first row fails and Use sets it directly. Keys
  // are case sensitive, and the row with a newline inside the key expects it echoed as a question
  // mark, which keeps the message on one line.
  const Case cases[] = {
      {"seed=3", "seed"},         {"fill=2", "fill"},          {"fill=-0.1", "fill"},
      {"init=-1", "init"},        {"init=abc", "init"},        {"init=", "init"},
      {"init=1s", "init"},        {"latency=inf", "latency"},  {"length=nan", "length"},
      {"reward=-5", "reward"},    {"autoclose=2", "autoclose"}, {"openfail=yes", "openfail"},
      {"init=1,init=2", "twice"}, {"init=1,", "KEY=VALUE"},    {",", "KEY=VALUE"},
      {"=1", "KEY=VALUE"},        {"fill", "KEY=VALUE"},       {"fi\nll=1", "fi?ll"},
      {"Fill=1", "Fill"},         {"fill=0.5 ", "fill"},
  };
  for (const Case& c : cases) {
    auto p = ads::ParseSettings(c.text);
    EXPECT_FALSE(p.settings) << c.text;
    EXPECT_NE(p.error.find(c.names), std::string::npos) << c.text << " -> " << p.error;
    EXPECT_EQ(p.error.find('\n'), std::string::npos) << c.text;
  }
}

// Fixture that records what the SDK, the ad service and the log emit while a test steps frames.
// The SDK and AdmobUtils keep static state, so both are reset before and after each test; the
// engine and the recordings are new for each one.
class Ads : public ::testing::Test {
 protected:
  // The resets come before the listeners are attached, so whatever they emit stays out of the
  // recordings.
  void SetUp() override {
    ads::Sdk::Reset();
    AdmobUtils::Reset();
    // Ad events from both layers are kept in events; those marked "sdk" also leave their call name
    // in calls, which is what Count and the call order checks read.
    engine::Events::SetListener([this](const json& e) {
      if (e.value("ad", "") == "sdk") calls.push_back(e["call"]);
      if (e.contains("ad")) events.push_back(e);
    });
    // Errors and the other levels are split into two lists, while timeline keeps them together in
    // the order they were logged.
    logId = engine::Log::AddListener([this](LogLevel l, const std::string& t) {
      (l == LogLevel::Error ? errors : lines).push_back(t);
      timeline.push_back(t);
    });
    // Listeners still receive the text in quiet mode; the tests read lines and errors while it is
    // on.
    engine::Log::SetQuiet(true);
  }
  // Both listeners capture this fixture, so they must be gone before it is destroyed.
  void TearDown() override {
    ads::Sdk::Reset();
    AdmobUtils::Reset();
    engine::Events::SetListener(nullptr);
    engine::Log::RemoveListener(logId);
    engine::Log::SetQuiet(false);
  }

  // Configures the SDK from settings text, with the seed given separately. A failed ASSERT here
  // leaves only this helper, not the test that called it.
  void Use(const std::string& text, uint32_t seed = 1) {
    auto p = ads::ParseSettings(text);
    ASSERT_TRUE(p.settings) << p.error;
    p.settings->seed = seed;
    ads::Sdk::Configure(*p.settings);
  }
  // One frame as the app runs it: the engine's frame, then the SDK's tick.
  void Frame() {
    // The order matters: a completion raised in the tick comes after this frame's updates, so work
    // it posts to the main thread waits for the next frame.
    eng.Step(kDt, false);
    ads::Sdk::Tick();
  }
  void RunFor(double seconds) {
    // Summed sixtieths can land a hair below the target. Without the small slack such a rounding
    // error would cost one extra frame and shift the checks that depend on exact frames.
    double end = Time::realtime() + seconds;
    while (Time::realtime() < end - 1e-9) Frame();
  }
  int Count(const std::string& call) const {
    int n = 0;
    for (auto& c : calls) n += c == call;
    return n;
  }
  // Empties the recordings only. Loaded ads, pending loads and the play count stay as they are, so
  // a test can prepare a state and then look just at what follows.
  void Clear() {
    calls.clear();
    events.clear();
    lines.clear();
    errors.clear();
    timeline.clear();
  }

  engine::Engine eng;
  Strings calls;  // the SDK's own traffic, by name
  std::vector<json> events;
  Strings lines, errors, timeline;
  int logId = 0;
};

// Records, in every frame tick, whether the ad service had finished initialising by then.
class InitProbe : public engine::Behaviour {
 public:
  std::vector<std::pair<int64_t, bool>> seen;
  void Update() override { seen.emplace_back(Time::frameCount(), AdmobUtils::mobileAdsInited); }
};

TEST_F(Ads, InitialisationCompletesOnItsThreadAndHandsItsWorkToTheMainThread) {
  Use("init=0.5");
  const auto mainThread = std::this_thread::get_id();
  // A default thread id matches no running thread, so it doubles as "not called yet"; the frame
  // number uses -1 for the same purpose.
  std::thread::id completedOn, ranOn;
  int64_t ranInFrame = -1;
  ads::MobileAds::Initialize([&](ads::InitializationStatus) {
    completedOn = std::this_thread::get_id();
    ads::MobileAdsEventExecutor::ExecuteInUpdate([&] {
      ranOn = std::this_thread::get_id();
      ranInFrame = Time::frameCount();
    });
  });
  // The loop compares against absolute time, which relies on real time starting at zero with the
  // fixture's new engine.
  while (Time::realtime() < 0.5 - 1e-9) {
    EXPECT_EQ(completedOn, std::thread::id()) << Time::realtime();
    Frame();
  }
  const int64_t reached = Time::frameCount();
  // The frame that reached the time waited for the thread; its post runs in the next frame.
  EXPECT_NE(completedOn, std::thread::id());
  EXPECT_NE(completedOn, mainThread);
  // The completion has already run on its own thread, yet the work it posted has not: posting only
  // queues it.
  EXPECT_EQ(ranInFrame, -1);
  Frame();
  EXPECT_EQ(ranInFrame, reached + 1);
  EXPECT_EQ(ranOn, mainThread);
  EXPECT_EQ(calls, (Strings{"MobileAds.Initialize", "MobileAds.InitComplete"}));
}

TEST_F(Ads, InitDoneHandlerRunsAtTheStartOfTheNextFrame) {
  Use("init=0.1");
  auto& probe = eng.Create("probe")->AddComponent<InitProbe>();
  AdmobUtils::initMobileAds();
  while (Time::realtime() < 0.1 - 1e-9) Frame();
  const int64_t reached = Time::frameCount();
  EXPECT_FALSE(AdmobUtils::mobileAdsInited);
  EXPECT_EQ(AdmobUtils::bannerView, nullptr);
  Frame();
  ASSERT_FALSE(probe.seen.empty());
  EXPECT_EQ(probe.seen.back(), std::make_pair(reached + 1, true));  // already done in the frame's ticks
  // The frame that reached the time still saw false, because its updates ran before the SDK's
  // tick. The next one saw true, so posted work runs ahead of the components' updates.
  EXPECT_EQ(probe.seen[probe.seen.size() - 2], std::make_pair(reached, false));
  Strings ops;
  // With the SDK's own traffic left out, what remains are the service's operations: the
  // initialisation call, then the three that its done handler starts, in order.
  for (auto& e : events)
    if (e["ad"] != "sdk") ops.push_back(e["ad"]);
  EXPECT_EQ(ops, (Strings{"initMobileAds", "showAdmobBanner", "loadInterstitial", "loadRewardedVideo"}));
  ASSERT_NE(AdmobUtils::bannerView, nullptr);
}

TEST_F(Ads, EnteringTheHomeSceneAgainInitialisesOnlyUntilItIsDone) {
  struct Case {
    const char* name;
    double secondEntry;
    int initialisations;
  };
  // Initialisation takes 0.1 s. Entering again at 0.05 s finds the flag still false and starts a
  // second one; at 0.5 s the flag is set and the count stays at 1.
  for (const Case& c : {Case{"before", 0.05, 2}, Case{"after", 0.5, 1}}) {
    SCOPED_TRACE(c.name);
    ads::Sdk::Reset();
    AdmobUtils::Reset();
    Clear();
    Use("init=0.1,latency=0.5");
    // The flag is the only guard. It turns true on completion, not on request, and initMobileAds
    // does not merge overlapping calls by itself.
    auto enterHome = [] {
      if (!AdmobUtils::mobileAdsInited) AdmobUtils::initMobileAds();
    };
    enterHome();
    RunFor(c.secondEntry);
    enterHome();
    // Long enough for a pending initialisation and the 0.5 s load latency that follows it.
    RunFor(2);
    EXPECT_EQ(Count("MobileAds.Initialize"), c.initialisations);
    EXPECT_EQ(Count("MobileAds.InitComplete"), c.initialisations);
    EXPECT_EQ(Count("BannerView.Create"), 1);  // a second done handler shows the same banner
    EXPECT_TRUE(AdmobUtils::mobileAdsInited);
    EXPECT_TRUE(AdmobUtils::isInterstitialLoaded());
    EXPECT_TRUE(AdmobUtils::isRewardedLoaded());
    EXPECT_TRUE(AdmobUtils::bannerView->IsVisible());
    EXPECT_TRUE(errors.empty());
  }
}

TEST_F(Ads, WithoutSettingsLoadsNeverComplete) {
  // Never configured: a headless run without --ads.
  AdmobUtils::initMobileAds();
  // Initialisation completes even without settings; only the loads stay pending.
  RunFor(0.2);
  AdmobUtils::showInterstitial();
  RunFor(10);
  EXPECT_TRUE(AdmobUtils::mobileAdsInited);
  EXPECT_FALSE(AdmobUtils::isInterstitialLoaded());
  EXPECT_FALSE(AdmobUtils::isRewardedLoaded());
  EXPECT_FALSE(AdmobUtils::bannerView->IsVisible());
  EXPECT_FALSE(ads::Sdk::FullScreenShowing());
  for (const char* result : {"InterstitialAd.Loaded", "InterstitialAd.LoadFailed", "RewardedAd.Loaded",
                             "RewardedAd.LoadFailed", "BannerView.OnBannerAdLoaded", "BannerView.OnBannerAdLoadFailed"})
    EXPECT_EQ(Count(result), 0) << result;
  // One load comes from the done handler and one from showInterstitial, which starts another even
  // though the first is still pending.
  EXPECT_EQ(Count("InterstitialAd.Load"), 2);
  EXPECT_EQ(lines, Strings{"Loading the rewarded ad."});
  EXPECT_TRUE(errors.empty());
}

TEST_F(Ads, ShowWithNothingLoadedStartsALoadForTheNextCall) {
  for (double fill : {1.0, 0.0}) {
    SCOPED_TRACE(fill);
    ads::Sdk::Reset();
    AdmobUtils::Reset();
    Clear();
    Use("fill=" + std::to_string(fill));
    AdmobUtils::showInterstitial();
    EXPECT_EQ(calls, Strings{"InterstitialAd.Load"});
    EXPECT_FALSE(AdmobUtils::isInterstitialLoaded());  // still empty while it loads
    // Matches the default latency of 0.5 s, so the load has its result, filled or not, when the
    // loop ends.
    RunFor(0.5);
    EXPECT_EQ(AdmobUtils::isInterstitialLoaded(), fill == 1);
    Clear();
    AdmobUtils::showInterstitial();
    EXPECT_EQ(ads::Sdk::FullScreenShowing(), fill == 1);
    // With a fill of 1 the second call shows the ad loaded by the first. With 0 it finds nothing
    // again and starts another load.
    EXPECT_EQ(calls, fill == 1 ? Strings{"InterstitialAd.Show"} : Strings{"InterstitialAd.Load"});
    RunFor(0.5);
    EXPECT_TRUE(lines.empty());  // interstitial failures are silent
    EXPECT_TRUE(errors.empty());
  }
}

TEST_F(Ads, ARewardedLoadThatFailsLogsAndStaysEmpty) {
  Use("fill=0");
  AdmobUtils::loadRewardedVideo();
  // Far longer than the latency, so a retry would have had time to appear in the counts below.
  RunFor(10);
  EXPECT_FALSE(AdmobUtils::isRewardedLoaded());
  EXPECT_EQ(AdmobUtils::rewardedAd, nullptr);
  EXPECT_EQ(lines, Strings{"Loading the rewarded ad."});
  EXPECT_EQ(errors, Strings{"Rewarded ad failed to load an ad with error : No fill."});
  EXPECT_EQ(Count("RewardedAd.Load"), 1);  // no retry
}

TEST_F(Ads, ReloadingARewardedAdDropsTheHeldOneFirst) {
  Use("");
  AdmobUtils::loadRewardedVideo();
  RunFor(0.5);
  ASSERT_TRUE(AdmobUtils::isRewardedLoaded());
  // Keeping the old ad lets the test ask for its state and compare identities after the service
  // has let go of it.
  auto first = AdmobUtils::rewardedAd;
  ASSERT_EQ(lines.size(), 2u);
  // Searching backwards from position 0 can only match there, so this is a "starts with" check.
  EXPECT_EQ(lines[1].rfind("Rewarded ad loaded with response : {", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find(AdmobUtils::rewardedAdId), std::string::npos);
  AdmobUtils::loadRewardedVideo();
  EXPECT_TRUE(first->destroyed());
  // The old ad goes as soon as the reload starts, not when the new one arrives, so nothing can be
  // shown for the length of the latency.
  EXPECT_FALSE(AdmobUtils::isRewardedLoaded());
  RunFor(0.5);
  EXPECT_TRUE(AdmobUtils::isRewardedLoaded());
  EXPECT_NE(AdmobUtils::rewardedAd, first);
}

TEST_F(Ads, AShownInterstitialIsUsedUp) {
  Use("autoclose=1,length=2");
  AdmobUtils::loadInterstitial();
  RunFor(0.5);
  auto first = AdmobUtils::interstitial;
  ASSERT_TRUE(AdmobUtils::isInterstitialLoaded());
  Clear();
  AdmobUtils::showInterstitial();
  EXPECT_TRUE(ads::Sdk::FullScreenShowing());
  // The ad counts as used from the moment it is shown, while it is still on screen.
  EXPECT_FALSE(AdmobUtils::isInterstitialLoaded());
  RunFor(2);
  EXPECT_FALSE(ads::Sdk::FullScreenShowing());  // closed by itself after its length
  AdmobUtils::showInterstitial();
  // The single Load belongs to the second show call. Had closing the ad started one too, there
  // would be two, since a show with nothing ready requests a load even while another is pending.
  EXPECT_EQ(calls, (Strings{"InterstitialAd.Show", "InterstitialAd.OnAdFullScreenContentOpened",
                            "InterstitialAd.OnAdImpressionRecorded", "InterstitialAd.OnAdPaid",
                            "InterstitialAd.OnAdFullScreenContentClosed", "InterstitialAd.Destroy",
                            "InterstitialAd.Load"}));
  EXPECT_FALSE(ads::Sdk::FullScreenShowing());
  RunFor(0.5);
  ASSERT_TRUE(AdmobUtils::isInterstitialLoaded());
  EXPECT_NE(AdmobUtils::interstitial, first);
  AdmobUtils::showInterstitial();
  EXPECT_TRUE(ads::Sdk::FullScreenShowing());
}

// A count of 1 or more goes on to show the held ad, or to load one if there is none, and stays
// unchanged. A lower count is only raised by one: 0 becomes 1 with nothing shown even though an ad
// is loaded, and -3 becomes -2 without starting a load.
TEST_F(Ads, PlayCountRule) {
  struct Case {
    int32_t playCount;
    bool loaded;
    bool shows, loads;
    int32_t after;
  };
  const Case cases[] = {
      {1, true, true, false, 1}, {1, false, false, true, 1}, {7, true, true, false, 7},
      {0, true, false, false, 1}, {-3, false, false, false, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.playCount << (c.loaded ? " loaded" : " empty"));
    ads::Sdk::Reset();
    AdmobUtils::Reset();
    Use("");
    if (c.loaded) {
      AdmobUtils::loadInterstitial();
      RunFor(0.5);
    }
    // Drops the preparatory load from the recordings, so the load count below covers only the call
    // under test.
    Clear();
    AdmobUtils::playCount = c.playCount;
    AdmobUtils::showInterstitialByPlayCount();
    EXPECT_EQ(ads::Sdk::FullScreenShowing(), c.shows);
    EXPECT_EQ(Count("InterstitialAd.Load"), c.loads ? 1 : 0);
    EXPECT_EQ(AdmobUtils::playCount, c.after);
  }
}

// A presenter whose screen cannot be opened, used to send an exception out through the show call.
class ThrowingPresenter : public ads::Presenter {
 public:
  void Open(ads::AdKind, double) override { throw std::runtime_error("no screen"); }
  void Countdown(double) override {}
  void Close() override {}
};

TEST_F(Ads, AShowThatThrowsIsSwallowedOnlyThroughThePlayCount) {
  Use("");
  ThrowingPresenter presenter;
  ads::Sdk::SetPresenter(&presenter);
  AdmobUtils::loadInterstitial();
  RunFor(0.5);
  EXPECT_NO_THROW(AdmobUtils::showInterstitialByPlayCount());
  // The second call needs an ad to open: with none held it would just start a load and the
  // presenter would not be reached.
  AdmobUtils::loadInterstitial();
  RunFor(0.5);
  EXPECT_THROW(AdmobUtils::showInterstitial(), std::runtime_error);
  EXPECT_FALSE(ads::Sdk::FullScreenShowing());
  // The presenter lives on this test's stack, so the SDK must drop its pointer before the test
  // returns.
  ads::Sdk::SetPresenter(nullptr);
}

TEST_F(Ads, TheBannerSitsAtTheBottomFullWidthAndComesBack) {
  // The screen size is global, so the old values are kept and put back at the end for later tests.
  const int w = engine::Screen::width, h = engine::Screen::height;
  engine::Screen::width = 1080;
  engine::Screen::height = 1920;
  Use("latency=0.5");
  AdmobUtils::showAdmobBanner();
  auto banner = AdmobUtils::bannerView;
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->GetPosition(), ads::AdPosition::Bottom);
  EXPECT_EQ(banner->GetAdSize().width, 1080);
  EXPECT_GT(banner->GetAdSize().height, 0);
  // The height limit is 15 percent of the screen, here 288 of 1920 pixels.
  EXPECT_LE(banner->GetAdSize().height, 1920 * 15 / 100);
  EXPECT_EQ(banner->GetAdUnitId(), AdmobUtils::bannerId);
  EXPECT_FALSE(banner->IsVisible());  // visible once its ad arrives
  RunFor(0.5);
  EXPECT_TRUE(banner->IsVisible());

  struct Step {
    void (*call)();
    bool visible;
  };
  // destroyBanner only hides: the same object stays in place and comes back at once, without a new
  // load. Hiding twice in a row is harmless, and one show undoes it.
  for (Step s : {Step{AdmobUtils::destroyBanner, false}, Step{AdmobUtils::showAdmobBanner, true},
                 Step{AdmobUtils::destroyBanner, false}, Step{AdmobUtils::destroyBanner, false},
                 Step{AdmobUtils::showAdmobBanner, true}}) {
    s.call();
    EXPECT_EQ(AdmobUtils::bannerView, banner);
    EXPECT_EQ(banner->IsVisible(), s.visible);
  }
  EXPECT_EQ(Count("BannerView.Create"), 1);
  EXPECT_EQ(Count("BannerView.LoadAd"), 1);

  // A banner that can no longer be shown is replaced by a new one.
  banner->Destroy();
  AdmobUtils::showAdmobBanner();
  ASSERT_NE(AdmobUtils::bannerView, banner);
  EXPECT_EQ(Count("BannerView.Create"), 2);
  RunFor(0.5);
  EXPECT_TRUE(AdmobUtils::bannerView->IsVisible());
  engine::Screen::width = w;
  engine::Screen::height = h;
}

TEST_F(Ads, DestroyBannerWithNoBannerDoesNothing) {
  Use("");
  AdmobUtils::destroyBanner();
  EXPECT_EQ(AdmobUtils::bannerView, nullptr);
  EXPECT_TRUE(calls.empty());
}

// A rewarded ad shown as the reward layers show it, then closed or failed; each ends in a reload.
TEST_F(Ads, RewardedAdsEndInAReload) {
  struct Case {
    const char* name;
    const char* settings;
    double closeAt;  // seconds after the show when the player closes it; < 0: never
    Strings timeline;
  };
  // Lines shared by the cases that open. The one that fails to open has none of them and goes
  // straight from the error to the reload.
  const Strings opened = {"Rewarded ad full screen content opened.", "Rewarded ad recorded an impression.",
                          "Rewarded ad paid 10000 USD."};
  auto with = [&](Strings tail) {
    Strings t = opened;
    t.insert(t.end(), tail.begin(), tail.end());
    return t;
  };
  // The reward falls due at 5 s. Closing at 6 s comes after it, and a reward of 0 is still
  // reported; closing at 2 s comes before it, so no reward line appears. With autoclose and no
  // early close, the ad closes itself after the reward.
  const Case cases[] = {
      {"watched", "length=5,autoclose=1", -1,
       with({"reward 10", "Rewarded ad full screen content closed.", "Loading the rewarded ad."})},
      {"watched, then closed", "length=5,reward=0", 6,
       with({"reward 0", "Rewarded ad full screen content closed.", "Loading the rewarded ad."})},
      {"closed early", "length=5,autoclose=1", 2,
       with({"Rewarded ad full screen content closed.", "Loading the rewarded ad."})},
      {"fails to open", "openfail=1", -1,
       {"Rewarded ad failed to open full screen content with error : The ad failed to open full screen content.",
        "Loading the rewarded ad."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ads::Sdk::Reset();
    AdmobUtils::Reset();
    Use(c.settings);
    AdmobUtils::loadRewardedVideo();
    RunFor(0.5);
    ASSERT_TRUE(AdmobUtils::isRewardedLoaded());
    Clear();
    auto ad = AdmobUtils::rewardedAd;
    // The reward is written into the same list as the log lines, so its place before the closing
    // line is checked too.
    ad->Show([this](ads::Reward r) { timeline.push_back("reward " + std::to_string(static_cast<int>(r.amount))); });
    EXPECT_FALSE(ad->CanShowAd());
    const double shownAt = Time::realtime();
    bool closed = false;
    // Ends at the first reload after the show, since the initial load was cleared from the counts.
    // The 7 s limit leaves room for the latest close at 6 s and stops the loop if no reload comes.
    while (Time::realtime() < shownAt + 7 && Count("RewardedAd.Load") == 0) {
      if (c.closeAt >= 0 && !closed && Time::realtime() >= shownAt + c.closeAt - 1e-9) {
        // Closing at 2 s leaves 3 of the 5 s, and closing at 6 s leaves 0 because the countdown
        // does not go below zero. Two frames of tolerance cover where in a frame the counting
        // starts.
        EXPECT_NEAR(ads::Sdk::headlessPresenter().remaining(), std::max(0.0, 5 - c.closeAt), 2 * kDt);
        ads::Sdk::OnUserClosed();
        closed = true;
      }
      Frame();
    }
    EXPECT_EQ(timeline, c.timeline);
    EXPECT_FALSE(ads::Sdk::FullScreenShowing());
    EXPECT_FALSE(ads::Sdk::headlessPresenter().open());
    EXPECT_FALSE(AdmobUtils::isRewardedLoaded());  // until the reload completes
    RunFor(0.5);
    EXPECT_TRUE(AdmobUtils::isRewardedLoaded());
    EXPECT_NE(AdmobUtils::rewardedAd, ad);
  }
}

TEST_F(Ads, ARewardedAdCountsDownAndReportsClicks) {
  Use("length=3");
  AdmobUtils::loadRewardedVideo();
  RunFor(0.5);
  // The reward handler may be null; the SDK still records the reward, as the last check shows.
  AdmobUtils::rewardedAd->Show(nullptr);
  Frame();
  auto& presenter = ads::Sdk::headlessPresenter();
  EXPECT_TRUE(presenter.open());
  EXPECT_EQ(presenter.kind(), ads::AdKind::Rewarded);
  RunFor(1);
  // The single frame above plus 60 more make 61 sixtieths, so 3 s less 61/60 leaves one frame
  // under 2 s: the countdown already runs in the first frame after the show.
  EXPECT_NEAR(presenter.remaining(), 2 - kDt, 1e-6);
  ads::Sdk::OnUserClicked();
  EXPECT_EQ(lines.back(), "Rewarded ad was clicked.");
  RunFor(10);  // no autoclose: it waits for the player
  EXPECT_TRUE(ads::Sdk::FullScreenShowing());
  EXPECT_EQ(presenter.remaining(), 0);
  EXPECT_EQ(Count("RewardedAd.Reward"), 1);
}

TEST_F(Ads, FillDrawsFromItsOwnSeededGenerator) {
  // Starts 24 loads at once and returns which were filled. The callbacks write to a local list, so
  // the wait must cover the default latency before the function returns.
  auto outcomes = [&](const std::string& settings, uint32_t seed) {
    ads::Sdk::Reset();
    Use(settings, seed);
    std::vector<bool> filled;
    for (int i = 0; i < 24; ++i)
      ads::InterstitialAd::Load("unit", {}, [&](std::shared_ptr<ads::InterstitialAd> ad, std::optional<ads::LoadAdError>) {
        filled.push_back(ad != nullptr);
      });
    RunFor(0.5);
    return filled;
  };
  GameRandom::Seed(5);
  auto a = outcomes("fill=0.5", 7);
  // Taken after the loads. Seeding again with 5 further down and drawing with no loads between
  // must give the same value, which shows that the loads take nothing from the game's generator.
  const float gameDraw = GameRandom::Value();
  EXPECT_EQ(ads::Sdk::fillDraws(), 24u);
  EXPECT_EQ(outcomes("fill=0.5", 7), a);
  EXPECT_NE(outcomes("fill=0.5", 8), a);
  // Both outcomes must occur, otherwise the comparisons between seeds would say little about the
  // draws.
  EXPECT_NE(std::count(a.begin(), a.end(), true), 0);
  EXPECT_NE(std::count(a.begin(), a.end(), false), 0);
  GameRandom::Seed(5);
  EXPECT_EQ(GameRandom::Value(), gameDraw);  // the game's draws keep their order

  EXPECT_EQ(outcomes("fill=1", 7), std::vector<bool>(24, true));
  // A fill of 1 or 0 is settled without a draw. The count also starts again after a reset, as the
  // earlier 24 are gone.
  EXPECT_EQ(ads::Sdk::fillDraws(), 0u);
  EXPECT_EQ(outcomes("fill=0", 7), std::vector<bool>(24, false));
  EXPECT_EQ(ads::Sdk::fillDraws(), 0u);
}

TEST_F(Ads, ResetCancelsWaitingInitialisations) {
  Use("init=5");
  bool ran = false;
  for (int i = 0; i < 3; ++i) ads::MobileAds::Initialize([&](ads::InitializationStatus) { ran = true; });
  RunFor(1);
  ads::Sdk::Reset();  // drops the three without running their completions
  // Brings the total to 6 s, past the 5 s at which the three would have completed.
  RunFor(5);
  EXPECT_FALSE(ran);
  EXPECT_EQ(Count("MobileAds.InitComplete"), 0);
}

}  // namespace
