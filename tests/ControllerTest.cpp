// Keys and controllers, headless, through SDL's virtual joystick and pushed key events: steering
// in both modes, the focus ring on every overlay of both scenes, hot plug, rumble, and a whole
// journey with a controller alone.
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Headless.h"
#include "TestServer.h"
#include "app/FocusRing.h"
#include "app/Script.h"
#include "app/VirtualPad.h"

namespace {

using nlohmann::json;
using testing_support::DataDirWith;
using testing_support::EventsIn;
using testing_support::IsActive;
using testing_support::Names;
using testing_support::Obj;
using testing_support::RowAtReal;
using testing_support::Run;
using testing_support::RunHeadless;
using namespace testing_support::saved_keys;

// A line that presses and lets go of a pad button at t.
std::string Tap(double t, const std::string& button) {
  return std::to_string(t) + " pad " + button + " down\n" + std::to_string(t + 0.1) + " pad " + button + " up\n";
}
std::string KeyTap(double t, const std::string& key) {
  return std::to_string(t) + " key " + key + " down\n" + std::to_string(t + 0.1) + " key " + key + " up\n";
}

std::optional<std::string> FocusAt(const Run& run, double t) {
  const json& f = RowAtReal(run, t)["focus"];
  if (f.is_null()) return std::nullopt;
  return f.get<std::string>();
}

std::vector<std::string> Clicks(const Run& run, double from, double to = 1e9) {
  std::vector<std::string> out;
  for (const std::string& c : Names(EventsIn(run, "click", from, to)))
    if (c != "OnBackClick") out.push_back(c);
  return out;
}

TEST(FocusGeometry, ADirectionTakesTheNearestButtonThatWay) {
  using engine::Vec2;
  // A plus of buttons around the middle, one far off to the upper right.
  const std::vector<Vec2> buttons = {{100, 100}, {100, 40}, {100, 200}, {20, 100}, {180, 110}, {400, 0}};
  struct Case {
    Vec2 dir;
    std::optional<size_t> want;
  };
  const Case cases[] = {
      {{0, -1}, 1},  // up: straight above, not the far one
      {{0, 1}, 2},   // down
      {{-1, 0}, 3},  // left
      {{1, 0}, 4},   // right: a little off the line still counts
  };
  for (const Case& c : cases) EXPECT_EQ(app::NearestThatWay({100, 100}, c.dir, buttons), c.want);
  // A nearer button off to the side loses to one straight that way, and nothing behind counts.
  EXPECT_EQ(app::NearestThatWay({0, 0}, {1, 0}, {{60, 50}, {100, 0}, {-50, 0}}), 1u);
  // Beyond 45 degrees is no longer that way: the focus stays.
  EXPECT_EQ(app::NearestThatWay({0, 0}, {1, 0}, {{50, 60}, {-10, 0}}), std::nullopt);
  // Equal costs go to the earlier button.
  EXPECT_EQ(app::NearestThatWay({0, 0}, {0, 1}, {{-30, 100}, {30, 100}}), 0u);
}

TEST(ControllerScript, LinesAndTheirMistakes) {
  auto events = app::ParseScript("1 pad attach\n2 pad dpup down\n3 axis leftx -0.5\n4 key return up\n5 pad detach\n");
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[0].kind, app::ScriptEvent::Kind::Pad);
  EXPECT_EQ(events[0].name, "attach");
  EXPECT_EQ(events[1].name, "dpup");
  EXPECT_TRUE(events[1].down);
  EXPECT_EQ(events[2].kind, app::ScriptEvent::Kind::Axis);
  EXPECT_FLOAT_EQ(events[2].x, -0.5f);
  EXPECT_EQ(events[3].kind, app::ScriptEvent::Kind::Key);
  EXPECT_FALSE(events[3].down);
  EXPECT_EQ(events[4].name, "detach");
  for (const char* bad : {"1 pad", "1 pad turbo down", "1 pad a pressed", "1 pad a down now", "1 axis rightx 0",
                          "1 axis leftx 1.5", "1 axis leftx", "1 key f11 down", "1 key p", "1 pad attach now"})
    EXPECT_THROW(app::ParseScript(bad), app::ScriptError) << bad;
}

