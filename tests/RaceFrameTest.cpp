// The race scene's frame, driven headless through the input script.
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>

#include "Headless.h"
#include "ads/Sdk.h"
#include "engine/Assets.h"
#include "engine/Render.h"
#include "game/AdmobUtils.h"
#include "game/GameController.h"
#include "game/GameParams.h"
#include "game/PlayerController.h"
#include "scenes/Scenes.h"

namespace {

using nlohmann::json;
using testing_support::EventsOf;
using testing_support::FindObject;
using testing_support::RunHeadless;

// Screen pixels of a world point at 720x1280 (128 px per unit, origin in the middle).
std::string At(float wx, float wy) {
  return std::to_string(360 + wx * 128) + " " + std::to_string(640 - wy * 128);
}
const std::string kContinue = At(0, 0.75f);
const std::string kExit = At(-1.0f, -0.56f);
const std::string kEmpty = At(0, -4.0f);

std::vector<std::string> Clicks(const testing_support::Run& run) {
  std::vector<std::string> out;
  for (auto& [frame, e] : EventsOf(run.rows, "click")) out.push_back(e["click"]);
  return out;
}

const json& RowAt(const testing_support::Run& run, double real) {
  for (auto& r : run.rows)
    if (r["real"].get<double>() >= real - 1e-6) return r;
  return run.rows.back();
}

bool Active(const json& row, const std::string& name) { return FindObject(row, name) != nullptr; }

TEST(RaceFrame, TenSecondTraceHasEveryField) {
  auto run = RunHeadless({"--scene", "1", "--seconds", "10"});
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.rows.size(), 600u);
  const json& first = run.rows.front();
  const json& last = run.rows.back();
  EXPECT_EQ(first["frame"], 1);
  EXPECT_NEAR(last["real"].get<double>(), 10.0, 1e-6);
  EXPECT_NEAR(last["dt"].get<double>(), 1.0 / 60, 1e-9);
  for (const char* k : {"frame", "real", "time", "dt", "timeScale", "scene", "live", "game", "car", "objects", "events"})
    EXPECT_TRUE(last.contains(k)) << k;
  EXPECT_EQ(last["scene"], 1);
  for (const char* k : {"S", "seconds", "timePerSecond", "displaySpeed", "score", "isGameOver", "finishStartSound",
                        "supermanHasFly", "playerHasCrash", "rateShown", "sound", "bestScore", "coin", "controlType",
                        "doRated", "fbList", "expire_at"})
    EXPECT_TRUE(last["game"].contains(k)) << k;
  EXPECT_EQ(last["game"]["expire_at"], "0");
  EXPECT_TRUE(last["game"]["fbList"].is_array());
  for (const char* k : {"speed", "ENEMY_SPEED", "MAX_SPEED"}) EXPECT_TRUE(last["car"].contains(k)) << k;

  const json* car = FindObject(last, "player");
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->at("sprite"), "player_car");
  EXPECT_TRUE(car->at("collider").get<bool>());
  EXPECT_NEAR(car->at("y").get<double>(), -2.5, 1e-6);
  const json* time = FindObject(last, "timeText");
  ASSERT_NE(time, nullptr);
  EXPECT_TRUE(time->contains("text"));
  EXPECT_EQ(time->at("color").size(), 4u);
  // Inactive layers are left out; walls carry their tag.
  EXPECT_FALSE(Active(last, "pauseLayer"));
  bool wall = false;
  for (auto& o : last["objects"]) wall |= o["tag"] == "wall";
  EXPECT_TRUE(wall);
  // The controller preloads ads when it is made, before frame 1.
  auto ads = EventsOf(run.rows, "ad");
  ASSERT_GE(ads.size(), 2u);
  EXPECT_EQ(ads[0].first, 1);
}

