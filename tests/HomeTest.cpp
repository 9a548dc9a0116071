// The home scene, headless: its buttons and their pressed offsets, the overlays and the back
// key, start and rate, the mode panel, the sound switch and the reward layer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Headless.h"
#include "ads/Sdk.h"
#include "ads/Settings.h"
#include "app/ProcessState.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "game/AdmobUtils.h"
#include "game/CarParams.h"
#include "game/GameParams.h"
#include "game/HomeController.h"
#include "game/MyAPIController.h"
#include "scenes/Scenes.h"

namespace {

using nlohmann::json;
using testing_support::DataDirWith;
using testing_support::EventsIn;
using testing_support::ExpectColor;
using testing_support::FindObject;
using testing_support::IsActive;
using testing_support::Names;
using testing_support::Obj;
using testing_support::RowAtReal;
using testing_support::Run;
using testing_support::RunHeadless;
using testing_support::SavedSettings;
using namespace testing_support::saved_keys;

// Scene 0 is the home scene. The extra options follow the fixed ones.
std::vector<std::string> HomeArgs(double seconds, std::vector<std::string> extra = {}) {
  std::vector<std::string> a = {"--scene", "0", "--seconds", std::to_string(seconds)};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// A missing object fails the test inside Obj and then reads as 0, so the comparison that follows
// still runs.
double X(const json& row, const std::string& name) { return Obj(row, name).value("x", 0.0); }
double Y(const json& row, const std::string& name) { return Obj(row, name).value("y", 0.0); }

using Strings = std::vector<std::string>;

// A screen pixel of a world point at 720x1280 (128 pixels a unit, centred).
std::string Px(double x, double y) {
  // World y points up and pixel y down, hence the minus. The cast drops the fraction: the start
  // button at (0, -1.13) becomes "360 784", from 640 + 144.64.
  return std::to_string(static_cast<int>(360 + x * 128)) + " " + std::to_string(static_cast<int>(640 - y * 128));
}

// Returns the first row at or after `from` in which the object is active, or null if there is
// none. The pointer refers into `run` and must not outlive it.
const json* FirstRowFrom(const Run& run, double from, const std::string& activeName) {
  for (auto& r : run.rows)
    if (r["real"].get<double>() >= from - 1e-6 && IsActive(r, activeName)) return &r;
  return nullptr;
}

TEST(HomeButtons, APressShiftsTheButtonAndAReleaseElsewhereFiresNothing) {
  // Each case opens what it needs by 1 s, presses one button at 1.5 s and releases it at 2 s
  // over an empty spot (or over another button).
  struct Case {
    const char* name;
    // Script lines that open the overlay holding the button. It is empty where the button is
    // already on the bare home screen.
    const char* setup;
    const char* button;
    double x, y;     // its rest position
    // One number serves both axes: a pressed button moves right and down by it. It is zero for the
    // star, which stays in place.
    double offset;   // the pressed offset
    std::string releaseAt;
  } cases[] = {
      {"menu", "", "startBt", 0, -1.13, 0.02, Px(0, -2.08)},  // released over rate
      {"mode", "", "tiltBt", 0.75, -0.1, 0.02, Px(0, 3.0)},
      {"exit confirmation", "0.5 back\n", "yesBt", 1.1, -1.1, 0.015, Px(0, 0.3)},
      {"reward layer", "0.5 tapobj addCoinBt\n", "rewardCloseBt", 2.1, 1.5, 0.02, Px(0, 0.3)},
      {"rating dialog", "0.2 tapobj rateBt\n", "star3", 0, 0.32, 0, Px(0, -0.9)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // For the tilt button this gives "1.5 press 456 652", half a second before the release. The
    // rows at 1.4, 1.55 and 2.05 then fall before, during and after the press.
    auto run = RunHeadless(HomeArgs(2.5), std::string(c.setup) + "1.5 press " + Px(c.x, c.y) + "\n2 release " +
                                              c.releaseAt + "\n");
    const json& before = RowAtReal(run, 1.4);
    EXPECT_NEAR(X(before, c.button), c.x, 1e-5);
    EXPECT_NEAR(Y(before, c.button), c.y, 1e-5);
    const json& pressed = RowAtReal(run, 1.55);
    EXPECT_NEAR(X(pressed, c.button), c.x + c.offset, 1e-5);
    // World y grows upwards, so moving down subtracts: start goes from -1.13 to -1.15.
    EXPECT_NEAR(Y(pressed, c.button), c.y - c.offset, 1e-5);
    const json& released = RowAtReal(run, 2.05);
    EXPECT_NEAR(X(released, c.button), c.x, 1e-5);
    EXPECT_NEAR(Y(released, c.button), c.y, 1e-5);
    // The range starts at 1.4 to leave out the clicks that the setup lines cause themselves.
    EXPECT_TRUE(EventsIn(run, "click", 1.4).empty());
    // For the menu case this also shows that start, once pressed, did not lead to the race.
    EXPECT_EQ(released["scene"], 0);
  }
}

TEST(HomeButtons, OnlyTheTopmostOverlaysButtonsCanBePressed) {
  // The exit confirmation is up: start, under it, neither moves nor fires.
  auto run = RunHeadless(HomeArgs(2), "0.5 back\n1 tapobj startBt\n1.5 tapobj noBt\n");
  EXPECT_NEAR(Y(RowAtReal(run, 1.02), "startBt"), -1.13, 1e-5);
  // OnStartClick is missing from the list although start was tapped at 1 s. The tap on no still
  // works because that button belongs to the overlay on top.
  EXPECT_EQ(Names(EventsIn(run, "click")), (Strings{"OnBackClick", "OnNoClick"}));
  EXPECT_FALSE(IsActive(run.rows.back(), "exitDialog"));
  EXPECT_EQ(run.rows.back()["scene"], 0);
}

TEST(HomeButtons, APressReleasedElsewhereIsForgotten) {
  // Unlike the race, a later release over the button fires nothing.
  auto run = RunHeadless(HomeArgs(1.5), "0.5 press " + Px(0, -1.13) + "\n0.7 release " + Px(0, 3.0) +
                                            "\n1 release " + Px(0, -1.13) + "\n");
  EXPECT_TRUE(EventsIn(run, "click").empty());
  // The caption would be blinking or the race loaded if start had fired. It is still shown, so the
  // press at 0.5 s left nothing behind for the release at 1 s.
  EXPECT_TRUE(IsActive(run.rows.back(), "startText"));
}

TEST(HomeBack, ClosesTheRewardLayerThenTheRatingDialogThenTogglesTheExitConfirmation) {
  // Rate blinks for half a second and then opens its dialog over the reward layer opened meanwhile.
  auto run = RunHeadless(HomeArgs(3.5), "0.5 tapobj rateBt\n0.6 tapobj addCoinBt\n"
                                        "1.5 back\n2 back\n2.5 back\n3 back\n");
  // Rate was tapped at 0.5 s and its dialog opens about half a second later, so by 1.4 s both
  // overlays are up.
  const json& both = RowAtReal(run, 1.4);
  ASSERT_TRUE(IsActive(both, "rewardLayer"));
  ASSERT_TRUE(IsActive(both, "rateUsDialog"));
  EXPECT_FALSE(IsActive(both, "addCoinBt"));

  // One back press closes one overlay. The reward layer goes first and brings back the add-coin
  // button, which is hidden while the layer is open.
  const json& first = RowAtReal(run, 1.55);
  EXPECT_FALSE(IsActive(first, "rewardLayer"));
  EXPECT_TRUE(IsActive(first, "rateUsDialog"));
  EXPECT_TRUE(IsActive(first, "addCoinBt"));
  EXPECT_TRUE(EventsIn(run, "click", 1.4, 1.6).empty());  // no handler, no click on this path
  EXPECT_TRUE(EventsIn(run, "sound", 1.4, 1.6).empty());

  EXPECT_FALSE(IsActive(RowAtReal(run, 2.05), "rateUsDialog"));
  // On this path back does run the dialog's own close handler, so two names are logged for one key
  // press.
  EXPECT_EQ(Names(EventsIn(run, "click", 1.9, 2.1)), (Strings{"OnBackClick", "OnRatingCloseBtClick"}));
  EXPECT_TRUE(IsActive(RowAtReal(run, 2.55), "exitDialog"));
  EXPECT_FALSE(IsActive(RowAtReal(run, 3.05), "exitDialog"));
  // With no end given, the range covers the presses at 2.5 s and 3 s: one opens the confirmation,
  // the other closes it.
  EXPECT_EQ(Names(EventsIn(run, "click", 2.4)), (Strings{"OnBackClick", "OnBackClick"}));
  // The promotion icons come with the app-data client: hidden at every opening.
  EXPECT_FALSE(IsActive(RowAtReal(run, 2.55), "promotionComponents"));
  EXPECT_EQ(run.rows.back()["scene"], 0);
}

TEST(HomeBack, IgnoredWhileStartBlinksButNotWhileRateDoes) {
  // After start the race loads whatever happens: a question asked now could not be answered.
  auto start = RunHeadless(HomeArgs(1.5), "0.5 tapobj startBt\n0.7 back\n");
  for (auto& r : start.rows) EXPECT_FALSE(IsActive(r, "exitDialog")) << "at " << r["real"];
  EXPECT_EQ(Names(EventsIn(start, "click")), Strings{"OnStartClick"});
  EXPECT_EQ(start.rows.back()["scene"], 1);
  // After rate the rating dialog opens over the exit confirmation, and both are answered.
  auto rate = RunHeadless(HomeArgs(2.5), "0.5 tapobj rateBt\n0.7 back\n1.2 tapobj star3\n1.5 back\n2 tapobj noBt\n");
  const json& both = RowAtReal(rate, 1.1);
  EXPECT_TRUE(IsActive(both, "exitDialog"));
  EXPECT_TRUE(IsActive(both, "rateUsDialog"));
  EXPECT_EQ(Names(EventsIn(rate, "click")), (Strings{"OnRateClick", "OnBackClick", "OnRatingStar3Click", "OnBackClick",
                                                     "OnRatingCloseBtClick", "OnNoClick"}));
  EXPECT_FALSE(IsActive(rate.rows.back(), "exitDialog"));
  EXPECT_FALSE(IsActive(rate.rows.back(), "rateUsDialog"));
  EXPECT_EQ(rate.rows.back()["scene"], 0);
}

TEST(HomeBack, AnOverlayOpenedOrClosedByBackLetsGoOfTheHeldPress) {
  // A finger held on start; back opens or closes an overlay and the finger lifts on start.
  const std::string start = Px(0, -1.13);
  struct Case {
    const char* name;
    std::string script;
    double pressed, atRest;  // start is pressed, and back at rest from then on
    Strings clicks;
  } cases[] = {
      {"the exit confirmation opens", "0.5 press " + start + "\n0.8 back\n1.2 release " + start + "\n", 0.55, 0.85,
       {"OnBackClick"}},
      {"the rating dialog that opened over the press closes",
       "0.5 tapobj rateBt\n0.8 press " + start + "\n1.2 back\n1.5 release " + start + "\n", 1.1, 1.25,
       {"OnRateClick", "OnBackClick", "OnRatingCloseBtClick"}},
      // The release comes in the back key's frame; a later one on start, with no press, is nothing.
      {"the release comes with back",
       "0.5 press " + start + "\n0.8 back\n0.8 release " + start + "\n1.2 back\n1.5 release " + start + "\n", 0.55,
       0.85, {"OnBackClick", "OnBackClick"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = RunHeadless(HomeArgs(2.2), c.script);
    EXPECT_NEAR(X(RowAtReal(run, c.pressed), "startBt"), 0.02, 1e-5);
    for (auto& r : run.rows)
      if (r["real"].get<double>() >= c.atRest && IsActive(r, "startBt")) {
        EXPECT_NEAR(X(r, "startBt"), 0, 1e-5) << "at " << r["real"];
      }
    EXPECT_EQ(Names(EventsIn(run, "click")), c.clicks);
    EXPECT_EQ(run.rows.back()["scene"], 0);
  }
}

TEST(HomeExit, NoStaysAndYesQuits) {
  // The confirmation is opened twice, so the same run shows that no leaves the game running and
  // that it can be opened again before yes is tapped.
  auto run = RunHeadless(HomeArgs(5), "0.5 back\n1 tapobj noBt\n1.5 back\n2 tapobj yesBt\n");
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_FALSE(IsActive(RowAtReal(run, 1.1), "exitDialog"));
  EXPECT_EQ(Names(EventsIn(run, "click")), (Strings{"OnBackClick", "OnNoClick", "OnBackClick", "OnYesClick"}));
  // The release on yes is the last frame.
  EXPECT_NEAR(run.rows.back()["real"].get<double>(), 2 + 1 / 60.0, 1e-3);
  EXPECT_FALSE(IsActive(run.rows.back(), "exitDialog"));
  EXPECT_EQ(run.rows.back()["scene"], 0);
}

TEST(HomeStart, BlinksHalfASecondThenAsksForAnAdAndLoadsTheRace) {
  auto run = RunHeadless(HomeArgs(2), "0.5 tapobj startBt\n");
  auto clicks = EventsIn(run, "click");
  ASSERT_EQ(Names(clicks), Strings{"OnStartClick"});
  // The time is taken from the trace because the click comes with the release, not at the 0.5 s
  // written in the script. The later checks count from here.
  double clickedAt = -1;
  for (auto& r : run.rows)
    for (auto& e : r["events"])
      if (e.contains("click") && clickedAt < 0) clickedAt = r["real"].get<double>();
  // Hidden, shown, hidden, shown, hidden for 0.1 s each.
  const bool shown[] = {false, true, false, true, false};
  // Each 0.1 s phase is sampled in its middle, at 0.05, 0.15 and so on up to 0.45 s after the
  // click. A frame of rounding at the edges then does not matter.
  for (int i = 0; i < 5; ++i) {
    const json& r = RowAtReal(run, clickedAt + 0.05 + 0.1 * i);
    EXPECT_EQ(IsActive(r, "startText"), shown[i]) << i;
    EXPECT_EQ(r["scene"], 0);
  }
  EXPECT_NEAR(X(RowAtReal(run, clickedAt), "hand"), -1.5, 1e-5);
  // The hand has moved to the height of the start button that was tapped.
  EXPECT_NEAR(Y(RowAtReal(run, clickedAt), "hand"), -1.13, 1e-5);

  auto scenes = EventsIn(run, "scene");
  ASSERT_EQ(scenes, std::vector<json>{1});
  double loadedAt = 0;
  for (auto& r : run.rows)
    for (auto& e : r["events"])
      if (e.contains("scene")) loadedAt = r["real"].get<double>();
  // Two timers that end on whole frames can miss the exact half second. One and a half frames,
  // 0.025 s, are allowed.
  EXPECT_NEAR(loadedAt - clickedAt, 0.5, 1.5 / 60);
  // The request comes in the frame the race is loaded, and only then.
  auto ads = Names(EventsIn(run, "ad", clickedAt, loadedAt));
  ASSERT_FALSE(ads.empty());
  EXPECT_EQ(ads.front(), "showInterstitial");
  // Ending the range 0.01 s early leaves out the loading frame, since a frame lasts about 0.017 s.
  // Nothing may be asked of the ads before it.
  EXPECT_TRUE(Names(EventsIn(run, "ad", clickedAt, loadedAt - 0.01)).empty());
  // The loading frame may hold other ad events too, such as the race's own loads, so the show
  // request is counted by name.
  EXPECT_EQ(std::count(ads.begin(), ads.end(), "showInterstitial"), 1);
  EXPECT_EQ(run.rows.back()["scene"], 1);
}

TEST(HomeStart, TheInterstitialOfTheStartCoversTheNewRaceUntilItIsClosed) {
  // The race drops that ad's handle as it loads its own; the ad stays up all the same.
  auto run = RunHeadless(HomeArgs(6, {"--ads", "latency=0.2"}), "1 tapobj startBt\n4 tapobj adCloseBt\n");
  const json& covered = RowAtReal(run, 3.5);
  EXPECT_EQ(covered["scene"], 1);
  EXPECT_TRUE(IsActive(covered, "houseAd"));
  EXPECT_EQ(covered["time"], RowAtReal(run, 2)["time"]);  // the race waits under the ad
  const json& after = run.rows.back();
  EXPECT_FALSE(IsActive(after, "houseAd"));
  // Game time moves again once the ad is closed, so the race was paused and not stopped for good.
  EXPECT_GT(after["time"].get<double>(), covered["time"].get<double>());
}

TEST(HomeRate, OpensTheRatingDialogEveryTimeRatedOrNot) {
  auto run = RunHeadless(HomeArgs(3), "0.5 tapobj rateBt\n1.2 tapobj star4\n1.5 tapobj ratingCloseBt\n"
                                      "2 tapobj rateBt\n",
                         DataDirWith({{kRated, 1}}));
  // At 0.9 s the rate caption is still in its half second of blinking, so the dialog has to wait.
  EXPECT_FALSE(IsActive(RowAtReal(run, 0.9), "rateUsDialog"));
  const json& open = RowAtReal(run, 1.1);
  ASSERT_TRUE(IsActive(open, "rateUsDialog"));
  EXPECT_EQ(Obj(open, "ratingCloseBtText").at("sprite"), "LATER");
  EXPECT_NEAR(Y(open, "hand"), -2.08, 1e-5);
  EXPECT_TRUE(IsActive(RowAtReal(run, 1.3), "ratingThanksText"));
  EXPECT_FALSE(IsActive(RowAtReal(run, 1.6), "rateUsDialog"));
  // The second opening starts fresh: the thanks text is hidden and the star chosen the first time
  // is off again.
  const json& again = RowAtReal(run, 2.7);
  ASSERT_TRUE(IsActive(again, "rateUsDialog"));
  EXPECT_FALSE(IsActive(again, "ratingThanksText"));
  EXPECT_EQ(Obj(again, "star4").at("sprite"), "star_off");
  EXPECT_EQ(Names(EventsIn(run, "click")),
            (Strings{"OnRateClick", "OnRatingStar4Click", "OnRatingCloseBtClick", "OnRateClick"}));
  EXPECT_EQ(run.rows.back()["scene"], 0);
}

TEST(HomeRate, AnEarlierRatingsWaitLeavesADialogOpenedAgainOpen) {
  // Five stars at 1.2 s send the player to the store a second later. Meanwhile the dialog is
  // closed and opened again (up from about 2.1 s): the wait still opens the store, and the fresh
  // dialog stays for the player.
  auto run = RunHeadless(HomeArgs(3), "0.5 tapobj rateBt\n1.2 tapobj star5\n1.4 tapobj ratingCloseBt\n"
                                      "1.6 tapobj rateBt\n");
  EXPECT_FALSE(IsActive(RowAtReal(run, 1.5), "rateUsDialog"));
  std::vector<double> storeAt;
  for (auto& r : run.rows) {
    for (auto& e : r["events"])
      if (e.contains("url") && e["url"].get<std::string>().rfind("market://", 0) == 0)
        storeAt.push_back(r["real"].get<double>());
    if (r["real"].get<double>() > 2.15) {
      EXPECT_TRUE(IsActive(r, "rateUsDialog")) << "at " << r["real"];
    }
  }
  ASSERT_EQ(storeAt.size(), 1u);
  EXPECT_NEAR(storeAt[0], 1.2 + 1 / 60.0 + 1, 1.5 / 60);
  const json& last = run.rows.back();
  EXPECT_EQ(Obj(last, "ratingCloseBtText").at("sprite"), "LATER");
  EXPECT_FALSE(IsActive(last, "ratingThanksText"));
}

// The grey of an arrow that cannot be used; kGreen below is the blue part of the colour that marks
// the chosen mode.
constexpr double kGrey = 47 / 255.0;
constexpr double kGreen = 160 / 255.0;

TEST(HomeMode, ArrowsSlideThePanelSaveTheModeAndAreOffMidSlide) {
  const std::string data = DataDirWith({{kSound, 0}});
  auto run = RunHeadless(HomeArgs(3), "0.5 tapobj arrowRightBt\n0.6 tapobj arrowLeftBt\n"
                                      "1.5 tapobj arrowLeftBt\n",
                         data);
  const json& start = RowAtReal(run, 0.4);
  EXPECT_EQ(Obj(start, "controlModeText").at("text"), "Touch Mode");
  EXPECT_NEAR(X(start, "controlFrameObj"), 0, 1e-5);
  EXPECT_TRUE(Obj(start, "arrowRightBt").at("collider").get<bool>());
  EXPECT_FALSE(Obj(start, "arrowLeftBt").at("collider").get<bool>());
  ExpectColor(Obj(start, "arrowLeftBt"), {kGrey, kGrey, kGrey, 1});
  ExpectColor(Obj(start, "touchBt"), {0, 1, kGreen, 1});
  ExpectColor(Obj(start, "tiltBt"), {1, 1, 1, 1});

  // Mid-slide: both arrows off, the mode already saved; the tap on the left arrow does nothing.
  const json& mid = RowAtReal(run, 0.65);
  EXPECT_EQ(Obj(mid, "controlModeText").at("text"), "Tilt Mode");
  EXPECT_FALSE(Obj(mid, "arrowRightBt").at("collider").get<bool>());
  EXPECT_FALSE(Obj(mid, "arrowLeftBt").at("collider").get<bool>());
  EXPECT_LT(X(mid, "controlFrameObj"), -0.5);
  EXPECT_GT(X(mid, "controlFrameObj"), -6.0);
  EXPECT_EQ(mid["game"]["controlType"], 1);

  const json& tilt = RowAtReal(run, 1.2);
  EXPECT_NEAR(X(tilt, "controlFrameObj"), -6.23, 1e-5);
  EXPECT_TRUE(Obj(tilt, "arrowLeftBt").at("collider").get<bool>());
  ExpectColor(Obj(tilt, "arrowLeftBt"), {1, 1, 1, 1});
  ExpectColor(Obj(tilt, "arrowRightBt"), {kGrey, kGrey, kGrey, 1});
  // The arrow chose tilt and saved it: the mark shows the mode in force.
  ExpectColor(Obj(tilt, "tiltBt"), {0, 1, kGreen, 1});
  ExpectColor(Obj(tilt, "touchBt"), {1, 1, 1, 1});

  const json& back = RowAtReal(run, 2.0);
  EXPECT_NEAR(X(back, "controlFrameObj"), 0, 1e-5);
  EXPECT_EQ(Obj(back, "controlModeText").at("text"), "Touch Mode");
  ExpectColor(Obj(back, "touchBt"), {0, 1, kGreen, 1});
  ExpectColor(Obj(back, "tiltBt"), {1, 1, 1, 1});
  EXPECT_EQ(Names(EventsIn(run, "click")), (Strings{"ArrowRightClick", "ArrowLeftClick"}));
  EXPECT_EQ(SavedSettings(data)[kControl], 0);

  // Leaving during the slide keeps the mode saved at its start.
  auto left = RunHeadless(HomeArgs(1.5), "0.5 tapobj arrowRightBt\n0.55 tapobj startBt\n", DataDirWith({}));
  EXPECT_EQ(SavedSettings(left.dataDir)[kControl], 1);
  EXPECT_EQ(left.rows.back()["scene"], 1);
}

// What the mode selector shows that disagrees with the mode in force, or "" when all agree.
// The caption and the mark follow the mode in every frame; the page and the arrows once the
// panel has come to rest.
std::string ModeMismatch(const json& row, bool atRest) {
  const bool touch = row["game"]["controlType"] == 0;
  auto tinted = [&](const char* name, double r, double g, double b) {
    const json& c = Obj(row, name).value("color", json::array());
    return c.size() == 4 && std::fabs(c[0].get<double>() - r) < 1e-6 && std::fabs(c[1].get<double>() - g) < 1e-6 &&
           std::fabs(c[2].get<double>() - b) < 1e-6;
  };
  auto white = [&](const char* name) { return tinted(name, 1, 1, 1); };
  auto green = [&](const char* name) { return tinted(name, 0, 1, kGreen); };
  auto grey = [&](const char* name) { return tinted(name, kGrey, kGrey, kGrey); };
  auto live = [&](const char* name) { return Obj(row, name).value("collider", false); };
  std::string out;
  if (Obj(row, "controlModeText").value("text", "") != (touch ? "Touch Mode" : "Tilt Mode")) out += "caption ";
  if (!(touch ? green("touchBt") && white("tiltBt") : green("tiltBt") && white("touchBt"))) out += "mark ";
  if (!atRest) return out;
  if (std::fabs(X(row, "controlFrameObj") - (touch ? 0 : -6.23)) > 1e-5) out += "page ";
  if (live("arrowRightBt") != touch || live("arrowLeftBt") == touch) out += "arrows ";
  if (!(touch ? white("arrowRightBt") && grey("arrowLeftBt") : grey("arrowRightBt") && white("arrowLeftBt")))
    out += "arrow tints ";
  return out;
}

TEST(HomeMode, TheSelectorAlwaysShowsTheModeInForce) {
  // A tap at t releases at t + 1/60; an arrow's slide runs 0.3 s from there. A mode button
  // tapped during a slide ends it at once, and no second slide runs beside the first.
  struct Case {
    const char* name;
    int saved;
    const char* taps;
    double atRest;  // from here on nothing moves and everything agrees
    int mode;
  } cases[] = {
      {"right arrow", 0, "0.5 tapobj arrowRightBt\n", 0.85, 1},
      {"left arrow", 1, "0.5 tapobj arrowLeftBt\n", 0.85, 0},
      {"right arrow, then left once at rest", 0, "0.5 tapobj arrowRightBt\n1 tapobj arrowLeftBt\n", 1.35, 0},
      {"right arrow, touch during its slide", 0, "0.5 tapobj arrowRightBt\n0.6 tapobj touchBt\n", 0.65, 0},
      {"left arrow, tilt during its slide", 1, "0.5 tapobj arrowLeftBt\n0.6 tapobj tiltBt\n", 0.65, 1},
      {"right arrow, tilt during its slide", 0, "0.5 tapobj arrowRightBt\n0.6 tapobj tiltBt\n", 0.65, 1},
      {"right arrow, touch during its slide, right again", 0,
       "0.5 tapobj arrowRightBt\n0.6 tapobj touchBt\n0.7 tapobj arrowRightBt\n", 1.05, 1},
      {"right arrow, the left one during its slide", 0, "0.5 tapobj arrowRightBt\n0.6 tapobj arrowLeftBt\n", 0.85, 1},
      {"right arrow, touch once at rest", 0, "0.5 tapobj arrowRightBt\n1 tapobj touchBt\n", 1.05, 0},
      {"touch, then the right arrow at once", 1, "0.5 tapobj touchBt\n0.55 tapobj arrowRightBt\n", 0.9, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = DataDirWith({{kControl, c.saved}, {kSound, 0}});
    auto run = RunHeadless(HomeArgs(1.8), c.taps, data);
    ASSERT_FALSE(run.rows.empty());
    for (const json& row : run.rows) {
      const double t = row["real"].get<double>();
      const std::string off = ModeMismatch(row, t >= c.atRest);
      EXPECT_EQ(off, "") << "at " << t;
      if (!off.empty()) break;  // one frame tells it
    }
    EXPECT_EQ(run.rows.back()["game"]["controlType"], c.mode);
    EXPECT_EQ(SavedSettings(data)[kControl], c.mode);
  }
}

TEST(HomeMode, TheSavedModeShowsAndAnUnknownOneShowsAsTilt) {
  struct Case {
    // The value 7 is not a known mode. It is shown as tilt but stays 7 in the file until a mode
    // button is tapped, which then stores 0 or 1.
    int saved;
    const char* tap;
    const char* caption;
    // Where the panel rests: 0 shows touch and -6.23 shows tilt. The arrow checks below derive the
    // usable arrow from it.
    double frameX;
    bool tiltGreen;
    int savedAfter;
  } cases[] = {
      {0, "", "Touch Mode", 0, false, 0},
      {1, "", "Tilt Mode", -6.23, true, 1},
      {7, "", "Tilt Mode", -6.23, true, 7},
      {7, "0.5 tapobj touchBt\n", "Touch Mode", 0, false, 0},
      {0, "0.5 tapobj tiltBt\n", "Tilt Mode", -6.23, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.saved) + " " + c.tap);
    const std::string data = DataDirWith({{kControl, c.saved}});
    auto run = RunHeadless(HomeArgs(1), c.tap, data);
    const json& last = run.rows.back();
    EXPECT_EQ(Obj(last, "controlModeText").at("text"), c.caption);
    EXPECT_NEAR(X(last, "controlFrameObj"), c.frameX, 1e-5);
    // The marked button has red 0, green 1 and blue 160/255, and the other is white. Exactly one
    // of the two is marked, so the two checks mirror each other.
    ExpectColor(Obj(last, "tiltBt"), {c.tiltGreen ? 0.0 : 1, 1, c.tiltGreen ? kGreen : 1, 1});
    ExpectColor(Obj(last, "touchBt"), {c.tiltGreen ? 1 : 0.0, 1, c.tiltGreen ? 1 : kGreen, 1});
    EXPECT_EQ(Obj(last, "arrowLeftBt").at("collider").get<bool>(), c.frameX != 0);
    EXPECT_EQ(Obj(last, "arrowRightBt").at("collider").get<bool>(), c.frameX == 0);
    EXPECT_EQ(SavedSettings(data)[kControl], c.savedAfter);
  }
}

TEST(HomeSound, TheSwitchSavesAndShowsItsFaceAndClicksOnlyWhileOn) {
  for (int on : {1, 0}) {
    SCOPED_TRACE(on);
    const std::string data = DataDirWith({{kSound, on}});
    auto run = RunHeadless(HomeArgs(1), "0.5 tapobj soundBt\n", data);
    EXPECT_EQ(Obj(RowAtReal(run, 0.4), "soundBt").at("sprite"), on ? "home_sound_on" : "home_sound_off");
    EXPECT_EQ(Obj(run.rows.back(), "soundBt").at("sprite"), on ? "home_sound_off" : "home_sound_on");
    EXPECT_EQ(SavedSettings(data)[kSound], on ? 0 : 1);
    // The tap that switches sound off is still heard, while the one that switches it on is silent.
    // The setting before the tap decides.
    EXPECT_EQ(Names(EventsIn(run, "sound")), on ? Strings{"btClick"} : Strings{});
  }
}

// The level used for all three colour channels of the video button and its icon while no video is
// ready.
constexpr double kDeactive = 69 / 255.0;

TEST(HomeReward, GreyAndUntappableWhileNothingIsLoaded) {
  // Without --ads the stand-in's loads never complete.
  auto run = RunHeadless(HomeArgs(2), "0.5 tapobj addCoinBt\n1 tapobj rewardVideoBt\n1.5 tapobj rewardCloseBt\n");
  const json& open = RowAtReal(run, 0.6);
  ASSERT_TRUE(IsActive(open, "rewardLayer"));
  EXPECT_FALSE(IsActive(open, "addCoinBt"));
  ExpectColor(Obj(open, "rewardVideoBt"), {kDeactive, kDeactive, kDeactive, 1});
  ExpectColor(Obj(open, "rewardVideoIcon"), {kDeactive, kDeactive, kDeactive, 1});
  // The collider is off, so the tap at 1 s finds nothing to press. That is why the click list
  // below names only the opening and the closing.
  EXPECT_FALSE(Obj(open, "rewardVideoBt").at("collider").get<bool>());
  EXPECT_TRUE(IsActive(open, "rewardWaitingText"));
  EXPECT_FALSE(IsActive(open, "rewardCoinLayer"));
  EXPECT_EQ(Names(EventsIn(run, "click")), (Strings{"OnAddCoinClick", "OnRewardCloseBtClick"}));
  EXPECT_TRUE(IsActive(run.rows.back(), "addCoinBt"));
  EXPECT_FALSE(IsActive(run.rows.back(), "rewardLayer"));
}

TEST(HomeReward, AWatchedVideoPaysFiveCoinsAndTheNoticeSlidesAwayAfterTwoSeconds) {
  // Both videos run to their end and close by themselves; they differ in the reward amount the ad
  // reports. An amount of 10 still pays 5 coins, from 10 to 15, and 0 pays nothing.
  struct Case {
    const char* reward;
    const char* text;
    std::initializer_list<double> color;
    int coins;
  } cases[] = {
      {"10", "Video completed. 5 coins added!", {0.2, 1, 235 / 255.0, 1}, 15},
      {"0", "Video was skipped.", {1, 133 / 255.0, 133 / 255.0, 1}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reward);
    const std::string data = DataDirWith({{kCoin, 10}});
    auto run = RunHeadless(
        HomeArgs(7, {"--ads", std::string("latency=0.2,length=1,autoclose=1,reward=") + c.reward}),
        "0.5 tapobj addCoinBt\n1 tapobj rewardVideoBt\n", data);
    // Loaded by then: the button is live.
    const json& ready = RowAtReal(run, 0.9);
    ExpectColor(Obj(ready, "rewardVideoBt"), {1, 203 / 255.0, 68 / 255.0, 1});
    EXPECT_TRUE(Obj(ready, "rewardVideoBt").at("collider").get<bool>());
    EXPECT_TRUE(IsActive(ready, "rewardCoinLayer"));
    EXPECT_FALSE(IsActive(ready, "rewardWaitingText"));

    // The moment the notice appears depends on the ad, so it is looked up in the trace and the
    // later rows are timed from it.
    const json* shown = FirstRowFrom(run, 1, "noticeObj");
    // This has to stop the test, because the pointer is dereferenced on the next line.
    ASSERT_NE(shown, nullptr);
    const double at = (*shown)["real"].get<double>();
    EXPECT_GT(at, 2.0);  // after the ad's second
    EXPECT_EQ(Obj(*shown, "noticeText").at("text"), c.text);
    ExpectColor(Obj(*shown, "noticeText"), c.color);
    ExpectColor(Obj(*shown, "noticeBorder"), c.color);
    EXPECT_EQ((*shown)["game"]["coin"], c.coins);
    EXPECT_EQ(Obj(*shown, "totalCoinText").at("text"), std::to_string(c.coins));
    // The saved balance already matches in the frame the notice appears, so leaving the game then
    // loses no coins.
    EXPECT_EQ(SavedSettings(data)[kCoin], c.coins);
    EXPECT_TRUE(IsActive(*shown, "rewardLayer"));  // the layer stays open

    // Still for 2 s, then 7.21 to the right in 0.3 s, then gone.
    const json& still = RowAtReal(run, at + 1.95);
    EXPECT_NEAR(X(still, "noticeObj"), 0, 1e-5);
    // The slide runs from 2 s to 2.3 s after the notice appears, so 2.15 s is in its middle and
    // 2.35 s is just past its end.
    const json& sliding = RowAtReal(run, at + 2.15);
    EXPECT_GT(X(sliding, "noticeObj"), 1.0);
    EXPECT_LT(X(sliding, "noticeObj"), 7.21);
    EXPECT_FALSE(IsActive(RowAtReal(run, at + 2.35), "noticeObj"));
    EXPECT_EQ(run.rows.back()["game"]["coin"], c.coins);
    bool warned = false;
    // A skipped video is also logged as a warning with the same text as the notice. A paid one
    // must not log it.
    for (auto& [frame, e] : testing_support::EventsOf(run.rows, "log"))
      if (e["log"] == "warn" && e["text"] == "Video was skipped.") warned = true;
    EXPECT_EQ(warned, std::string(c.reward) == "0");
  }
}

TEST(HomeStartUp, AFreshGameStartsHomeAndARaceLeftComesBackToTheBalance) {
  auto run = RunHeadless(HomeArgs(4), "0.5 tapobj startBt\n2 back\n2.5 tapobj exitBt\n");
  ASSERT_FALSE(run.rows.empty());
  const json& first = run.rows.front();
  EXPECT_EQ(first["scene"], 0);
  EXPECT_EQ(Obj(first, "totalCoinText").at("text"), "5");
  // The race loads first and the home scene second. The starting scene is not in the list, because
  // it gives no scene event.
  EXPECT_EQ(EventsIn(run, "scene"), (std::vector<json>{1, 0}));
  const json& last = run.rows.back();
  EXPECT_EQ(last["scene"], 0);
  EXPECT_EQ(Obj(last, "totalCoinText").at("text"), "5");
  EXPECT_TRUE(IsActive(last, "startBt"));
  // Half the view is 5 * 720 / 1280 = 2.8125 units wide, so the label belongs at -2.1625. Home has
  // to pin it again after the return from the race.
  EXPECT_NEAR(X(last, "promotionAdsLabel"), -5.0 * 720 / 1280 + 0.65, 1e-4);
}

TEST(HomeLayout, ThePromotionLabelIsPinnedAndNothingTappableSitsOverTheBanner) {
  for (const char* size : {"720x1280", "1080x1920", "1080x2400", "2400x1080"}) {
    SCOPED_TRACE(size);
    int w = 0, h = 0;
    std::sscanf(size, "%dx%d", &w, &h);
    // Three frames are enough, since these positions depend on the screen size and not on any
    // animation.
    auto run = RunHeadless({"--scene", "0", "--size", size, "--frames", "3"});
    const json& row = run.rows.back();
    // The view is 10 units high at each size, so its half width follows the aspect ratio: 2.25 at
    // 1080x2400 puts the label at -1.6, and 11.11 at 2400x1080 puts it at about -10.46.
    EXPECT_NEAR(X(row, "promotionAdsLabel"), -5.0 * w / h + 0.65, 1e-4);
    EXPECT_NEAR(Y(row, "promotionAdsLabel"), 5 - 0.25, 1e-4);
    // The banner takes at most 15% of the height; the bottom world unit stays clear.
    for (auto& o : row["objects"])
      if (o.contains("collider") || o.contains("text")) {
        EXPECT_GT(o["y"].get<double>(), -3.6) << o["name"];
      }
    // Nothing is cut off at the sides, also on a view narrower than 9:16.
    const double half = 5.0 * w / h;
    // The trace gives centres, so half the width of each object is listed here and added to its
    // distance from the middle. The absolute value makes one check serve both sides.
    const std::pair<const char*, double> halfWidths[] = {
        {"coinBar", 1.0}, {"addCoinBt", 0.35}, {"arrowLeftBt", 0.275}, {"arrowRightBt", 0.275},
        {"startBt", 1.2}, {"rateBt", 1.2},     {"touchBt", 0.65},      {"tiltBt", 0.65}};
    for (auto [name, hw] : halfWidths) EXPECT_LE(std::fabs(X(row, name)) + hw, half + 1e-4) << name;
    EXPECT_GT(X(row, "arrowRightBt") - 0.275, 1.4) << "the arrows stay off the mode panel";
  }
}

// A video closed before its countdown ends, driven in this process: the player's close is the
// stand-in's own call.
class HomeInProcess : public testing::Test {
 protected:
  void SetUp() override {
    app::ResetProcessState();
    // The home scene's app-data client asks nobody, as in a headless run without an address:
    // a fresh process's default is the real server.
    MyAPIController::requestsEnabled = false;
    engine::Screen::width = 720;
    engine::Screen::height = 1280;
    engine::Audio::Init(false);
    engine::Log::SetQuiet(true);
    store = std::make_unique<engine::Settings>(testing_support::TempDir("home"));
    GameParams::UseStore(store.get());
    auto s = ads::ParseSettings("latency=0.2,length=1");
    ASSERT_TRUE(s.settings);
    ads::Sdk::Configure(*s.settings);
    eng = std::make_unique<engine::Engine>();
    scenes::RegisterScenes(*eng);
    eng->LoadScene(GameParams::HOME_SCENE);
    RunFor(0.5);
    ASSERT_EQ(engine::Http::Pending(), 0u);
    home = eng->Find("homeController")->GetComponent<HomeController>();
  }
  void TearDown() override {
    eng.reset();
    app::ResetProcessState();
    engine::Audio::Shutdown();
    engine::Log::SetQuiet(false);
  }
  void RunFor(double seconds) {
    double end = engine::Time::realtime() + seconds;
    while (engine::Time::realtime() < end - 1e-9) {
      eng->Step(1.0 / 60, false);
      ads::Sdk::Tick();
    }
  }

  std::unique_ptr<engine::Settings> store;
  std::unique_ptr<engine::Engine> eng;
  HomeController* home = nullptr;
};

TEST_F(HomeInProcess, AVideoClosedBeforeItsEndGrantsAndShowsNothing) {
  struct Case {
    const char* name;
    // The countdown lasts 1 s. Closing after 0.5 s leaves the balance at 5, while closing after
    // 1.2 s pays and makes it 10.
    double closeAfter;
    int coins;
    bool notice;
  } cases[] = {{"closed early", 0.5, 5, false}, {"closed after the countdown", 1.2, 10, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases run in the same game, so the balance is put back to 5 before each.
    GameParams::coin = 5;
    home->SetActiveRewardLayer(true);
    // Half a second is longer than the 0.2 s a load takes, so a video is ready in the second case
    // too, after the first one has been used.
    RunFor(0.5);
    ASSERT_TRUE(AdmobUtils::isRewardedLoaded());
    home->OnRewardVideoBtClick();
    RunFor(c.closeAfter);
    // The video must still be up at this point, even past its countdown, or the close below would
    // test nothing.
    ASSERT_TRUE(ads::Sdk::FullScreenShowing());
    ads::Sdk::OnUserClosed();
    RunFor(0.2);
    EXPECT_EQ(GameParams::coin, c.coins);
    EXPECT_EQ(home->noticeObj->activeSelf(), c.notice);
    EXPECT_EQ(home->totalCoinText->text(), std::to_string(c.coins));
    // The notice stays for 2 s and slides for 0.3 s, so 3 s is enough for it to leave and the next
    // case starts without it.
    RunFor(3);  // the notice has gone again
    EXPECT_FALSE(home->noticeObj->activeSelf());
  }
}

// Both arrows are off during a slide, so only a direct call reaches an arrow then; a second
// slide beside the first would drive the panel from both ends.
TEST_F(HomeInProcess, AnArrowDuringASlideStartsNoSecond) {
  ASSERT_EQ(GameParams::controlType, GameParams::TOUCH);
  home->ArrowRightClick();
  RunFor(0.1);
  home->ArrowLeftClick();
  float last = home->controlFrameObj->localPosition.x;
  for (int i = 0; i < 30; ++i) {
    RunFor(1 / 60.0);
    const float x = home->controlFrameObj->localPosition.x;
    EXPECT_LE(x, last + 1e-6f) << "the panel turned back at frame " << i;
    last = x;
  }
  EXPECT_EQ(GameParams::controlType, GameParams::TILT);
  EXPECT_FLOAT_EQ(home->controlFrameObj->localPosition.x, HomeController::TILT_PAGE_X);
  EXPECT_EQ(home->controlModeText->text(), "Tilt Mode");
  EXPECT_TRUE(home->arrowLeftBt->GetComponent<engine::Collider>()->enabled);
  EXPECT_FALSE(home->arrowRightBt->GetComponent<engine::Collider>()->enabled);
}

}  // namespace
