// Whole runs of the race, headless: the start timeline and the rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime (GCC ships no header for it); malloc's own counts are not kept there.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

#include "Headless.h"
#include "app/Game.h"
#include "engine/Log.h"

namespace {

using nlohmann::json;
using testing_support::EventsOf;
using testing_support::FindObject;
using testing_support::RunHeadless;

// The frame of the first event of that sound.
int64_t FirstSound(const testing_support::Run& run, const std::string& name) {
  for (auto& [frame, e] : EventsOf(run.rows, "sound"))
    if (e["sound"] == name) return frame;
  return -1;
}

const json& Frame(const testing_support::Run& run, int64_t frame) { return run.rows.at(static_cast<size_t>(frame - 1)); }

TEST(StartSequence, TimelineWithSoundOnAndOff) {
  struct Case {
    bool sound;
    int64_t firstBeep, traffic, fullSpeed;
  } cases[] = {{true, 300, 480, 840}, {false, 60, 240, 600}};
  for (const auto& c : cases) {
    std::string data = testing_support::TempDir("sound");
    std::ofstream(data + "/settings.json") << (c.sound ? "{}" : R"({"adjflakjdfadfjs.sound": 0})");
    auto run = RunHeadless({"--scene", "1", "--seconds", "15"}, "", data);
    EXPECT_EQ(FirstSound(run, "startSound"), c.sound ? 60 : -1);
    if (c.sound) {
      EXPECT_EQ(FirstSound(run, "count1Sound"), c.firstBeep);
    }
    EXPECT_FALSE(Frame(run, c.firstBeep - 1)["game"]["finishStartSound"].get<bool>());
    EXPECT_TRUE(Frame(run, c.firstBeep)["game"]["finishStartSound"].get<bool>());
    // The car blinks a quarter second after the first beep.
    EXPECT_FALSE(FindObject(Frame(run, c.firstBeep + 15), "player")->at("visible").get<bool>());
    EXPECT_TRUE(FindObject(Frame(run, c.firstBeep + 30), "player")->at("visible").get<bool>());
    EXPECT_EQ(Frame(run, c.traffic - 1)["car"]["ENEMY_SPEED"], 0);
    EXPECT_EQ(Frame(run, c.traffic)["car"]["ENEMY_SPEED"], 12);
    EXPECT_EQ(Frame(run, c.traffic + 60)["car"]["speed"], 0);
    EXPECT_LT(Frame(run, c.fullSpeed - 1)["car"]["speed"].get<double>(), 18);
    EXPECT_EQ(Frame(run, c.fullSpeed)["car"]["speed"], 18);
    EXPECT_EQ(FindObject(Frame(run, c.fullSpeed), "speedText")->at("text"), "400 km/h");
    // The first unit of the counter goes 0.8 s after the countdown starts.
    EXPECT_EQ(Frame(run, c.traffic + 60 + 47)["game"]["seconds"], 100);
    EXPECT_EQ(Frame(run, c.traffic + 60 + 48)["game"]["seconds"], 99);
    if (!c.sound) {
      EXPECT_TRUE(EventsOf(run.rows, "sound").empty());
    }
  }
}

TEST(Rounds, ARunWithNoInputPassesRoundsAndRefills) {
  auto run = RunHeadless({"--scene", "1", "--seconds", "100", "--trace-every", "10", "--no-traffic"});
  int coinsAt = -1;
  double lastS = 0;
  for (auto& r : run.rows) {
    double s = r["game"]["S"].get<double>();
    if (s < lastS) {
      EXPECT_EQ(r["game"]["seconds"], 100);
      coinsAt = r["game"]["coin"];
      break;
    }
    lastS = s;
  }
  EXPECT_GT(lastS, 1290);
  EXPECT_EQ(run.rows.back()["game"]["coin"], 8);  // 5 to start, 3 for the round
  EXPECT_EQ(run.rows.back()["game"]["score"], 1000);  // the round bonus, no crash
  EXPECT_GE(coinsAt, 5);
  auto banner = EventsOf(run.rows, "sound");
  bool passed = false;
  for (auto& [f, e] : banner) passed |= e["sound"] == "passRoundSound";
  EXPECT_TRUE(passed);
  // The saved balance is on disk at once.
  std::ifstream saved(run.dataDir + "/settings.json");
  json j = json::parse(saved);
  EXPECT_EQ(j["adjflakjdfadfjs.coin"], 8);
}

}  // namespace

