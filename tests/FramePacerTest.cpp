// Frame pacing on a simulated clock and screen: no real time passes.
#include "app/FramePacer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

using app::FramePacer;

struct FakeClock : FramePacer::Clock {
  double now = 0;
  double oversleep = 0;  // a real sleep ends a little late
  int sleeps = 0, spins = 0;
  double longestSpin = 0;
  double Now() override { return now; }
  void SleepUntil(double t) override {
    dozes += asleep;
    asleep = true;
    ++sleeps;
    if (t > now) now = t;
    now += oversleep;
  }
  void SpinUntil(double t) override {
    asleep = false;
    ++spins;
    longestSpin = std::max(longestSpin, t - now);
    if (t > now) now = t;
  }
  // Sleeps that were not finished by spinning.
  int Dozes() const { return dozes + asleep; }
  int Waits() const { return sleeps + spins; }

 private:
  int dozes = 0;
  bool asleep = false;
};

// A window's loop: each frame works, presents (waiting for the screen's next refresh when
// present is vsynced to a screen of `hz`, or for `minGap` after the last present, as a virtual X
// server's stand-in for vsync does), then ends with the pacer.
struct Window {
  FakeClock clock;
  FramePacer pacer;
  double hz;
  double minGap = 0;
  double lastPresent = -1;
  std::vector<double> starts;
  std::vector<double> presents;

  Window(bool vsync, double hz, double oversleep = 0) : pacer(clock, vsync), hz(hz) { clock.oversleep = oversleep; }
  // A frame that presents nothing does not wait for the screen.
  void Frame(double work, int fps = 60, bool presented = true) {
    starts.push_back(clock.now);
    clock.now += work;
    if (hz > 0 && presented) clock.now = std::ceil(clock.now * hz - 1e-9) / hz;
    if (minGap > 0 && presented && lastPresent >= 0) clock.now = std::max(clock.now, lastPresent + minGap);
    if (presented) {
      lastPresent = clock.now;
      presents.push_back(clock.now);
    }
    pacer.EndFrame(fps, presented);
  }
  void Frames(int n, double work, int fps = 60) {
    for (int i = 0; i < n; ++i) Frame(work, fps);
  }
  // Frames a second from frame `from` to the last.
  double Rate(size_t from) const { return static_cast<double>(starts.size() - 1 - from) / (starts.back() - starts[from]); }
  // The longest time from one frame's start to the next's, from frame `from` on.
  double LongestFrame(size_t from) const {
    double longest = 0;
    for (size_t k = from + 1; k < starts.size(); ++k) longest = std::max(longest, starts[k] - starts[k - 1]);
    return longest;
  }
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
      EXPECT_EQ(w.clock.Waits(), 0) << c.screen << ": present already waited";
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

TEST(FramePacer, HandingOverToTheClockKeepsEveryFrameWithinAPeriodAndAHalf) {
  // The race's first seconds: a still start box, then a count-down whose numbers move for a
  // while and stand still for a while; the present trial runs, and hands over, in between.
  auto countDown = [](size_t k) {
    if (k < 300) return k == 0;
    if (k >= 480) return true;
    size_t inSecond = (k - 300) % 60;
    return inSecond < 37 || inSecond == 45;
  };
  auto always = [](size_t) { return true; };
  struct Case {
    const char* screen;
    double hz, minGap;  // before the hand-over
    double work;
    std::function<bool(size_t)> presents;
  } cases[] = {
      {"a virtual X server: present waits until 16 ms after the last one", 0, 0.016, 0.004, always},
      {"the same under the race's count-down", 0, 0.016, 0.004, countDown},
      {"a 60 Hz screen whose present stops waiting", 60, 0, 0.010, always},
  };
  for (const auto& c : cases) {
    Window w(true, c.hz, 0.0001);
    w.minGap = c.minGap;
    for (size_t k = 0; k < 1200; ++k) {
      if (k == 600 && c.hz > 0) w.hz = 0;
      w.Frame(c.work, 60, c.presents(k));
    }
    EXPECT_FALSE(w.pacer.pacedByScreen()) << c.screen;
    EXPECT_LE(w.LongestFrame(1), 1.5 * kPeriod) << c.screen;
    EXPECT_NEAR(w.Rate(700), 60, 0.05) << c.screen;
  }
}

TEST(FramePacer, SleepsToAQuarterMillisecondBeforeTheDeadlineAndSpinsNoMore) {
  static_assert(FramePacer::kSpin <= 0.00025);
  struct Case {
    const char* what;
    double work, late;  // the frame's own time; how late the system's sleep wakes
    bool spins;
  } cases[] = {
      {"a sleep that wakes on time", 0.005, 0, true},
      {"a sleep that wakes 50 us late", 0.005, 0.00005, true},
      {"a sleep that wakes 0.2 ms late", 0.005, 0.0002, true},
      {"a sleep that wakes after the deadline", 0.005, 0.0004, false},
      {"a frame that leaves less than the spin", kPeriod - 0.0001, 0, true},
  };
  for (const auto& c : cases) {
    Window w(false, 0, c.late);
    w.Frames(600, c.work);
    EXPECT_LE(w.clock.longestSpin, FramePacer::kSpin + 1e-12) << c.what;
    if (c.work < kPeriod - FramePacer::kSpin) {
      EXPECT_GE(w.clock.sleeps, 599) << c.what << ": it sleeps";
    }
    EXPECT_EQ(w.clock.spins > 0, c.spins) << c.what;
    // On the dot when the spin makes up for the late wake-up; late by what it does not make up
    // for if not, and that does not add up.
    double lateBy = std::max(0.0, c.late - FramePacer::kSpin);
    for (size_t k = 1; k < w.starts.size(); ++k)
      ASSERT_NEAR(w.starts[k], c.work + k * kPeriod + lateBy, 1e-9) << c.what << ", frame " << k;
  }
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
    Window w(c.vsync, c.hz, 0.001);  // a sleep that wakes a millisecond late
    for (size_t k = 0; k < 2400; ++k) w.Frame(0.002, 60, presents(k));
    auto rate = [&](size_t from, size_t to) { return static_cast<double>(to - from) / (w.starts[to] - w.starts[from]); };
    EXPECT_NEAR(rate(400, 900), 60, 0.3) << c.screen << ": still";
    EXPECT_NEAR(rate(1300, 2399), 60, 0.3) << c.screen << ": a change now and then";
    // Frames that show nothing new sleep coarsely; the screen is still trusted where it paces.
    EXPECT_GE(w.clock.Dozes(), 1000) << c.screen;
    EXPECT_EQ(w.pacer.pacedByScreen(), c.pacedByScreen) << c.screen;
  }
}

TEST(FramePacer, NoTargetRunsAsFastAsPresent) {
  Window w(false, 0);
  w.Frames(100, 0.002, 0);
  EXPECT_EQ(w.clock.Waits(), 0);
  EXPECT_NEAR(w.Rate(0), 500, 1e-6);
}

}  // namespace
