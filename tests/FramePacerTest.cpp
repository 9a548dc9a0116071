// Frame pacing on a simulated clock and screen: no real time passes.
#include "app/FramePacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using app::FramePacer;

struct FakeClock : FramePacer::Clock {
  double now = 0;
  double oversleep = 0;  // a real sleep ends a little late
  int sleeps = 0, dozes = 0;
  double Now() override { return now; }
  void SleepUntil(double t) override {
    ++sleeps;
    if (t > now) now = t;
    now += oversleep;
  }
  // A coarse sleep wakes a millisecond late.
  void Doze(double t) override {
    ++dozes;
    if (t > now) now = t;
    now += 0.001;
  }
};

// A window's loop: each frame works, presents (waiting for the screen's next refresh when
// present is vsynced to a screen of `hz`), then ends with the pacer.
struct Window {
  FakeClock clock;
  FramePacer pacer;
  double hz;
  std::vector<double> starts;

  Window(bool vsync, double hz, double oversleep = 0) : pacer(clock, vsync), hz(hz) { clock.oversleep = oversleep; }
  // A frame that presents nothing does not wait for the screen.
  void Frame(double work, int fps = 60, bool presented = true) {
    starts.push_back(clock.now);
    clock.now += work;
    if (hz > 0 && presented) clock.now = std::ceil(clock.now * hz - 1e-9) / hz;
    pacer.EndFrame(fps, presented);
  }
  void Frames(int n, double work, int fps = 60) {
    for (int i = 0; i < n; ++i) Frame(work, fps);
  }
  // Frames a second from frame `from` to the last.
  double Rate(size_t from) const { return static_cast<double>(starts.size() - 1 - from) / (starts.back() - starts[from]); }
};

constexpr double kPeriod = 1.0 / 60;

TEST(FramePacer, HoldsTheTargetOnEveryScreen) {
  struct Case {
    const char* screen;
    bool vsync;
    double hz, work, oversleep;
    double fps;
    bool pacedByScreen;
  } cases[] = {
      {"no vsync", false, 0, 0.005, 0.0004, 60, false},
      {"no vsync, heavy frames", false, 0, 0.015, 0.0002, 60, false},
      {"vsync asked, present returns at once", true, 0, 0.003, 0.0003, 60, false},
      {"a 60 Hz screen", true, 60, 0.005, 0, 60, true},
      {"a 59.94 Hz screen", true, 59.94, 0.005, 0, 59.94, true},
      {"vsync made up of whole-millisecond sleeps", true, 62.5, 0.004, 0, 60, false},
      {"a 75 Hz screen", true, 75, 0.004, 0, 60, false},
      {"a 120 Hz screen", true, 120, 0.004, 0.0002, 60, false},
      {"a 144 Hz screen", true, 144, 0.004, 0.0002, 60, false},
  };
  for (const auto& c : cases) {
    Window w(c.vsync, c.hz, c.oversleep);
    w.Frames(1200, c.work);
    EXPECT_NEAR(w.Rate(200), c.fps, 0.05) << c.screen;
    EXPECT_EQ(w.pacer.pacedByScreen(), c.pacedByScreen) << c.screen;
    if (c.pacedByScreen) {
      EXPECT_EQ(w.clock.sleeps, 0) << c.screen << ": present already waited";
    } else {
      // Every frame starts on its own deadline, or as soon as present lets it after: late
      // wake-ups and waits for the screen do not add up into drift.
      double lo = 1e9, hi = -1e9;
      for (size_t k = 200; k < w.starts.size(); ++k) {
        double late = w.starts[k] - static_cast<double>(k) * kPeriod;
        lo = std::min(lo, late);
        hi = std::max(hi, late);
      }
      double slack = c.oversleep + (c.hz > 0 ? 1 / c.hz + c.work : 0) + 1e-9;
      EXPECT_LE(hi - lo, slack) << c.screen;
    }
  }
}

TEST(FramePacer, ALateFrameIsMadeUpAndTheGridHolds) {
  Window w(false, 0);
  w.Frames(10, 0.005);
  w.Frame(0.025);  // a frame and a half
  w.Frames(10, 0.005);
  // The next frame starts at once, the one after is back on its deadline.
  EXPECT_NEAR(w.starts[11] - w.starts[10], 0.025, 1e-9);
  for (size_t k = 12; k < w.starts.size(); ++k) EXPECT_NEAR(w.starts[k] - w.starts[1], (k - 1) * kPeriod, 1e-9) << k;
}

TEST(FramePacer, AStallStartsAFreshCountRatherThanCatchingUp) {
  struct Case {
    const char* what;
    bool restart;  // the loop says so, as after the background
  } cases[] = {{"a stall", false}, {"back from the background", true}};
  for (const auto& c : cases) {
    Window w(false, 0);
    w.Frames(10, 0.005);
    w.clock.now += 0.5;
    if (c.restart) w.pacer.Restart();
    w.Frames(20, 0.005);
    // No burst of frames to make up the half second: at most the first one comes early.
    int early = 0;
    for (size_t k = 11; k < w.starts.size(); ++k) early += w.starts[k] - w.starts[k - 1] < kPeriod - 1e-9;
    EXPECT_LE(early, 1) << c.what;
    EXPECT_NEAR(w.starts.back() - w.starts[12], (w.starts.size() - 13) * kPeriod, 1e-9) << c.what;
  }
}

TEST(FramePacer, AScreenThatStopsWaitingIsPacedByTheClock) {
  // Present waits for a 60 Hz screen, then stops waiting (the window moved to a screen
  // whose present returns at once).
  Window w(true, 60);
  w.Frames(300, 0.005);
  EXPECT_TRUE(w.pacer.pacedByScreen());
  w.hz = 0;
  w.Frames(600, 0.005);
  EXPECT_FALSE(w.pacer.pacedByScreen());
  EXPECT_NEAR(w.Rate(400), 60, 0.05);
}

TEST(FramePacer, FramesThatPresentNothingSleepToTheSameRate) {
  struct Case {
    const char* screen;
    bool vsync;
    double hz;
    bool pacedByScreen;
  } cases[] = {
      {"no vsync", false, 0, false},
      {"a 60 Hz screen", true, 60, true},
      {"vsync asked, present returns at once", true, 0, false},
      {"a 144 Hz screen", true, 144, false},
  };
  // Still frames, a change every 15th frame, then still again.
  auto presents = [](size_t k) { return k < 300 || (k >= 900 && k < 1200) || (k >= 1200 && k % 15 == 0); };
  for (const auto& c : cases) {
    Window w(c.vsync, c.hz);
    for (size_t k = 0; k < 2400; ++k) w.Frame(0.002, 60, presents(k));
    auto rate = [&](size_t from, size_t to) { return static_cast<double>(to - from) / (w.starts[to] - w.starts[from]); };
    EXPECT_NEAR(rate(400, 900), 60, 0.3) << c.screen << ": still";
    EXPECT_NEAR(rate(1300, 2399), 60, 0.3) << c.screen << ": a change now and then";
    // Frames that show nothing new sleep coarsely; the screen is still trusted where it paces.
    EXPECT_GE(w.clock.dozes, 1000) << c.screen;
    EXPECT_EQ(w.pacer.pacedByScreen(), c.pacedByScreen) << c.screen;
  }
}

TEST(FramePacer, NoTargetRunsAsFastAsPresent) {
  Window w(false, 0);
  w.Frames(100, 0.002, 0);
  EXPECT_EQ(w.clock.sleeps, 0);
  EXPECT_NEAR(w.Rate(0), 500, 1e-6);
}

}  // namespace
