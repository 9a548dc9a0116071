// Whole races, headless: steering, the end of a run and what follows it, the rating dialog,
// the background pause, the low-petrol warning, the round bonus and a full lap of rounds.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <limits>
#include <set>
#include <sstream>

#include "Headless.h"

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

// Three stars bring up the first text and five the second. The line breaks are part of what is
// compared.
const char* kThanksLow = "Thank you for your rating! We\nwill try to improve the game\nbetter.";
const char* kThanksHigh = "Thank you for your rating!\nRedirecting to Google Play...";

// Holding right from the start drives into the wall again and again; the counter runs out at
// about 53 s, and the finger is lifted once the game-over layer is up.
const std::string kCrashUntilEmpty = "0 press 700 640\n54 release 700 640\n";
// Tests that use the script above require game over by this second, the moment the finger is
// lifted. Their later taps start at 55 s and count on it.
constexpr double kCrashGameOverBy = 54;

// An empty road: the flows below are about the car, the counter and the layers.
std::vector<std::string> RaceArgs(int seconds, int every) {
  // Rows are counted in frames, at 60 a second: 30 gives a row every half second, 15 every quarter
  // and 10 every sixth. The times a test reads should fall on such rows.
  return {"--scene", "1", "--no-traffic", "--seconds", std::to_string(seconds), "--trace-every", std::to_string(every)};
}

double X(const json& row, const std::string& name) { return Obj(row, name).at("x").get<double>(); }

// The result points into the run's rows and is valid as long as the run is. It is null when no row
// matches. The small tolerance keeps a row that lies exactly at the start time from being lost to
// rounding.
const json* FirstRowFrom(const Run& run, double from, const std::function<bool(const json&)>& pred) {
  for (auto& r : run.rows)
    if (r["real"].get<double>() >= from - 1e-6 && pred(r)) return &r;
  return nullptr;
}

bool GameIsOver(const json& row) { return row["game"]["isGameOver"].get<bool>(); }

// A comparison adds 0 or 1, and a value that is not a string counts as unequal.
int Count(const std::vector<json>& values, const std::string& name) {
  int n = 0;
  for (auto& v : values) n += v == name;
  return n;
}

// The raw text lets a test show that the file was not changed at all, not merely that it still
// holds the same values. A file that cannot be opened reads as empty.
std::string FileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// What leaving or restarting puts back, seen in the first frames of the next scene.
void ExpectFreshRun(const json& row) {
  EXPECT_EQ(row["timeScale"], 1);
  EXPECT_EQ(row["game"]["seconds"], 100);
  EXPECT_EQ(row["game"]["score"], 0);
  EXPECT_EQ(row["game"]["S"], 0);
  EXPECT_FALSE(row["game"]["isGameOver"].get<bool>());
  EXPECT_FALSE(row["game"]["finishStartSound"].get<bool>());
  EXPECT_FALSE(row["game"]["supermanHasFly"].get<bool>());
  EXPECT_FALSE(row["game"]["playerHasCrash"].get<bool>());
  // The top speed rises to 19 once four rounds are passed, so it belongs to the run and has to go
  // back too.
  EXPECT_EQ(row["car"]["MAX_SPEED"], 18);
}

// Steering in phases of one run each, with sound off: the car stands until 5 s and is at full
// speed from 10 s. Each phase ends at a trace row, with the car's x expected there.
struct SteerPhase {
  // The script may be empty, which makes the phase a check of the position alone.
  std::string script;
  // The x is a position on the road and not a distance moved, so it builds on where the phase
  // before left the car.
  double rowAt, x;
};

// The scripts are joined into one run, so their times must rise from phase to phase and each
// movement must be over by its row. The last two checks confirm that the car really stood still at
// 3.5 s and was at full speed by 10.3 s, on which the expected positions rest.
void ExpectSteering(const json& settings, const std::vector<SteerPhase>& phases) {
  std::string script;
  for (const auto& p : phases) script += p.script;
  auto run = RunHeadless(RaceArgs(12, 10), script, DataDirWith(settings));
  for (const auto& p : phases) {
    const json& row = RowAtReal(run, p.rowAt);
    EXPECT_NEAR(X(row, "player"), p.x, 1e-4) << p.script << "at " << row["real"];
  }
  EXPECT_EQ(RowAtReal(run, 3.5)["car"]["speed"], 0);
  EXPECT_EQ(RowAtReal(run, 10.3)["car"]["speed"], 18);
}