TEST(RaceFrame, BackKeyPausesAndContinueResumes) {
  auto run = RunHeadless({"--scene", "1", "--seconds", "4"},
                         "1.0 back\n"
                         "1.5 back\n"                        // already paused: nothing more
                         "2.0 press " + kContinue + "\n"
                         "2.1 release " + kEmpty + "\n"      // slid off: no click
                         "2.5 tap " + kContinue + "\n");
  ASSERT_EQ(run.exitCode, 0);
  const json& paused = RowAt(run, 1.2);
  EXPECT_EQ(paused["timeScale"], 0);
  EXPECT_TRUE(Active(paused, "pauseLayer"));
  EXPECT_TRUE(Active(paused, "continueBt"));
  EXPECT_FALSE(Active(paused, "againBt"));
  EXPECT_FLOAT_EQ(FindObject(paused, "pauseBg")->at("scale")[1].get<float>(), 8);
  EXPECT_NEAR(FindObject(paused, "exitBt")->at("y").get<double>(), -0.56, 1e-5);
  // Game time stands still while paused.
  EXPECT_DOUBLE_EQ(RowAt(run, 1.3)["time"].get<double>(), RowAt(run, 2.3)["time"].get<double>());

  const json& pressed = RowAt(run, 2.05);
  EXPECT_NEAR(FindObject(pressed, "continueBt")->at("x").get<double>(), 0.02, 1e-5);
  EXPECT_NEAR(FindObject(pressed, "continueBt")->at("y").get<double>(), 0.73, 1e-5);
  const json& slid = RowAt(run, 2.2);
  EXPECT_TRUE(Active(slid, "pauseLayer"));
  EXPECT_NEAR(FindObject(slid, "continueBt")->at("x").get<double>(), 0, 1e-6);

  EXPECT_EQ(Clicks(run), (std::vector<std::string>{"OnBackClick", "OnBackClick", "OnContinueClick"}));
  const json& resumed = RowAt(run, 2.6);
  EXPECT_EQ(resumed["timeScale"], 1);
  EXPECT_FALSE(Active(resumed, "pauseLayer"));
  EXPECT_GT(run.rows.back()["time"].get<double>(), RowAt(run, 2.6)["time"].get<double>());
}

TEST(RaceFrame, ClickNeedsPressAndReleaseOnTheSameButton) {
  auto run = RunHeadless({"--scene", "1", "--seconds", "3"},
                         "0.2 tap " + kContinue + "\n"   // layer hidden: buttons don't answer
                         "0.5 back\n"
                         "1.0 press " + kContinue + "\n"
                         "1.1 release " + kExit + "\n"    // another button: nothing
                         "1.5 press " + kEmpty + "\n"
                         "1.6 release " + kContinue + "\n");  // continue is still the pressed one
  EXPECT_EQ(Clicks(run), (std::vector<std::string>{"OnBackClick", "OnContinueClick"}));
  EXPECT_EQ(RowAt(run, 0.4)["timeScale"], 1);
  EXPECT_TRUE(Active(RowAt(run, 1.3), "pauseLayer"));
  EXPECT_FALSE(Active(RowAt(run, 1.7), "pauseLayer"));
}

TEST(RaceFrame, ExitSpringsBackAndLeavesToTheHomeScene) {
  auto run = RunHeadless({"--scene", "1", "--seconds", "3"},
                         "0.5 back\n"
                         "1.0 press " + kExit + "\n"
                         "1.1 release " + kEmpty + "\n"
                         "2.0 tap " + kExit + "\n");
  const json& slid = RowAt(run, 1.2);
  EXPECT_NEAR(FindObject(slid, "exitBt")->at("x").get<double>(), -1.0, 1e-5);
  EXPECT_NEAR(FindObject(slid, "exitBt")->at("y").get<double>(), -0.56, 1e-5);
  EXPECT_EQ(Clicks(run), (std::vector<std::string>{"OnBackClick", "OnExitClick"}));
  auto scenes = EventsOf(run.rows, "scene");
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_EQ(scenes[0].second["scene"], 0);
  const json& home = run.rows.back();
  EXPECT_EQ(home["scene"], 0);
  EXPECT_EQ(home["timeScale"], 1);
  EXPECT_TRUE(Active(home, "title"));
}