// Held right for a second from 10 s, once the car drives: by keys, d-pad and stick, in both modes.
TEST(ControllerSteering, KeysPadAndStickSteerInEitherMode) {
  struct Case {
    const char* name;
    const char* hold;     // the line at 10 s
    const char* letGo;    // at 11 s
  };
  const Case cases[] = {
      {"arrow key", "key right down", "key right up"},
      {"d-pad", "pad dpright down", "pad dpright up"},
      {"stick", "axis leftx 0.9", "axis leftx 0"},
      {"stick in its dead zone", "axis leftx 0.1", "axis leftx 0"},
  };
  for (int mode : {0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (mode ? " in tilt mode" : " in touch mode"));
      std::string dir = DataDirWith({{kRated, 1}, {kControl, mode}});
      auto run = RunHeadless({"--scene", "1", "--no-traffic", "--seconds", "12"},
                             std::string("0.1 pad attach\n10 ") + c.hold + "\n11 " + c.letGo + "\n", dir);
      ASSERT_EQ(run.exitCode, 0);
      double before = Obj(RowAtReal(run, 10), "player").at("x").get<double>();
      double after = Obj(RowAtReal(run, 11), "player").at("x").get<double>();
      double later = Obj(RowAtReal(run, 11.9), "player").at("x").get<double>();
      if (std::string(c.name) == "stick in its dead zone") {
        EXPECT_DOUBLE_EQ(after, before);
      } else {
        EXPECT_GT(after, before + 0.1);
        EXPECT_NEAR(later, after, 1e-6);  // let go: it stops
      }
      EXPECT_TRUE(Clicks(run, 0).empty());
    }
  }
}

// A held key steers as a touch on that half, never as a press: over a button it takes nothing,
// where a tap on the same point clicks.
TEST(ControllerSteering, AHeldKeyIsNoPress) {
  // At 640 x 1280 the right half's steering point (480, 640) lies on the tilt button.
  auto run = RunHeadless({"--size", "640x1280", "--seconds", "4"},
                         "1 key right down\n2 key right up\n3 tap 480 640\n");
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(Clicks(run, 0, 2.9).empty());
  EXPECT_EQ(Clicks(run, 2.9), std::vector<std::string>{"OnTiltClick"});
}

// One overlay, reached by pad alone, and the path of its focus.
struct Overlay {
  const char* name;
  int scene;
  json settings;
  std::string open;  // script lines that open it, pad only
  double at;         // when it is open
  struct Step {
    const char* move;  // "" for where the focus starts
    const char* focus;
    const char* click;  // the handler a press fires
  };
  std::vector<Step> path;
  std::vector<std::string> args = {};
  // The buttons leave the overlay open: one run goes down the whole path, pressing each on the
  // way, and one run taps the same, which saves a long way there for each button.
  bool chained = false;
};