// The two touches are one pixel apart at the middle of a 720 pixel screen: 360 steers right and
// 359 left. The second lasts as long as the first and brings the car from 0.7 back to 0.
TEST(RaceFlowSteering, TouchSteersByTheScreensHalfAndOnlyWhileMoving) {
  // 15 frames of touch at full speed move the car 15 x 0.02 x 140 / 60 = 0.7.
  ExpectSteering({{kSound, 0}}, {
                                    {"1 hold 360 640 3\n", 3.5, 0},  // standing: no steering
                                    {"", 10.3, 0},
                                    {"10.5 hold 360 640 0.25\n", 10.83, 0.7},
                                    {"10.85 hold 359 640 0.25\n", 11.16, 0},
                                });
}

// At full speed a tilt of 1 held for two frames moves the car 1 x 2 x 30 / 60 = 1. A reading of 20
// has the square 400, above 120, and so moves it 1 and not 20. The next phases take it back to 0,
// on to -1, and with a tilt of 0.5 to -0.5.
TEST(RaceFlowSteering, TiltBeyondTheLimitCountsAsOneG) {
  // Two frames of tilt at full speed move the car ax x 2 x 30 / 60; a reading with ax^2 > 120
  // counts as its sign.
  ExpectSteering({{kSound, 0}, {kControl, 1}}, {
                                                   {"1 tilt 1\n4 tilt 0\n", 3.5, 0},  // standing
                                                   {"", 10.3, 0},
                                                   {"10.5 tilt 20\n10.52 tilt 0\n", 10.66, 1.0},
                                                   {"10.7 tilt -20\n10.72 tilt 0\n", 10.83, 0},
                                                   {"10.9 tilt -1\n10.92 tilt 0\n", 11.0, -1.0},
                                                   {"11.1 tilt 0.5\n11.12 tilt 0\n", 11.16, -0.5},
                                               });
}