TEST(RaceFrame, LayoutHugsTheLeftEdgeOnAnyScreen) {
  struct Case {
    const char* size;
    double left;
  } cases[] = {{"720x1280", -5.0 * 720 / 1280}, {"2400x1080", -5.0 * 2400 / 1080}, {"1080x2400", -5.0 * 1080 / 2400}};
  for (const auto& c : cases) {
    auto run = RunHeadless({"--scene", "1", "--frames", "1", "--size", c.size});
    const json& row = run.rows.at(0);
    for (const char* n : {"miniPath", "miniCar", "flagAbove", "flagBottom"})
      EXPECT_NEAR(FindObject(row, n)->at("x").get<double>(), c.left + 0.2, 1e-4) << c.size << " " << n;
    // The miniCar keeps its own y.
    EXPECT_NEAR(FindObject(row, "miniCar")->at("y").get<double>(), -3.31, 1e-5);
    const json* label = FindObject(row, "promotionAdsLabel");
    if (label) {
      EXPECT_NEAR(label->at("x").get<double>(), c.left + 0.65, 1e-4) << c.size;
      EXPECT_NEAR(label->at("y").get<double>(), 5 - 0.25, 1e-4) << c.size;
    }
  }
}

TEST(Home, StartLeadsIntoTheRaceAndTheExitConfirmationQuits) {
  auto run = RunHeadless({"--seconds", "5"}, "0.5 tapobj startBt\n2.0 back\n");
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.rows.front()["scene"], 0);
  auto scenes = EventsOf(run.rows, "scene");
  ASSERT_EQ(scenes.size(), 1u);
  EXPECT_EQ(scenes[0].second["scene"], 1);
  // In the race the back key pauses; it does not quit.
  EXPECT_TRUE(Active(run.rows.back(), "pauseLayer"));

  auto quit = RunHeadless({"--seconds", "5"}, "0.5 back\n1.0 tapobj yesBt\n");
  EXPECT_EQ(quit.exitCode, 0);
  EXPECT_NEAR(quit.rows.back()["real"].get<double>(), 1.0, 0.02);
}

TEST(Runner, SameSeedAndScriptGiveTheSameTrace) {
  const std::string script = "1 back\n2 tap " + kContinue + "\n";
  auto a = RunHeadless({"--scene", "1", "--seconds", "3", "--seed", "7"}, script);
  auto b = RunHeadless({"--scene", "1", "--seconds", "3", "--seed", "7"}, script);
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (size_t i = 0; i < a.rows.size(); ++i) ASSERT_EQ(a.rows[i], b.rows[i]) << "frame " << i + 1;
}

TEST(Runner, TraceEveryKeepsAllEvents) {
  auto all = RunHeadless({"--scene", "1", "--frames", "100"}, "0.5 back\n1.0 tap " + kContinue + "\n");
  auto some = RunHeadless({"--scene", "1", "--frames", "100", "--trace-every", "30"},
                          "0.5 back\n1.0 tap " + kContinue + "\n");
  ASSERT_EQ(some.rows.size(), 4u);  // frames 30, 60, 90 and the last
  EXPECT_EQ(some.rows.back()["frame"], 100);
  EXPECT_EQ(Clicks(all), Clicks(some));
  EXPECT_EQ(EventsOf(all.rows, "ad").size(), EventsOf(some.rows, "ad").size());
}

TEST(Runner, TraceFromStartsTheRowsLate) {
  auto all = RunHeadless({"--scene", "1", "--frames", "100"}, "0.5 back\n1.0 tap " + kContinue + "\n");
  auto late = RunHeadless({"--scene", "1", "--frames", "100", "--trace-from", "0.9"},
                          "0.5 back\n1.0 tap " + kContinue + "\n");
  ASSERT_FALSE(late.rows.empty());
  EXPECT_GE(late.rows.front()["real"].get<double>(), 0.9 - 1e-6);
  // From there on the rows are the whole run's, and the earlier events are left out.
  std::vector<nlohmann::json> tail(all.rows.end() - static_cast<long>(late.rows.size()), all.rows.end());
  EXPECT_EQ(late.rows, tail);
  EXPECT_EQ(late.rows.back()["frame"], 100);
  EXPECT_EQ(RunHeadless({"--frames", "3", "--trace-from", "-1"}).exitCode, 2);
}