std::vector<Overlay> Overlays() {
  const json rated = {{kRated, 1}, {kCoin, 50}};
  // Into the race with the pad and crashing right until the counter runs out (about 54 s).
  const std::string crash = "0.1 pad attach\n0.5 pad dpright down\n55 pad dpright up\n";
  return {
      {"home menu", 0, rated, "0.1 pad attach\n", 0.5,
       {{"", "startBt", "OnStartClick"},
        {"dpdown", "rateBt", "OnRateClick"},
        {"dpdown", "soundBt", "OnSoundClick"},
        {"dpup", "rateBt", "OnRateClick"},
        {"dpup", "startBt", "OnStartClick"},
        {"dpup", "tiltBt", "OnTiltClick"},  // touchBt is as near: the earlier in the press table wins
        {"dpleft", "touchBt", "OnTouchClick"},
        {"dpright", "tiltBt", "OnTiltClick"},
        {"dpright", "arrowRightBt", "ArrowRightClick"},
        {"dpup", "addCoinBt", "OnAddCoinClick"}}},
      {"home exit confirmation", 0, rated, "0.1 pad attach\n0.3 pad b down\n0.4 pad b up\n", 0.6,
       {{"", "noBt", "OnNoClick"}, {"dpright", "yesBt", "OnYesClick"}}},
      {"home reward layer", 0, rated, "0.1 pad attach\n0.3 pad dpup down\n0.4 pad dpup up\n"
       "0.5 pad dpright down\n0.6 pad dpright up\n0.7 pad dpup down\n0.8 pad dpup up\n1 pad a down\n1.1 pad a up\n", 1.5,
       {{"", "rewardVideoBt", "OnRewardVideoBtClick"}, {"dpright", "rewardCloseBt", "OnRewardCloseBtClick"}},
       {"--ads", "latency=0.2"}},  // a video to watch: its button takes presses
      {"home rating dialog", 0, {{kCoin, 50}}, "0.1 pad attach\n0.3 pad dpdown down\n0.4 pad dpdown up\n"
       "0.5 pad a down\n0.6 pad a up\n", 2,
       {{"", "star1", "OnRatingStar1Click"},
        {"dpright", "star2", "OnRatingStar2Click"},
        {"dpright", "star3", "OnRatingStar3Click"},
        {"dpright", "star4", "OnRatingStar4Click"},
        {"dpright", "star5", "OnRatingStar5Click"},
        {"dpdown", "ratingCloseBt", "OnRatingCloseBtClick"}}},
      {"race pause", 1, rated, "0.1 pad attach\n1 pad start down\n1.1 pad start up\n", 1.5,
       {{"", "continueBt", "OnContinueClick"},
        {"dpdown", "exitBt", "OnExitClick"},
        {"dpright", "addCoinBt", "OnAddCoinClick"}},
       {"--no-traffic"}},
      {"race reward layer", 1, rated, "0.1 pad attach\n1 pad start down\n1.1 pad start up\n"
       "1.3 pad dpdown down\n1.4 pad dpdown up\n1.5 pad dpright down\n1.6 pad dpright up\n1.8 pad a down\n1.9 pad a up\n", 2.5,
       // No video has loaded, so its button takes no press and the focus skips it.
       {{"", "rewardCloseBt", "OnRewardCloseBtClick"}},
       {"--no-traffic"}},
      {"race game over", 1, rated, crash, 56,
       {{"", "exitBt", "OnExitClick"},
        {"dpright", "addCoinBt", "OnAddCoinClick"},
        {"dpleft", "exitBt", "OnExitClick"},
        {"dpup", "saveMeBt", "OnSaveMeClick"},
        {"dpup", "againBt", "OnAgainClick"}},
       {"--no-traffic"}},
      // Not at game over itself: a player who never rated gets the dialog from the first
      // press of save me (or again) instead of what that button does.
      {"race rating dialog", 1, {{kCoin, 50}}, crash + Tap(56, "dpup") + Tap(56.3, "a"), 57,
       {{"", "star1", "OnRatingStar1Click"},
        {"dpright", "star2", "OnRatingStar2Click"},
        {"dpright", "star3", "OnRatingStar3Click"},
        {"dpright", "star4", "OnRatingStar4Click"},
        {"dpright", "star5", "OnRatingStar5Click"},
        {"dpdown", "ratingCloseBt", "OnRatingCloseBtClick"}},  // before star 4's second is up
       {"--no-traffic"}, true},
  };
}