TEST(RaceFlowGameOver, EmptyCounterEndsTheRunAndStoresOnlyABetterScore) {
  // No crash until the round bonus (1000 points at about 69 s), then into the wall until the
  // counter runs out at about 81 s; then leave by the exit button or the back key.
  struct Case {
    // Both cases finish with 1000 points. A stored best of 1000 is equalled and stays untouched,
    // while 999 is beaten by one, which fixes the comparison as strictly greater.
    int best;
    const char* leave;
    bool stored;
    // At game over the back key leaves through the exit button's handler, so both names are
    // reported.
    std::vector<std::string> clicks;
  } cases[] = {
      {1000, "tapobj exitBt", false, {"OnExitClick"}},
      {999, "back", true, {"OnBackClick", "OnExitClick"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.leave);
    const std::string data = DataDirWith({{kBest, c.best}});
    const std::string seeded = FileText(data + "/settings.json");
    // The wall is left until 70 s because a crash earlier in the round would cost the bonus, and
    // with it the known score of 1000.
    auto run = RunHeadless(RaceArgs(84, 30), "70 press 700 640\n82 release 700 640\n83 " + std::string(c.leave) + "\n",
                           data);
    const json* over = FirstRowFrom(run, 0, GameIsOver);
    ASSERT_NE(over, nullptr);
    // The run must end while the finger is still down. The tap or key at 83 s would otherwise meet
    // a race that is still going.
    ASSERT_LT((*over)["real"].get<double>(), 82);
    EXPECT_EQ((*over)["timeScale"], 0);
    EXPECT_EQ((*over)["game"]["seconds"], 0);
    EXPECT_EQ((*over)["game"]["score"], 1000);
    EXPECT_EQ(Count(EventsIn(run, "sound", 0, (*over)["real"].get<double>()), "gameoverSound"), 1);
    for (const char* n : {"pauseLayer", "againBt", "saveMeBt", "gameoverText", "scoreObj", "exitBt", "addCoinBt"})
      EXPECT_TRUE(IsActive(*over, n)) << n;
    for (const char* n : {"continueBt", "pauseText"}) EXPECT_FALSE(IsActive(*over, n)) << n;
    // At game over the layer's background has this height. The background test below looks for the
    // same value to see that the layer was not laid out anew.
    EXPECT_FLOAT_EQ(Obj(*over, "pauseBg").at("scale")[1].get<float>(), 11.5f);
    EXPECT_NEAR(Obj(*over, "exitBt").at("y").get<double>(), -1.5, 1e-5);
    EXPECT_NEAR(Obj(*over, "addCoinBt").at("y").get<double>(), -1.5, 1e-5);
    // Scores are shown with six digits, filled up with zeros on the left.
    EXPECT_EQ(Obj(*over, "pauseScoreText").at("text"), "001000");
    EXPECT_EQ(Obj(*over, "bestText").at("text"), "001000");
    EXPECT_EQ((*over)["game"]["bestScore"], 1000);
    if (c.stored) {
      EXPECT_EQ(SavedSettings(data)[kBest], 1000);
    } else {
      // Comparing the whole text shows that an equal score, and the way out of the race, write
      // nothing to the settings.
      EXPECT_EQ(FileText(data + "/settings.json"), seeded);
    }

    EXPECT_EQ(Names(EventsIn(run, "click", 82.5)), c.clicks);
    // The list covers the whole run, so this also says that the scene changed just once, to the
    // home scene.
    EXPECT_EQ(EventsIn(run, "scene"), std::vector<json>{0});
    EXPECT_EQ(run.rows.back()["scene"], 0);
    ExpectFreshRun(run.rows.back());
  }
}

TEST(RaceFlowGameOver, SaveMeCostsFiveThenTenAndNeedsTheCoins) {
  // The game is marked as rated because in an unrated one the first tap on this button opens the
  // rating dialog and does not act. Five coins pay for exactly the first use.
  const std::string data = DataDirWith({{kCoin, 5}, {kRated, 1}});
  auto run = RunHeadless(RaceArgs(83, 30),
                         kCrashUntilEmpty +
                             "55 tapobj saveMeBt\n"
                             "56 press 700 640\n"  // 35 units, lost to the wall again by about 72 s
                             "80 release 700 640\n"
                             "82 tapobj saveMeBt\n",
                         data);
  const json* first = FirstRowFrom(run, 0, GameIsOver);
  ASSERT_NE(first, nullptr);
  ASSERT_LT((*first)["real"].get<double>(), kCrashGameOverBy);
  EXPECT_EQ(Obj(*first, "saveMeCoinText").at("text"), "5");
  EXPECT_EQ(Obj(*first, "totalCoinText").at("text"), "5");

  EXPECT_EQ(Names(EventsIn(run, "click", 54.9, 55.5)), std::vector<std::string>{"OnSaveMeClick"});
  const json& paid = RowAtReal(run, 55.5);
  EXPECT_EQ(paid["game"]["coin"], 0);
  // The tap was half a second earlier, so the counter still shows the full 35 units it was given.
  EXPECT_EQ(paid["game"]["seconds"], 35);
  EXPECT_FALSE(paid["game"]["isGameOver"].get<bool>());
  EXPECT_EQ(paid["timeScale"], 1);
  EXPECT_FALSE(IsActive(paid, "pauseLayer"));
  // The timeScale alone would not prove that the race goes on, so the game's clock is compared
  // over 2.5 s as well.
  EXPECT_GT(RowAtReal(run, 58)["time"].get<double>(), paid["time"].get<double>());

  const json* second = FirstRowFrom(run, 56, GameIsOver);
  ASSERT_NE(second, nullptr);
  ASSERT_LT((*second)["real"].get<double>(), 80);
  EXPECT_EQ(Obj(*second, "saveMeCoinText").at("text"), "10");
  EXPECT_EQ(Obj(*second, "totalCoinText").at("text"), "0");
  // The notice belongs to a refused tap and must not be up just because the coins are too few.
  EXPECT_FALSE(IsActive(*second, "noticeObj"));

  // A refusal leaves the run as it was: still over, time stopped, the button there for another try
  // and no coins taken.
  const json& refused = RowAtReal(run, 82.5);
  EXPECT_EQ(Names(EventsIn(run, "click", 81.9, 82.5)), std::vector<std::string>{"OnSaveMeClick"});
  ASSERT_TRUE(IsActive(refused, "noticeObj"));
  EXPECT_EQ(Obj(refused, "noticeText").at("text"), "Not enough coins! Please \"Add coin\"");
  EXPECT_TRUE(IsActive(refused, "pauseLayer"));
  EXPECT_TRUE(IsActive(refused, "saveMeBt"));
  EXPECT_TRUE(refused["game"]["isGameOver"].get<bool>());
  EXPECT_EQ(refused["timeScale"], 0);
  EXPECT_EQ(refused["game"]["coin"], 0);
  EXPECT_EQ(SavedSettings(data)[kCoin], 0);
}

// Two taps on the same button are compared. The first is spent on the dialog, which is then closed
// without a star, and the second does what the button is for. The two cases also close the dialog
// in different ways, by its own button and by the back key.
TEST(RaceFlowRating, FirstAgainOrSaveMeOfAnUnratedGameOpensTheDialogInstead) {
  struct Case {
    const char* button;
    const char* handler;
    const char* close;
    std::vector<std::string> closeClicks;
  } cases[] = {
      {"againBt", "OnAgainClick", "tapobj ratingCloseBt", {"OnRatingCloseBtClick"}},
      {"saveMeBt", "OnSaveMeClick", "back", {"OnBackClick", "OnRatingCloseBtClick"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    const std::string button = c.button;
    auto run = RunHeadless(RaceArgs(59, 30), kCrashUntilEmpty + "55 tapobj " + button + "\n56 " + c.close +
                                                 "\n57 tapobj " + button + "\n");
    ASSERT_TRUE(GameIsOver(RowAtReal(run, kCrashGameOverBy)));

    // The first tap only opens the dialog.
    const json& asked = RowAtReal(run, 55.5);
    EXPECT_EQ(Names(EventsIn(run, "click", 54.9, 55.5)), std::vector<std::string>{c.handler});
    EXPECT_TRUE(IsActive(asked, "rateUsDialog"));
    EXPECT_TRUE(asked["game"]["rateShown"].get<bool>());
    EXPECT_TRUE(IsActive(asked, "pauseLayer"));
    EXPECT_TRUE(GameIsOver(asked));
    EXPECT_EQ(asked["timeScale"], 0);
    // The run starts with five coins, the price of the first rescue, so an unchanged 5 shows that
    // the tap was not charged.
    EXPECT_EQ(asked["game"]["coin"], 5);
    // The close button reads LATER until a star is chosen and DONE after that, as the next test
    // shows.
    EXPECT_EQ(Obj(asked, "ratingCloseBtText").at("sprite"), "LATER");

    const json& closed = RowAtReal(run, 56.5);
    EXPECT_EQ(Names(EventsIn(run, "click", 55.9, 56.5)), c.closeClicks);
    EXPECT_FALSE(IsActive(closed, "rateUsDialog"));
    EXPECT_TRUE(IsActive(closed, "pauseLayer"));  // the back key closed the dialog, it did not leave
    EXPECT_TRUE(GameIsOver(closed));
    // Without this, a restart that happened behind the dialog would look like a slow reaction to
    // the second tap.
    EXPECT_TRUE(EventsIn(run, "scene", 0, 56.5).empty());

    // The next tap acts.
    EXPECT_EQ(Names(EventsIn(run, "click", 56.9, 57.5)), std::vector<std::string>{c.handler});
    const json& last = run.rows.back();
    EXPECT_FALSE(IsActive(last, "rateUsDialog"));
    EXPECT_FALSE(IsActive(last, "pauseLayer"));
    EXPECT_EQ(last["timeScale"], 1);
    // Starting again loads the race scene anew and resets the run, but the mark that the dialog
    // was shown must survive, or it would come up again at the next game over. The rescue
    // continues the same run and takes its five coins.
    if (button == "againBt") {
      EXPECT_EQ(EventsIn(run, "scene"), std::vector<json>{1});
      EXPECT_EQ(last["scene"], 1);
      ExpectFreshRun(RowAtReal(run, 57.5));
      EXPECT_TRUE(last["game"]["rateShown"].get<bool>());
      // A fresh start sequence: the jingle a second after the reload.
      EXPECT_EQ(Count(EventsIn(run, "sound", 57.5), "startSound"), 1);
    } else {
      EXPECT_EQ(last["game"]["coin"], 0);
      EXPECT_FALSE(GameIsOver(last));
      // The rescue gave 35 units at 57 s and the run ends at 59 s, so more than 30 must be left.
      EXPECT_GT(last["game"]["seconds"].get<int>(), 30);
    }
    // Closing without a star leaves the game unrated.
    EXPECT_FALSE(last["game"]["doRated"].get<bool>());
    // Nothing may have been saved in this run, in which case the settings read as null, so both a
    // missing file and a missing key are accepted.
    json saved = SavedSettings(run.dataDir);
    EXPECT_TRUE(saved.is_null() || !saved.contains(kRated)) << saved;
  }
}

// Game over holds the game's clock at 0, so a delay counted in game time would not end. The store
// must still open one second after the high rating, which shows that the wait runs on real time.
TEST(RaceFlowRating, StarsLightUpAndAHighRatingOpensTheStoreInRealTime) {
  auto run = RunHeadless(RaceArgs(59, 30), kCrashUntilEmpty +
                                               "55 tapobj againBt\n"
                                               "56 tapobj star3\n"
                                               "57 tapobj star5\n");
  ASSERT_TRUE(IsActive(RowAtReal(run, 55.5), "rateUsDialog"));
  auto stars = [](const json& row) {
    std::vector<std::string> out;
    for (int i = 1; i <= 5; ++i) out.push_back(Obj(row, "star" + std::to_string(i)).at("sprite"));
    return out;
  };
  const json& three = RowAtReal(run, 56.5);
  EXPECT_EQ(stars(three), (std::vector<std::string>{"star_on", "star_on", "star_on", "star_off", "star_off"}));
  ASSERT_TRUE(IsActive(three, "ratingThanksText"));
  EXPECT_EQ(Obj(three, "ratingThanksText").at("text"), kThanksLow);
  EXPECT_EQ(Obj(three, "ratingCloseBtText").at("sprite"), "DONE");
  // A low rating counts as rated as well. It differs in the text and in not opening the store.
  EXPECT_TRUE(three["game"]["doRated"].get<bool>());
  EXPECT_TRUE(EventsIn(run, "url", 0, 57.0).empty());

  const json& five = RowAtReal(run, 57.5);
  EXPECT_EQ(stars(five), std::vector<std::string>(5, "star_on"));
  EXPECT_EQ(Obj(five, "ratingThanksText").at("text"), kThanksHigh);
  // The race stands still the whole time, yet a second of real time later the store opens.
  EXPECT_EQ(five["timeScale"], 0);
  // At 58.0 s the second after the tap on the fifth star is just ending: the dialog is still up
  // and no link has been opened. Both have changed by the row at 58.5 s.
  EXPECT_TRUE(IsActive(RowAtReal(run, 58.0), "rateUsDialog"));
  EXPECT_TRUE(EventsIn(run, "url", 0, 58.0).empty());
  const json& gone = RowAtReal(run, 58.5);
  EXPECT_FALSE(IsActive(gone, "rateUsDialog"));
  // The game's clock has not moved while the dialog waited, closed and opened the store.
  EXPECT_EQ(gone["time"], five["time"]);

  std::vector<json> opened;
  for (auto& r : run.rows)
    for (auto& e : r["events"])
      if (e.contains("url")) opened.push_back(e);
  // The market link is tried first and reported as failed, and the web page follows as the
  // fallback.
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0]["url"], "market://details?id=com.velmora.laneblaze");
  EXPECT_FALSE(opened[0]["ok"].get<bool>());
  const std::string web = opened[1]["url"];
  EXPECT_EQ(web.rfind("https://", 0), 0u) << web;
  const std::string tail = "/store/apps/details?id=com.velmora.laneblaze";
  // The length is checked first because the subtraction is unsigned and would wrap to a huge
  // position for an address shorter than the tail.
  EXPECT_TRUE(web.size() > tail.size() && web.compare(web.size() - tail.size(), tail.size(), tail) == 0) << web;
  EXPECT_TRUE(opened[1]["ok"].get<bool>());
  EXPECT_EQ(Count(EventsIn(run, "url", 58.0, 58.5), "market://details?id=com.velmora.laneblaze"), 1);
  EXPECT_EQ(SavedSettings(run.dataDir)[kRated], 1);
}

TEST(RaceFlowBackground, GoingToTheBackgroundPausesOnlyADrivingRace) {
  // The app goes to the background three times: while driving, when it must pause, while already
  // paused, and at game over, when in both cases nothing may change. A row every 15 frames puts
  // the quarter seconds used below on rows.
  auto run = RunHeadless(RaceArgs(61, 15),
                         "12 background\n12.5 foreground\n13 tapobj continueBt\n"
                         "14 back\n14.5 background\n15 foreground\n15.5 tapobj continueBt\n"
                         "16 press 700 640\n"  // into the wall until the counter runs out, at about 57 s
                         "59.5 release 700 640\n60 background\n60.5 foreground\n");
  const json& paused = RowAtReal(run, 12);
  EXPECT_EQ(paused["timeScale"], 0);
  EXPECT_TRUE(IsActive(paused, "pauseLayer"));
  EXPECT_TRUE(IsActive(paused, "continueBt"));
  EXPECT_FALSE(IsActive(paused, "againBt"));
  // The engine sound must be stopped once, in the frame that pauses.
  EXPECT_EQ(Count(EventsIn(run, "soundOff", 11.9, 12), "runSound"), 1);
  EXPECT_TRUE(EventsIn(run, "click", 0, 12.9).empty());  // paused without a back key
  EXPECT_TRUE(EventsIn(run, "ad", 11.9, 12.9).empty());  // no ad for a screen nobody sees
  const json& back = RowAtReal(run, 12.75);
  EXPECT_TRUE(IsActive(back, "pauseLayer"));
  // Coming back to the foreground at 12.5 s does not resume the race. It waits for the continue
  // button at 13 s.
  EXPECT_EQ(back["timeScale"], 0);
  EXPECT_EQ(back["time"], paused["time"]);
  EXPECT_EQ(Names(EventsIn(run, "click", 12.9, 13.25)), std::vector<std::string>{"OnContinueClick"});
  EXPECT_EQ(RowAtReal(run, 13.5)["timeScale"], 1);

  // Already paused by the back key: nothing happens at all until continue.
  ASSERT_TRUE(IsActive(RowAtReal(run, 14.25), "pauseLayer"));
  // A pause by the back key does show an ad, which sets it apart from the pause by going to the
  // background.
  EXPECT_EQ(Count(EventsIn(run, "ad", 13.5, 14.5), "showInterstitialByPlayCount"), 1);
  // The window takes in both the background at 14.5 s and the return at 15 s. It starts after the
  // back key at 14 s, whose own events are expected.
  for (const char* kind : {"ad", "sound", "soundOff", "click"})
    EXPECT_TRUE(EventsIn(run, kind, 14.25, 15.25).empty()) << kind;

  // At game over the layer keeps its game-over state.
  const json* over = FirstRowFrom(run, 16, GameIsOver);
  ASSERT_NE(over, nullptr);
  ASSERT_LT((*over)["real"].get<double>(), 59.5);
  for (const char* kind : {"ad", "sound", "soundOff", "click"})
    EXPECT_TRUE(EventsIn(run, kind, 59.75, 61).empty()) << kind;
  const json& last = run.rows.back();
  EXPECT_TRUE(GameIsOver(last));
  EXPECT_TRUE(IsActive(last, "againBt"));
  EXPECT_FALSE(IsActive(last, "continueBt"));
  EXPECT_FLOAT_EQ(Obj(last, "pauseBg").at("scale")[1].get<float>(), 11.5f);
}

TEST(RaceFlowLowPetrol, WarnsBelowTenAndARoundRefillClearsIt) {
  // A run with no input passes round 1 with a few units left on the counter.
  const double kAqua = 213 / 255.0;
  // The colour of the counter must warn with the sound on and off, while the warning sound belongs
  // to the first case alone.
  for (int sound : {1, 0}) {
    SCOPED_TRACE(sound);
    auto run = RunHeadless(RaceArgs(86, 30), "", DataDirWith({{kSound, sound}}));
    size_t refill = 0;
    // On a road without traffic there are no petrol cans, so the first rise of the counter is the
    // refill for the passed round. Zero stands for not found, which is why the search starts at
    // row 1.
    for (size_t i = 1; i < run.rows.size() && !refill; ++i)
      if (run.rows[i]["game"]["seconds"] > run.rows[i - 1]["game"]["seconds"]) refill = i;
    ASSERT_GT(refill, 0u);
    EXPECT_EQ(run.rows[refill]["game"]["seconds"], 100);

    const json& low = run.rows[refill - 1];
    // The run must come into the warning range without running dry, since at 0 the game would be
    // over. A change to the fuel use or the road that leaves 10 or more would make this test check
    // nothing, so it stops here.
    ASSERT_GE(low["game"]["seconds"].get<int>(), 1);
    ASSERT_LE(low["game"]["seconds"].get<int>(), 9);
    ExpectColor(Obj(low, "timeText"), {0, 1, kAqua, 1});
    for (size_t i = 0; i < refill; ++i)
      if (run.rows[i]["game"]["seconds"].get<int>() >= 10) ExpectColor(Obj(run.rows[i], "timeText"), {1, 1, 1, 1});
    // The refill at once takes the counter out of the warning range, and the white must last to
    // the end of the run.
    for (size_t i = refill; i < run.rows.size(); ++i) ExpectColor(Obj(run.rows[i], "timeText"), {1, 1, 1, 1});

    double warnFrom = 0;
    // The counter passed below ten somewhere between two rows, half a second apart. Taking the
    // time of the earlier row puts that moment inside the window in which the sound is expected.
    for (size_t i = 1; i < refill && !warnFrom; ++i)
      if (run.rows[i]["game"]["seconds"].get<int>() <= 9) warnFrom = run.rows[i - 1]["real"].get<double>();
    const double refillAt = run.rows[refill]["real"].get<double>();
    if (sound) {
      EXPECT_EQ(Count(EventsIn(run, "sound", 0, warnFrom), "petrolLowSound"), 0);
      EXPECT_GT(Count(EventsIn(run, "sound", warnFrom, refillAt), "petrolLowSound"), 0);
      // The refill happened between the row before and this one, so the sound must be stopped
      // within that half second, and once.
      EXPECT_EQ(Count(EventsIn(run, "soundOff", refillAt - 0.5, refillAt), "petrolLowSound"), 1);
      EXPECT_EQ(Count(EventsIn(run, "sound", refillAt), "petrolLowSound"), 0);
    } else {
      EXPECT_TRUE(EventsIn(run, "sound").empty());
    }
  }
}

// A passed round pays three coins. Starting one below the largest int, a plain addition would
// overflow, so the total has to stop at the limit, both in the game and in the saved settings.
TEST(RaceFlowRounds, APassedRoundNeverWrapsTheCoins) {
  const int top = std::numeric_limits<int>::max();
  const std::string data = DataDirWith({{kCoin, top - 1}});
  // No input for 86 s is the same drive as in the low-petrol test, long enough to pass the first
  // round.
  auto run = RunHeadless(RaceArgs(86, 30), "", data);
  EXPECT_EQ(run.rows.back()["game"]["coin"], top);
  EXPECT_EQ(SavedSettings(data)[kCoin], top);
}

TEST(RaceFlowRounds, NoBonusInARoundWithACrash) {
  // Into the wall at about 11.7 s; the road then passes 1040 units of the round at about 74 s.
  auto run = RunHeadless(RaceArgs(76, 30), "10 hold 700 640 2\n");
  const json& last = run.rows.back();
  // The bonus is due at 1040 units. Being past that mark shows that it was withheld because of the
  // crash and not because the drive was too short.
  ASSERT_GE(last["game"]["S"].get<double>(), 1045);
  EXPECT_TRUE(last["game"]["playerHasCrash"].get<bool>());
  EXPECT_FALSE(last["game"]["supermanHasFly"].get<bool>());
  EXPECT_EQ(last["game"]["score"], 0);
  EXPECT_EQ(Count(EventsIn(run, "sound"), "supermanSound"), 0);
  // The rows are looked at one by one because the fly-over and its text come and go within a few
  // seconds and would be gone from the last row.
  for (auto& r : run.rows) EXPECT_FALSE(IsActive(r, "superman") || IsActive(r, "supermanText")) << r["frame"];
}

TEST(RaceFlowRounds, FourRoundsMakeALapWithABonusEachAndRaiseTheTopSpeed) {
  // No input for about four and a half rounds.
  auto run = RunHeadless(RaceArgs(340, 60));
  const auto& rows = run.rows;
  // Each of the four road sections has two tiles, and four more join one section to the next, the
  // last of them leading from the fourth back to the first.
  const std::set<std::string> tiles = {"one1",   "one2",   "two1",    "two2",      "three1",     "three2",
                                       "four1",  "four2",  "one2two", "two2three", "three2four", "four2one"};
  std::vector<std::string> switchedOn;
  std::set<std::string> before;
  // Row indices are kept, not times, so that the row before a bonus can be compared with the row
  // after it.
  std::vector<size_t> bonusRows;
  int refills = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const json& r = rows[i];
    std::set<std::string> now;
    for (auto& o : r["objects"])
      if (tiles.count(o["name"])) now.insert(o["name"].get<std::string>());
    // Exactly two tiles are in place in each traced row: with one the road would have a gap, and a
    // third would mean that a passed tile was not switched off.
    EXPECT_EQ(now.size(), 2u) << "frame " << r["frame"];
    // The first row has nothing before it to compare with, so the pair the race starts on is not
    // counted as switched on.
    for (auto& n : now)
      if (i > 0 && !before.count(n)) switchedOn.push_back(n);
    before = now;
    // With no cans on the road, a rise of the counter marks a passed round.
    if (i > 0 && r["game"]["seconds"] > rows[i - 1]["game"]["seconds"]) ++refills;
    // The top speed goes up as the fourth round is passed, and only then.
    EXPECT_EQ(r["car"]["MAX_SPEED"], refills >= 4 ? 19 : 18) << "frame " << r["frame"];
    for (auto& e : r["events"])
      if (e.contains("sound") && e["sound"] == "supermanSound") bonusRows.push_back(i);
  }
  EXPECT_EQ(refills, 4);
  // A joining tile comes first and then the two tiles of the next section. The list ends with the
  // first section's own pair, so the lap has closed.
  EXPECT_EQ(switchedOn, (std::vector<std::string>{"one2two", "two1", "two2", "two2three", "three1", "three2",
                                                  "three2four", "four1", "four2", "four2one", "one1", "one2"}));

  // One bonus in each round, in the second the road passes 1040 units; the fly-over, then its text.
  std::vector<std::string> marks;
  // The other sounds are left out so that the order of these two can be compared: the bonus has to
  // come before the end of its round, four times over.
  for (auto& s : Names(EventsIn(run, "sound")))
    if (s == "supermanSound" || s == "passRoundSound") marks.push_back(s);
  EXPECT_EQ(marks, (std::vector<std::string>{"supermanSound", "passRoundSound", "supermanSound", "passRoundSound",
                                             "supermanSound", "passRoundSound", "supermanSound", "passRoundSound"}));
  for (size_t at : bonusRows) {
    SCOPED_TRACE(rows[at]["frame"]);
    // The lines below read the row before, which the first row does not have.
    ASSERT_GT(at, 0u);
    // Rows are a second apart, so the mark of 1040 units must lie between these two rows. The
    // distance starts again in each round, which is why the same mark serves all four.
    EXPECT_LT(rows[at - 1]["game"]["S"].get<double>(), 1040);
    EXPECT_GE(rows[at]["game"]["S"].get<double>(), 1040);
    EXPECT_EQ(rows[at]["game"]["score"].get<int>() - rows[at - 1]["game"]["score"].get<int>(), 1000);
    EXPECT_TRUE(IsActive(rows[at], "superman"));
    EXPECT_FALSE(IsActive(rows[at], "supermanText"));
    const double t = rows[at]["real"].get<double>();
    // Two seconds after the bonus row the fly-over has given way to its text, and after two more
    // the text is gone too.
    EXPECT_FALSE(IsActive(RowAtReal(run, t + 2), "superman"));
    EXPECT_TRUE(IsActive(RowAtReal(run, t + 2), "supermanText"));
    EXPECT_FALSE(IsActive(RowAtReal(run, t + 4), "supermanText"));
  }
  EXPECT_EQ(rows.back()["game"]["score"], 4000);
  // The coins are the five a new game starts with and three for each of the four passed rounds, 17
  // in all.
  EXPECT_EQ(rows.back()["game"]["coin"], 5 + 4 * 3);
}

}  // namespace