TEST(Runner, BadCommandLinesExitWithTwo) {
  EXPECT_EQ(RunHeadless({"--bogus"}).exitCode, 2);
  EXPECT_EQ(RunHeadless({"--fixed-dt", "0.5"}).exitCode, 2);
  EXPECT_EQ(RunHeadless({"--size", "720by1280"}).exitCode, 2);
  EXPECT_EQ(RunHeadless({"--frames", "3"}, "0.1 wiggle 1 2\n").exitCode, 2);
  EXPECT_EQ(RunHeadless({"--frames", "3"}, "0.1 tap 1\n").exitCode, 2);
  EXPECT_EQ(RunHeadless({"--frames", "3", "--script", "/nonexistent/script"}).exitCode, 2);
}

TEST(Runner, TapObjTapsTheNamedObjectOrWarns) {
  auto run = RunHeadless({"--scene", "1", "--seconds", "2"}, "0.2 tapobj continueBt\n0.5 back\n1.0 tapobj continueBt\n");
  // The first finds nothing active by that name and is skipped with a warning.
  bool warned = false;
  for (auto& [f, e] : EventsOf(run.rows, "log")) warned |= e["text"].get<std::string>().find("continueBt") != std::string::npos;
  EXPECT_TRUE(warned);
  EXPECT_EQ(Clicks(run), (std::vector<std::string>{"OnBackClick", "OnContinueClick"}));
}

// ---------------------------------------------------------------------------------------------
// Layout, measured on the drawn scene: the race scene is built in this process and drawn in
// software, so a test can set the controller's state and measure what each picture and label
// covers in world units.

using engine::GameObject;

using testing_support::Box;
using testing_support::Drawn;

class RaceLayout : public testing_support::OffscreenRace {
 public:
  RaceLayout(int w, int h) : OffscreenRace(w, h, "layout", true) {
    eng_->onDraw = [this] { engine::Renderer::DrawScene(eng_->objects()); };
    Step();
  }
  void Step() { eng_->Step(1.0 / 60, true); }
  GameController& gc() { return *eng_->Find("gameController")->GetComponent<GameController>(); }
  GameObject* Find(const std::string& name) { return eng_->Find(name); }
  // A font is found at run time; without one no label is drawn and nothing can be measured.
  bool HasFont() { return !engine::Assets::FontFile(0).empty(); }
};


// Where a one-line label's ink runs across: its box less the blank its first and last glyphs
// keep at their sides (their side bearings), which no one sees. Any other label keeps its box.
Box Ink(const GameObject* o, const Box& box) {
  auto* tl = o->GetComponent<engine::TextLabel>();
  if (!tl || tl->wrap || tl->outline.a > 0 || tl->text().empty()) return box;
  const std::string& text = tl->text();
  auto ascii = [](char c) { return static_cast<unsigned char>(c) < 0x80; };
  if (!ascii(text.front()) || !ascii(text.back()) || text.find('\n') != std::string::npos) return box;
  // The size the renderer picks for the label.
  const float ppu = engine::Camera::PixelsPerUnit();
  const int px = std::max(4, static_cast<int>(std::lround(tl->fontSize * ppu * std::fabs(o->lossyScale().y) * 1.35f)));
  const std::string file = engine::Assets::FontFile(static_cast<int>(tl->style));
  if (file.empty() || TTF_Init() != 0) return box;
  Box ink = box;
  if (TTF_Font* font = TTF_OpenFont(file.c_str(), px)) {
    int w = 0, h = 0, minx = 0, maxx = 0, miny = 0, maxy = 0, advance = 0;
    // Drawn smaller to fit: not the size measured here.
    if (TTF_SizeUTF8(font, text.c_str(), &w, &h) == 0 && w == std::lround(tl->drawnSize().x * ppu)) {
      if (TTF_GlyphMetrics32(font, static_cast<Uint32>(text.front()), &minx, &maxx, &miny, &maxy, &advance) == 0)
        ink.l += static_cast<float>(std::max(0, minx)) / ppu;
      if (TTF_GlyphMetrics32(font, static_cast<Uint32>(text.back()), &minx, &maxx, &miny, &maxy, &advance) == 0)
        ink.r -= static_cast<float>(std::max(0, advance - maxx)) / ppu;
    }
    TTF_CloseFont(font);
  }
  TTF_Quit();
  return ink;
}