namespace {

TEST(Soak, TenMinutesOfAutopilotStayBounded) {
  auto run = RunHeadless({"--seconds", "600", "--autopilot", "--seed", "5", "--trace-every", "60"});
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_EQ(run.rows.size(), 600u);
  size_t most = 0, fewest = SIZE_MAX;
  for (size_t i = 60; i < run.rows.size(); ++i) {
    size_t live = run.rows[i]["live"].get<size_t>();
    most = std::max(most, live);
    fewest = std::min(fewest, live);
  }
  // Scenery, layers and a screenful of traffic; nothing piles up over the ten minutes.
  EXPECT_LT(most, 560u);
  EXPECT_LT(most - fewest, 40u);
  for (auto& [frame, e] : EventsOf(run.rows, "log")) EXPECT_NE(e["log"], "error") << e.dump();
  // The bot played: it raced, lost, and paid or started again.
  EXPECT_EQ(run.rows.back()["scene"], 1);
  EXPECT_FALSE(EventsOf(run.rows, "click").empty());
}

}  // namespace

namespace {

// Only the sanitizer runtime and glibc's malloc tell what the heap holds.
#if defined(__SANITIZE_ADDRESS__) || defined(__GLIBC__)
constexpr bool kHeapCounted = true;
#else
constexpr bool kHeapCounted = false;
#endif

size_t HeapInUse() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#else
  return 0;
#endif
}

TEST(Runner, MemoryStaysFlatWithoutATrace) {
  if (!kHeapCounted) GTEST_SKIP() << "this C library does not count its heap";
  // 20000 warnings, one a frame: each would be an event for a trace row.
  constexpr int kWarnings = 20000;
  std::string dir = testing_support::TempDir("flat");
  {
    std::ofstream script(dir + "/script.txt");
    for (int i = 0; i < kWarnings; ++i) script << "1 tapobj nothingNamedSo\n";
  }
  size_t first = 0, last = 0;
  int seen = 0;
  engine::Log::SetQuiet(true);
  int id = engine::Log::AddListener([&](engine::LogLevel, const std::string& text) {
    if (text.find("nothingNamedSo") == std::string::npos) return;
    if (++seen == 1) first = HeapInUse();
    last = HeapInUse();
  });
  int code = testing_support::RunGame({"--headless", "--no-render", "--no-traffic", "--data-dir", dir + "/data", "--script",
                        dir + "/script.txt", "--frames", std::to_string(kWarnings + 100)});
  engine::Log::RemoveListener(id);
  engine::Log::SetQuiet(false);
  EXPECT_EQ(code, 0);
  ASSERT_EQ(seen, kWarnings);
  // Collected events would take some megabytes; the game itself holds still on the home screen.
  EXPECT_LT(static_cast<double>(last) - static_cast<double>(first), 256.0 * 1024) << first << " -> " << last;
}

}  // namespace

namespace {

// The SDK calls of a run, in order ({"ad": "sdk", "call": NAME}).
std::vector<std::string> SdkCalls(const testing_support::Run& run) {
  std::vector<std::string> out;
  for (auto& [frame, e] : EventsOf(run.rows, "ad"))
    if (e["ad"] == "sdk") out.push_back(e["call"].get<std::string>());
  return out;
}

bool Has(const std::vector<std::string>& calls, const std::string& name) {
  return std::find(calls.begin(), calls.end(), name) != calls.end();
}

TEST(AdStandIn, LoadsCompleteOnlyWithAdSettings) {
  // The race asks for an interstitial and a rewarded ad as it is created.
  auto quiet = RunHeadless({"--scene", "1", "--no-traffic", "--seconds", "2"});
  auto live = RunHeadless({"--scene", "1", "--no-traffic", "--seconds", "2", "--ads", "latency=0.5"});
  const auto none = SdkCalls(quiet), some = SdkCalls(live);
  for (const char* call : {"InterstitialAd.Load", "RewardedAd.Load"}) {
    EXPECT_TRUE(Has(none, call)) << call;
    EXPECT_TRUE(Has(some, call)) << call;
  }
  for (const char* call : {"InterstitialAd.Loaded", "RewardedAd.Loaded"}) {
    EXPECT_FALSE(Has(none, call)) << call;
    EXPECT_TRUE(Has(some, call)) << call;
  }
  auto failed = RunHeadless({"--scene", "1", "--no-traffic", "--seconds", "2", "--ads", "fill=0"});
  EXPECT_TRUE(Has(SdkCalls(failed), "RewardedAd.LoadFailed"));
}

}  // namespace
