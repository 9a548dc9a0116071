// Help on first play, headless: the steering hint of a data folder's first race and the
// "3", "2", "1", "GO" captions of every start sequence.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Headless.h"
#include "engine/Input.h"

namespace {

using nlohmann::json;
using testing_support::DataDirWith;
using testing_support::EventsOf;
using testing_support::FindObject;
using testing_support::IsActive;
using testing_support::Obj;
using testing_support::Run;
using testing_support::RunHeadless;
using testing_support::SavedSettings;
using namespace testing_support::saved_keys;

const char* kTouchText = "Hold left or right to steer";
const char* kMouseText = "Hold the mouse on either half, or press \u2190 or \u2192";
const char* kTiltText = "Tilt to steer";
const char* kArrowsText = "Press \u2190 or \u2192 to steer";
const char* kStickText = "Use the left stick to steer";

// What the device has, as a window's platform layer would report it; put back afterwards so no
// other test runs on a pretend device.
class Device {
 public:
  Device(bool accelerometer, bool controller, bool touchScreen) {
    engine::Input::SetHasAccelerometer(accelerometer);
    engine::Input::SetControllerConnected(controller);
    engine::Input::SetHasTouchScreen(touchScreen);
  }
  ~Device() {
    engine::Input::SetHasAccelerometer(false);
    engine::Input::SetControllerConnected(false);
    engine::Input::SetHasTouchScreen(false);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
};

Run Race(double seconds, const std::string& dataDir) {
  return RunHeadless({"--scene", "1", "--no-traffic", "--seconds", std::to_string(seconds)}, "", dataDir);
}

// A player's first race on a fresh folder: the home scene, `homeTaps` there, then start.
Run FirstRace(const std::string& homeTaps, double seconds) {
  return RunHeadless({"--scene", "0", "--no-traffic", "--seconds", std::to_string(seconds)},
                     homeTaps + "1 tapobj startBt\n", testing_support::TempDir("fresh"));
}

const json& Row(const Run& run, int64_t frame) { return run.rows.at(static_cast<size_t>(frame - 1)); }

// The frame in which the race scene's behaviours first ran.
int64_t RaceStart(const Run& run) {
  for (auto& r : run.rows)
    if (r["scene"] == 1) return r["frame"].get<int64_t>();
  return -1;
}

// Every frame the hint is up in.
std::vector<int64_t> HintFrames(const Run& run) {
  std::vector<int64_t> frames;
  for (auto& r : run.rows)
    if (IsActive(r, "steerHint")) frames.push_back(r["frame"].get<int64_t>());
  return frames;
}

// The frames in which a caption appears or changes, with its picture.
std::vector<std::pair<int64_t, std::string>> CaptionStarts(const Run& run) {
  std::vector<std::pair<int64_t, std::string>> out;
  std::optional<std::string> shown;
  for (auto& r : run.rows) {
    const json* c = FindObject(r, "countdownText");
    std::optional<std::string> now;
    if (c) now = c->at("sprite").get<std::string>();
    if (now && now != shown) out.emplace_back(r["frame"].get<int64_t>(), *now);
    shown = now;
  }
  return out;
}

// The frames of the start sequence's beeps and last sound, with the caption each should show.
std::vector<std::pair<int64_t, std::string>> BeepFrames(const Run& run) {
  std::vector<std::pair<int64_t, std::string>> out;
  const char* beeps[] = {"3", "2", "1"};
  size_t beep = 0;
  for (auto& [frame, e] : EventsOf(run.rows, "sound")) {
    if (e["sound"] == "count1Sound" && beep < 3) out.emplace_back(frame, beeps[beep++]);
    if (e["sound"] == "count2Sound") out.emplace_back(frame, "GO");
  }
  return out;
}

TEST(FirstPlayHint, TextFollowsTheModeAndTheDevice) {
  // The mode is chosen in the home scene of the same first run: the folder is fresh until then.
  const char* tilt = "0.5 tapobj tiltBt\n";
  struct Case {
    const char* name;
    const char* homeTaps;
    bool accelerometer, controller, touchScreen;
    const char* text;
  } cases[] = {
      {"touch on a touch screen", "", false, false, true, kTouchText},
      {"touch on a phone", "", true, false, true, kTouchText},
      {"touch with a mouse", "", false, false, false, kMouseText},
      {"tilt, no accelerometer", tilt, false, false, false, kArrowsText},
      {"tilt on a phone", tilt, true, false, true, kTiltText},
      {"touch with a pad", "", false, true, false, kStickText},
      {"tilt on a phone with a pad", tilt, true, true, true, kStickText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Device device(c.accelerometer, c.controller, c.touchScreen);
    auto run = FirstRace(c.homeTaps, 2);
    int64_t start = RaceStart(run);
    ASSERT_GT(start, 0);
    EXPECT_FALSE(IsActive(Row(run, start - 1), "steerHint"));
    // Up from the race's first frame, before anything else happens.
    ASSERT_TRUE(IsActive(Row(run, start), "steerHint"));
    EXPECT_EQ(Obj(Row(run, start), "steerHintText").at("text"), c.text);
    json saved = SavedSettings(run.dataDir);
    EXPECT_EQ(saved[kHintShown], 1) << saved;
    // The mode's own key keeps its encoding beside it.
    EXPECT_EQ(saved.value(kControl, 0), *c.homeTaps ? 1 : 0) << saved;
  }
}

TEST(FirstPlayHint, StaysForTheStartSequenceAndGoesWhenTheRaceStarts) {
  // The countdown and the speed ramp start a second after "GO": 9 s into the race, 5 s with
  // sound off.
  struct Case {
    const char* homeTaps;
    int64_t raceStarts;  // frames after the race's first
  } cases[] = {{"", 540}, {"0.5 tapobj soundBt\n", 300}};
  for (const auto& c : cases) {
    SCOPED_TRACE(*c.homeTaps ? "sound off" : "sound on");
    auto run = FirstRace(c.homeTaps, 12);
    int64_t start = RaceStart(run);
    std::vector<int64_t> frames = HintFrames(run);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.front(), start);
    EXPECT_EQ(frames.back(), start + c.raceStarts - 1);
    EXPECT_EQ(frames.size(), static_cast<size_t>(c.raceStarts)) << "the hint blinked";
    EXPECT_EQ(SavedSettings(run.dataDir).value(kSound, 1), *c.homeTaps ? 0 : 1);
  }
}

TEST(FirstPlayHint, ShownOncePerDataFolder) {
  // Once shown, neither the next run on that folder nor a folder already marked sees it; a 0 or
  // a value of another kind is no mark. A folder holding saved values without the mark was
  // played before the hint existed: that player knows how to steer.
  std::string reused = testing_support::TempDir("fresh");
  ASSERT_FALSE(HintFrames(Race(1, reused)).empty());
  struct Case {
    const char* name;
    std::string data;
    bool shown;
  } cases[] = {
      {"the same folder again", reused, false},
      {"marked 1", DataDirWith({{kHintShown, 1}}), false},
      {"marked 2", DataDirWith({{kHintShown, 2}}), false},
      {"marked 0", DataDirWith({{kHintShown, 0}}), true},
      {"marked with a string", DataDirWith({{kHintShown, "1"}}), true},
      {"played before", DataDirWith({{kBest, 1000}}), false},
      {"played before, marked 0", DataDirWith({{kCoin, 12}, {kHintShown, 0}}), true},
      {"only other software's values", DataDirWith({{"other.key", 3}}), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = Race(2, c.data);
    EXPECT_EQ(!HintFrames(run).empty(), c.shown);
    if (c.shown) {
      EXPECT_EQ(SavedSettings(c.data)[kHintShown], 1);
    }
  }
}

TEST(FirstPlayHint, NotShownOnTheSecondRaceOfARun) {
  // Home, the race with its hint, back home from the pause, and a second race in the same run.
  std::string data = testing_support::TempDir("fresh");
  auto run = RunHeadless({"--scene", "0", "--no-traffic", "--seconds", "12"},
                        "1 tapobj startBt\n4 back\n5 tapobj exitBt\n7 tapobj startBt\n", data);
  ASSERT_EQ(run.rows.back()["scene"], 1);
  bool firstRace = false, secondRace = false;
  for (auto& r : run.rows) {
    double real = r["real"].get<double>();
    if (r["scene"] != 1) continue;
    (real < 6 ? firstRace : secondRace) = true;
    if (real >= 6) {
      EXPECT_FALSE(IsActive(r, "steerHint")) << "at " << real;
    }
  }
  ASSERT_TRUE(firstRace && secondRace);
  EXPECT_TRUE(IsActive(testing_support::RowAtReal(run, 3), "steerHint"));
  EXPECT_EQ(SavedSettings(data)[kHintShown], 1);
}

TEST(StartCaptions, EachShowsInTheFrameOfItsSoundWithSoundOnAndOff) {
  std::string rated = DataDirWith({{kRated, 1}});
  auto on = Race(10, rated);
  std::vector<std::pair<int64_t, std::string>> beeps = BeepFrames(on);
  ASSERT_EQ(beeps, (std::vector<std::pair<int64_t, std::string>>{{300, "3"}, {360, "2"}, {420, "1"}, {480, "GO"}}));
  EXPECT_EQ(CaptionStarts(on), beeps);

  // Silent, the sequence skips the jingle's four seconds and nothing plays: the captions keep
  // to the same steps of it.
  auto off = Race(6, DataDirWith({{kSound, 0}}));
  EXPECT_TRUE(EventsOf(off.rows, "sound").empty());
  std::vector<std::pair<int64_t, std::string>> silent;
  for (auto& [frame, text] : beeps) silent.emplace_back(frame - 240, text);
  EXPECT_EQ(CaptionStarts(off), silent);

  for (const testing_support::Run* run : {&on, &off}) {
    SCOPED_TRACE(run == &on ? "sound on" : "sound off");
    auto starts = CaptionStarts(*run);
    for (size_t i = 0; i < starts.size(); ++i) {
      int64_t f = starts[i].first;
      // Big and whole as it appears, then smaller and fainter, and gone before the next.
      const json& first = Obj(Row(*run, f), "countdownText");
      EXPECT_EQ(first["scale"], json({1, 1}));
      EXPECT_EQ(first["color"][3], 1);
      EXPECT_TRUE(first["visible"].get<bool>());
      const json& later = Obj(Row(*run, f + 20), "countdownText");
      EXPECT_LT(later["scale"][0].get<double>(), 0.9);
      EXPECT_LT(later["color"][3].get<double>(), 0.9);
      int64_t next = i + 1 < starts.size() ? starts[i + 1].first : f + 60;
      EXPECT_FALSE(IsActive(Row(*run, next - 1), "countdownText")) << starts[i].second;
    }
  }
}

TEST(StartCaptions, TheHintAndCaptionsLeaveTheTimelineAsItWas) {
  // A first race and a later one run the same start: the same sounds in the same frames, and the
  // car, its speed and the traffic's the same in every frame.
  auto first = Race(15, testing_support::TempDir("fresh"));
  auto later = Race(15, DataDirWith({{kHintShown, 1}}));
  ASSERT_FALSE(HintFrames(first).empty());
  ASSERT_TRUE(HintFrames(later).empty());
  EXPECT_EQ(EventsOf(first.rows, "sound"), EventsOf(later.rows, "sound"));
  ASSERT_EQ(first.rows.size(), later.rows.size());
  for (size_t i = 0; i < first.rows.size(); ++i) {
    const json &a = first.rows[i], &b = later.rows[i];
    ASSERT_EQ(a["car"], b["car"]) << "frame " << i + 1;
    ASSERT_EQ(a["game"], b["game"]) << "frame " << i + 1;
    ASSERT_EQ(Obj(a, "player"), Obj(b, "player")) << "frame " << i + 1;
  }
}

}  // namespace