void Collect(const GameObject* o, std::vector<std::pair<const GameObject*, Box>>& out) {
  if (!o->activeInHierarchy()) return;
  if (auto b = Drawn(o)) out.emplace_back(o, *b);
  for (const GameObject* c : o->children()) Collect(c, out);
}

// Every picture and label on a layer sits inside its panel, and any two of them either lie
// apart or one inside the other: a caption inside its button, a text inside its frame, never
// a text running over the edge of its button, its frame or its neighbour, or touching it. A
// text's box may reach over its neighbour by its glyphs' side bearings: that blank shows nothing.
void ExpectTidy(const GameObject* layer, const GameObject* panel, const std::string& what) {
  constexpr float kMargin = 0.05f;
  const float eps = 1.5f / engine::Camera::PixelsPerUnit();
  std::vector<std::pair<const GameObject*, Box>> items;
  for (const GameObject* c : layer->children())
    if (c->name != "dim") Collect(c, items);
  std::optional<Box> frame = Drawn(panel);
  ASSERT_TRUE(frame) << what;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& [a, ba] = items[i];
    if (a == panel) continue;
    EXPECT_TRUE(ba.Inside(*frame, eps)) << what << ": " << a->name << " " << ba << " leaves " << panel->name << " "
                                        << *frame;
    for (size_t j = i + 1; j < items.size(); ++j) {
      const auto& [o, bo] = items[j];
      if (o == panel) continue;
      EXPECT_TRUE(Ink(a, ba).Apart(Ink(o, bo), eps) || ba.Inside(bo, eps) || bo.Inside(ba, eps))
          << what << ": " << a->name << " " << ba << " runs into " << o->name << " " << bo;
      // A text on a picture keeps clear of its edges, so it never looks cramped.
      auto spaced = [&](const GameObject* text, const Box& bt, const GameObject* pic, const Box& bp) {
        if (!text->GetComponent<engine::TextLabel>() || !bt.Inside(bp, eps)) return;
        EXPECT_TRUE(bt.Inside(bp.Shrunk(kMargin), 0))
            << what << ": " << text->name << " " << bt << " is cramped in " << pic->name << " " << bp;
      };
      spaced(a, ba, o, bo);
      spaced(o, bo, a, ba);
    }
  }
}

const char* kScreens[] = {"720x1280", "1080x1920", "1080x2400"};
std::pair<int, int> SizeOf(const std::string& s) {
  auto x = s.find('x');
  return {std::stoi(s.substr(0, x)), std::stoi(s.substr(x + 1))};
}

// Every message the race shows in a notice, and an error text of any length.
const char* kNotices[] = {
    "Not enough coins! Please \"Add coin\"",
    "Video completed. 5 coins added!",
    "Video was skipped.",
    // One long text in two pieces; the parentheses tell clang the joining is meant.
    ("Error: the rewarded video could not be shown because the ad network did not answer in time; "
     "please check the connection and try again later"),
};

TEST(RaceLayout, EveryNoticeFitsInsideItsFrame) {
  for (const char* screen : kScreens) {
    auto [w, h] = SizeOf(screen);
    RaceLayout race(w, h);
    if (!race.HasFont()) GTEST_SKIP() << "no font installed";
    GameController& gc = race.gc();
    gc.ShowPauseLayer(false, false);
    gc.rewardLayer->SetActive(true);
    for (const char* text : kNotices) {
      SCOPED_TRACE(std::string(screen) + ": " + text);
      gc.ToastFailed(text);
      race.Step();
      ExpectTidy(race.Find("pauseLayer"), race.Find("pauseBg"), "game over");
      // Inside the frame's 3 px border.
      const float border = 3.0f / 128;
      auto frame = Drawn(race.Find("noticeBorder"));
      auto drawn = Drawn(race.Find("noticeText"));
      ASSERT_TRUE(frame && drawn);
      EXPECT_TRUE(drawn->Inside(frame->Shrunk(border), 0)) << *drawn << " in " << *frame;
      gc.ToastSuccessReward(text);
      race.Step();
      frame = Drawn(race.Find("rewardNoticeBorder"));
      drawn = Drawn(race.Find("rewardNoticeText"));
      ASSERT_TRUE(frame && drawn);
      EXPECT_TRUE(drawn->Inside(frame->Shrunk(border), 0)) << *drawn << " in " << *frame;
    }
  }
}