// For each overlay, each button: the focus gets there by pad alone, and A fires the handler that
// a tap on it fires, so the ring's list and the press rules cannot drift apart.
TEST(ControllerMenus, EveryButtonOfEveryOverlayByPadAlone) {
  auto runs = [](const Overlay& o, double end, const std::string& pad, const std::string& tap) {
    // Rows only from the overlay on: the way there can be long.
    std::vector<std::string> args = {"--scene", std::to_string(o.scene), "--seconds", std::to_string(end),
                                     "--trace-from", std::to_string(o.at - 0.2)};
    args.insert(args.end(), o.args.begin(), o.args.end());
    return std::make_pair(RunHeadless(args, o.open + pad, DataDirWith(o.settings)),
                          RunHeadless(args, o.open + tap, DataDirWith(o.settings)));
  };
  auto check = [](const Overlay::Step& s, const testing_support::Run& byPad, const testing_support::Run& byTap,
                  double t, double until) {
    ASSERT_FALSE(byPad.rows.empty());
    EXPECT_EQ(FocusAt(byPad, t - 0.05), std::optional<std::string>(s.focus));
    std::vector<std::string> padClicks = Clicks(byPad, t - 0.01, until), tapClicks = Clicks(byTap, t - 0.01, until);
    ASSERT_FALSE(padClicks.empty());
    EXPECT_EQ(padClicks.front(), s.click);
    EXPECT_EQ(padClicks, tapClicks);
  };
  for (const Overlay& o : Overlays()) {
    std::string moves, presses, taps;
    std::vector<double> at;
    double t = o.at;
    for (const Overlay::Step& s : o.path) {
      if (*s.move) {
        moves += Tap(t, s.move);
        t += o.chained ? 0.15 : 0.25;
      }
      at.push_back(t);
      if (!o.chained) continue;
      moves += Tap(t, "a");
      taps += std::to_string(t) + " tapobj " + s.focus + "\n";
      t += 0.15;
    }
    if (o.chained) {
      auto [byPad, byTap] = runs(o, t + 1, moves, taps);
      for (size_t i = 0; i < o.path.size(); ++i) {
        SCOPED_TRACE(std::string(o.name) + ": " + o.path[i].focus);
        check(o.path[i], byPad, byTap, at[i], at[i] + 0.14);
      }
      continue;
    }
    moves.clear();
    for (size_t i = 0; i < o.path.size(); ++i) {
      const Overlay::Step& s = o.path[i];
      SCOPED_TRACE(std::string(o.name) + ": " + s.focus);
      if (*s.move) moves += Tap(at[i] - 0.25, s.move);
      auto [byPad, byTap] = runs(o, at[i] + 1, moves + Tap(at[i], "a"), std::to_string(at[i]) + " tapobj " + s.focus + "\n");
      check(s, byPad, byTap, at[i], at[i] + 0.5);
    }
  }
}

// A button that starts taking presses while its overlay is up (a video loads under the open
// reward layer) does not pull the focus off the one the player went to: A there closes.
TEST(ControllerMenus, AButtonThatWakesUpDoesNotTakeTheFocus) {
  const std::string open = "0.1 pad attach\n" + Tap(0.3, "dpup") + Tap(0.5, "dpright") + Tap(0.7, "dpup") + Tap(0.9, "a");
  auto run = RunHeadless({"--seconds", "5", "--ads", "latency=2"}, open + Tap(4, "a"), DataDirWith({{kRated, 1}}));
  ASSERT_EQ(run.exitCode, 0);
  const json& before = RowAtReal(run, 1.5);
  ASSERT_TRUE(IsActive(before, "rewardLayer"));
  ASSERT_FALSE(Obj(before, "rewardVideoBt").value("collider", false)) << "a video was there already";
  EXPECT_EQ(FocusAt(run, 1.5), std::optional<std::string>("rewardCloseBt"));
  ASSERT_TRUE(Obj(RowAtReal(run, 3.9), "rewardVideoBt").value("collider", false)) << "no video came";
  EXPECT_EQ(FocusAt(run, 3.9), std::optional<std::string>("rewardCloseBt"));
  EXPECT_EQ(Clicks(run, 3.9), std::vector<std::string>{"OnRewardCloseBtClick"});
}

TEST(ControllerMenus, TheHouseAdClosesByPadAndTheFocusComesBack) {
  auto run = RunHeadless({"--scene", "1", "--no-traffic", "--ads", "latency=0.2", "--seconds", "6"},
                         "0.1 pad attach\n3 pad start down\n3.1 pad start up\n" + Tap(4, "a"));
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(IsActive(RowAtReal(run, 3.9), "houseAd"));
  EXPECT_EQ(FocusAt(run, 3.9), std::optional<std::string>("adCloseBt"));
  EXPECT_FALSE(IsActive(RowAtReal(run, 4.5), "houseAd"));
  EXPECT_EQ(FocusAt(run, 4.5), std::optional<std::string>("continueBt"));
}