// The coin row (a video ready) and the waiting text (none) never show together: each is measured
// as the game shows it, with the rewarded ad really loaded or really absent.
TEST(RaceLayout, RewardLayerIsTidyOnEveryScreen) {
  for (const char* screen : kScreens) {
    for (bool loaded : {false, true}) {
      SCOPED_TRACE(std::string(screen) + (loaded ? ", a video ready" : ", no video"));
      auto [w, h] = SizeOf(screen);
      RaceLayout race(w, h);
      if (!race.HasFont()) GTEST_SKIP() << "no font installed";
      ads::Sdk::Reset();
      AdmobUtils::Reset();
      if (loaded) {
        ads::Settings quick;
        quick.latency = 0;
        ads::Sdk::Configure(quick);
        AdmobUtils::loadRewardedVideo();
        for (int i = 0; i < 10 && !AdmobUtils::isRewardedLoaded(); ++i) {
          race.Step();
          ads::Sdk::Tick();
        }
        ASSERT_TRUE(AdmobUtils::isRewardedLoaded());
      }
      GameController& gc = race.gc();
      gc.ShowPauseLayer(true, false);
      gc.ShowRewardLayer(true);
      race.Step();
      race.Step();
      EXPECT_EQ(gc.rewardCoinLayer->activeSelf(), loaded);
      EXPECT_EQ(gc.rewardWaitingText->activeSelf(), !loaded);
      ExpectTidy(race.Find("rewardLayer"), race.Find("rewardPanel"), screen);
      ads::Sdk::Reset();
      AdmobUtils::Reset();
    }
  }
}

TEST(RaceLayout, SaveMePriceAndCoinBalanceFitEveryAmount) {
  RaceLayout race(720, 1280);
  if (!race.HasFont()) GTEST_SKIP() << "no font installed";
  GameController& gc = race.gc();
  constexpr int kTop = std::numeric_limits<int>::max();
  // Prices 5, 10, 20, ... up to the largest int, where they stay; then a balance as large.
  struct Case {
    int count, coin;
  };
  std::vector<Case> cases;
  for (int count = 0; count <= 30; ++count) cases.push_back({count, 0});
  for (int coin : {99, 1000, 123456, kTop}) cases.push_back({0, coin});
  for (const Case& c : cases) {
    gc.saveMeCount = c.count;
    GameParams::coin = c.coin;
    gc.ShowPauseLayer(false, false);
    race.Step();
    ExpectTidy(race.Find("pauseLayer"), race.Find("pauseBg"),
               "price " + gc.saveMeCoinText->text() + ", balance " + gc.totalCoinText->text());
    if (HasFailure()) break;
  }
  gc.saveMeCount = 31;
  gc.ShowPauseLayer(false, false);
  EXPECT_EQ(gc.saveMeCoinText->text(), std::to_string(kTop));
}

TEST(RaceLayout, TheReadingsStayOnTheirBandRightOfTheLabelAndInsideTheView) {
  for (const char* screen : kScreens) {
    SCOPED_TRACE(screen);
    auto [w, h] = SizeOf(screen);
    RaceLayout race(w, h);
    if (!race.HasFont()) GTEST_SKIP() << "no font to measure text with";
    race.gc().player->GetComponent<PlayerController>()->AddScore(999999);
    race.Step();
    const float half = engine::Camera::orthographicSize * w / h;
    auto label = Drawn(race.Find("promotionAdsLabel"));
    auto band = Drawn(race.Find("hudBand"));
    ASSERT_TRUE(label && band);
    EXPECT_NEAR(band->b, 4.4f, 1e-3);
    EXPECT_NEAR(band->t, 5.0f, 1e-3);
    const Box room{label->r, band->b, half, band->t};
    for (const char* name : {"speedIcon", "speedText", "fuelIcon", "timeText", "scoreIcon", "scoreText"}) {
      auto b = Drawn(race.Find(name));
      ASSERT_TRUE(b) << name;
      EXPECT_TRUE(b->Inside(room, 1e-3f)) << name << " " << *b << " leaves " << room;
    }
  }
}

TEST(RaceLayout, PanelStaysClearOfTheHudBandInBothStates) {
  for (const char* screen : kScreens) {
    auto [w, h] = SizeOf(screen);
    RaceLayout race(w, h);
    GameController& gc = race.gc();
    for (bool isPause : {true, false}) {
      SCOPED_TRACE(std::string(screen) + (isPause ? " paused" : " game over"));
      gc.ShowPauseLayer(isPause, false);
      race.Step();
      auto panel = Drawn(race.Find("pauseBg"));
      ASSERT_TRUE(panel);
      EXPECT_LT(panel->t, 4.4f);  // the HUD band's lower edge
      EXPECT_GE(panel->b, -5.0f);
      // Inside the view across as well, on a screen narrower than 9:16 too.
      const float halfWidth = 5.0f * w / h;
      EXPECT_GE(panel->l, -halfWidth);
      EXPECT_LE(panel->r, halfWidth);
      if (race.HasFont()) ExpectTidy(race.Find("pauseLayer"), race.Find("pauseBg"), screen);
    }
  }
}

// Mean brightness (0..1) of the opaque pixels of an art file's rows [from, to) in 0..1 of its
// height, over the middle of its width, rasterised at 128 px per unit.
double RowBrightness(const std::string& art, float w, float h, float from, float to) {
  std::string path = engine::Assets::Art(art).string();
  SDL_RWops* rw = SDL_RWFromFile(path.c_str(), "rb");
  if (!rw) return -1;
  SDL_Surface* loaded = IMG_LoadSizedSVG_RW(rw, static_cast<int>(w * 128), static_cast<int>(h * 128));
  SDL_RWclose(rw);
  if (!loaded) return -1;
  SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(loaded);
  double sum = 0;
  int n = 0;
  int y0 = static_cast<int>(from * s->h), y1 = std::max(y0 + 1, static_cast<int>(to * s->h));
  for (int y = y0; y < y1 && y < s->h; ++y)
    for (int x = s->w / 5; x < s->w * 3 / 5; ++x) {
      const Uint8* px = static_cast<const Uint8*>(s->pixels) + y * s->pitch + x * 4;
      if (px[3] < 128) continue;
      sum += (0.2126 * px[0] + 0.7152 * px[1] + 0.0722 * px[2]) / 255.0;
      ++n;
    }
  SDL_FreeSurface(s);
  return n ? sum / n : -1;
}

// Buttons read as pressable by a darker edge along their bottom; the promotion label is no
// button, so it has none. The buttons show that the measure sees such an edge.
TEST(RaceLook, ThePromotionLabelHasNoPressableEdge) {
  engine::Assets::SetRoot(LB_ASSETS_DIR);
  struct Case {
    const char* art;
    float w, h;
    bool pressable;
  } cases[] = {{"promo_label", 1.3f, 0.5f, false}, {"btn_primary", 2.4f, 0.8f, true}, {"btn_secondary", 2.4f, 0.8f, true}};
  for (const Case& c : cases) {
    double body = RowBrightness(c.art, c.w, c.h, 0.4f, 0.6f);
    double edge = RowBrightness(c.art, c.w, c.h, 1 - 4.0f / (c.h * 128), 1);
    ASSERT_GE(body, 0) << c.art;
    ASSERT_GE(edge, 0) << c.art;
    EXPECT_EQ(edge < body * 0.9, c.pressable) << c.art << ": bottom edge " << edge << ", body " << body;
  }
}

// Every picture the race scene names, shown or not yet, is art that loads and draws.
TEST(RaceLook, EveryPictureOfTheRaceLoads) {
  RaceLayout race(720, 1280);
  int pictures = 0;
  for (GameObject* o : engine::Engine::Get().objects())
    for (engine::SpriteRenderer* sr : o->spriteRenderers()) {
      if (!sr->sprite) continue;
      ++pictures;
      EXPECT_NE(sr->sprite->texture(), nullptr) << o->name << ": " << sr->sprite->name();
    }
  EXPECT_GT(pictures, 0);
}

}  // namespace