// The promotion view over the home scene, brought up by pad (a race paused and left, as the
// picture comes after the first home start): its two buttons alone take the focus, and A on each
// does what a tap does.
TEST(ControllerMenus, ThePromotionViewByPad) {
  const std::string files = testing_support::TempDir("pad-promo");
  testing_support::WritePng(files + "/inter.png", 480, 800, 0xc83c5a);
  testing_support::TestServer server(files);
  ASSERT_TRUE(server.ok()) << "no test server";
  testing_support::WriteFile(files + "/doc.json",
                             json({{"promotionEnabled", 1},
                                   {"promotionApps",
                                    {{"interstitial",
                                      {{"packageName", "com.velmora.skyhopper"}, {"imgUrl", server.At("/files/inter.png")}}}}}})
                                 .dump());
  // Start, pause, exit: home again at about 2.2 s, and the view slides in.
  const std::string open = "0.1 pad attach\n" + Tap(0.3, "a") + Tap(1.5, "start") + Tap(1.8, "dpdown") + Tap(2.1, "a");
  const std::vector<std::string> args = {"--seconds", "4.5", "--app-data-url", server.At("/files/doc.json")};
  auto opened = [](const testing_support::Run& run) {
    for (auto& r : run.rows)
      if (IsActive(r, "promotionView")) return r["real"].get<double>();
    return -1.0;
  };
  struct Case {
    const char* button;
    std::string moves;  // from 3 s, when the picture has come to rest
    double at;          // when A goes down
  };
  const Case cases[] = {
      {"playNowBt", "", 3.5},
      // Every way from each button: only the other one of the view is ever that way.
      {"closeBt", Tap(3, "dpleft") + Tap(3.15, "dpright") + Tap(3.3, "dpdown") + Tap(3.45, "dpup") +
                      Tap(3.6, "dpup") + Tap(3.75, "dpleft") + Tap(3.9, "dpright"), 4.1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    auto byPad = RunHeadless(args, open + c.moves + Tap(c.at, "a"), DataDirWith({{kRated, 1}}));
    ASSERT_EQ(byPad.exitCode, 0);
    const double shown = opened(byPad);
    ASSERT_GT(shown, 2) << "the view never opened";
    ASSERT_LT(shown, 3);
    EXPECT_EQ(FocusAt(byPad, shown), std::optional<std::string>("playNowBt"));
    for (auto& r : byPad.rows) {
      if (!IsActive(r, "promotionView") || r["real"].get<double>() >= c.at) continue;
      EXPECT_TRUE(r["focus"] == "playNowBt" || r["focus"] == "closeBt") << r["real"] << ": " << r["focus"];
    }
    EXPECT_EQ(FocusAt(byPad, c.at - 0.05), std::optional<std::string>(c.button));

    auto byTap = RunHeadless(args, open + std::to_string(c.at) + " tapobj " + c.button + "\n", DataDirWith({{kRated, 1}}));
    auto after = [&](const testing_support::Run& run, const std::string& kind) { return EventsIn(run, kind, c.at - 0.01); };
    EXPECT_FALSE(Clicks(byPad, c.at - 0.01).empty());
    EXPECT_EQ(Clicks(byPad, c.at - 0.01), Clicks(byTap, c.at - 0.01));
    EXPECT_EQ(after(byPad, "url"), after(byTap, "url"));
    EXPECT_EQ(after(byPad, "ad"), after(byTap, "ad"));
    // The view is gone either way, and the focus is back on the home menu's first button.
    EXPECT_FALSE(IsActive(byPad.rows.back(), "promotionView"));
    EXPECT_FALSE(IsActive(byTap.rows.back(), "promotionView"));
    EXPECT_EQ(byPad.rows.back()["focus"], "startBt");
  }
}

TEST(ControllerMenus, KeysWorkTheMenusAndAPointerHidesTheRing) {
  auto run = RunHeadless({"--seconds", "4"}, KeyTap(0.5, "down") + KeyTap(1, "down") + "2 tap 10 10\n" +
                                                 KeyTap(3, "escape") + KeyTap(3.5, "return"));
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(FocusAt(run, 0.3), std::nullopt);  // nothing used yet: no ring
  EXPECT_EQ(FocusAt(run, 0.8), std::optional<std::string>("startBt"));  // the first step shows it
  EXPECT_EQ(FocusAt(run, 1.3), std::optional<std::string>("rateBt"));
  EXPECT_EQ(FocusAt(run, 2.5), std::nullopt);  // a tap: the pointer was used last
  EXPECT_TRUE(IsActive(RowAtReal(run, 3.3), "exitDialog"));
  EXPECT_EQ(FocusAt(run, 3.3), std::optional<std::string>("noBt"));
  // Escape and then return out of habit: the confirmation starts on no, so the game goes on.
  EXPECT_EQ(Clicks(run, 3), std::vector<std::string>{"OnNoClick"});
  EXPECT_FALSE(IsActive(run.rows.back(), "exitDialog"));
  EXPECT_GT(run.rows.back()["real"].get<double>(), 3.9);
}

TEST(ControllerHotPlug, AttachIsSeenAndLosingTheSteeringPadPausesADrivingRace) {
  struct Case {
    const char* name;
    const char* script;
    bool paused;  // at 6 s
  };
  const Case cases[] = {
      {"removed while driving", "2 pad attach\n3 axis leftx 0.5\n5 pad detach\n", true},
      {"removed while paused: it stays paused",
       "2 pad attach\n3 pad start down\n3.1 pad start up\n5 pad detach\n", true},
      {"never removed", "2 pad attach\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = RunHeadless({"--scene", "1", "--no-traffic", "--seconds", "6"}, c.script, DataDirWith({{kRated, 1}}));
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(RowAtReal(run, 1.9)["focus"], nullptr);
    EXPECT_EQ(RowAtReal(run, 4.9)["timeScale"].get<double>(), std::string(c.name).rfind("removed while paused", 0) == 0 ? 0 : 1);
    EXPECT_EQ(RowAtReal(run, 5.9)["timeScale"].get<double>(), c.paused ? 0 : 1);
    EXPECT_EQ(IsActive(RowAtReal(run, 5.9), "pauseLayer"), c.paused);
  }
  // On the home screen a pad that goes does nothing but go.
  auto home = RunHeadless({"--seconds", "3"}, "1 pad attach\n2 pad detach\n");
  EXPECT_FALSE(IsActive(RowAtReal(home, 2.9), "exitDialog"));
  EXPECT_EQ(RowAtReal(home, 1.5)["focus"], "startBt");
  EXPECT_EQ(RowAtReal(home, 2.5)["focus"], "startBt");  // the keyboard may still move it
}

// The steering hint reads ControllerConnected: a pad plugged in before the race sees its line,
// and one pulled out again leaves the line of the mode.
TEST(ControllerHotPlug, ControllerConnectedFollowsAttachAndDetach) {
  struct Case {
    const char* name;
    std::string script;  // before the start button at 1 s
    int mode;
    const char* hint;
  };
  const Case cases[] = {
      {"attached", "0.5 pad attach\n", 0, "Use the left stick to steer"},
      {"attached and removed", "0.3 pad attach\n0.6 pad detach\n", 0,
       "Hold the mouse on either half, or press \u2190 or \u2192"},
      {"removed in tilt mode", "0.3 pad attach\n0.6 pad detach\n", 1, "Press \u2190 or \u2192 to steer"},
      {"removed and attached again", "0.2 pad attach\n0.4 pad detach\n0.6 pad attach\n", 0,
       "Use the left stick to steer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = RunHeadless({"--seconds", "3"}, c.script + "1 tapobj startBt\n", DataDirWith({{kControl, c.mode}, {kHintShown, 0}}));
    ASSERT_EQ(run.exitCode, 0);
    std::set<std::string> shown;
    for (auto& r : run.rows)
      if (auto* o = testing_support::FindObject(r, "steerHintText")) shown.insert(o->value("text", ""));
    EXPECT_EQ(shown, std::set<std::string>{c.hint});
  }
}

TEST(ControllerRumble, CrashesAndSideHitsRumbleThePadAndTheTrace) {
  app::VirtualPad::Rumbles().clear();
  // Steering right into the wall on an empty road: crashes only.
  auto wall = RunHeadless({"--scene", "1", "--no-traffic", "--seconds", "14"},
                          "0.1 pad attach\n9 pad dpright down\n14 pad dpright up\n", DataDirWith({{kRated, 1}}));
  auto crashes = EventsIn(wall, "rumble");
  ASSERT_FALSE(crashes.empty());
  for (auto& r : crashes) EXPECT_EQ(r, json({{"low", 1.0}, {"high", 1.0}, {"ms", 400}}));
  // SDL passes a rumble on to the joystick when it differs from the one still running, and
  // stops it (0, 0) when its time is up.
  ASSERT_FALSE(app::VirtualPad::Rumbles().empty());
  for (auto& r : app::VirtualPad::Rumbles()) {
    if (r.low == 0 && r.high == 0) continue;
    EXPECT_EQ(r.low, 0xFFFF);
    EXPECT_EQ(r.high, 0xFFFF);
  }
  // The autopilot in traffic takes side hits; with sound off the pad still rumbles.
  app::VirtualPad::Rumbles().clear();
  auto traffic = RunHeadless({"--scene", "1", "--autopilot", "--seed", "1", "--seconds", "60"}, "0.1 pad attach\n",
                             DataDirWith({{kRated, 1}, {kSound, 0}}));
  bool side = false;
  for (auto& r : EventsIn(traffic, "rumble"))
    if (r == json({{"low", 0.4}, {"high", 0.0}, {"ms", 150}})) side = true;
  EXPECT_TRUE(side);
  bool sideOnPad = false;
  for (auto& r : app::VirtualPad::Rumbles()) sideOnPad = sideOnPad || (r.low == 26214 && r.high == 0);
  EXPECT_TRUE(sideOnPad);
  // No controller: no rumble event.
  auto none = RunHeadless({"--scene", "1", "--no-traffic", "--seconds", "14"}, "9 key right down\n",
                          DataDirWith({{kRated, 1}}));
  EXPECT_TRUE(EventsIn(none, "rumble").empty());
}

// Home, race, pause, resume, game over, a paid continue, the reward layer, the exit
// confirmation and quitting, with nothing but a controller.
TEST(ControllerJourney, FromHomeToQuitWithAControllerAlone) {
  std::string s = "0.1 pad attach\n" + Tap(0.5, "a");  // start
  s += Tap(5, "start") + Tap(6, "a");                  // pause, continue
  s += "7 pad dpright down\n62 pad dpright up\n";     // into the wall until the counter runs out
  s += Tap(63, "dpup") + Tap(64, "a");                 // saveMeBt: a paid continue
  s += Tap(66, "start") + Tap(67, "dpdown") + Tap(68, "dpright") + Tap(69, "a");  // pause, addCoinBt
  s += Tap(70, "b");                                   // the reward layer closes; focus on continueBt
  s += Tap(71, "dpdown") + Tap(72, "a");               // exitBt: home
  s += Tap(75, "b") + Tap(76, "dpright") + Tap(77, "a");  // the exit confirmation: from no to yes
  auto run = RunHeadless({"--no-traffic", "--seconds", "80"}, s, DataDirWith({{kRated, 1}, {kCoin, 50}}));
  ASSERT_EQ(run.exitCode, 0);
  std::vector<std::string> clicks = Clicks(run, 0);
  const std::vector<std::string> want = {"OnStartClick", "OnContinueClick", "OnSaveMeClick", "OnAddCoinClick",
                                         "OnRewardCloseBtClick", "OnExitClick", "OnYesClick"};
  EXPECT_EQ(clicks, want);
  EXPECT_TRUE(RowAtReal(run, 62.5)["game"]["isGameOver"].get<bool>());
  EXPECT_EQ(RowAtReal(run, 65)["timeScale"], 1);
  EXPECT_TRUE(IsActive(RowAtReal(run, 69.5), "rewardLayer"));
  EXPECT_FALSE(IsActive(RowAtReal(run, 70.5), "rewardLayer"));
  EXPECT_EQ(run.rows.back()["scene"], 0);
  EXPECT_LT(run.rows.back()["real"].get<double>(), 78);  // quit
}

}  // namespace
