#pragma once
// Paces a window's frames to the game's target frame rate.
//
// A renderer that asks for vsync may still present at once (a virtual X server, a compositor
// that ignores it) or wait for a screen faster than the target; so its present is trusted to
// pace the game only when its frames are measured to take about a target period. Otherwise
// the pacer waits to each frame's deadline, one period after the last one, so that the
// remainder of each wait carries over and the rate does not drift: it sleeps to just before the
// deadline and spins the last fraction of a millisecond.
#include <array>
#include <cstddef>

namespace app {

class FramePacer {
 public:
  struct Clock {
    virtual ~Clock() = default;
    virtual double Now() = 0;  // seconds, never going back
    // The system's sleep: wakes at `time` or somewhat after, never before.
    virtual void SleepUntil(double time) = 0;
    // Busy until `time`: on the dot, at the cost of a core.
    virtual void SpinUntil(double time) = 0;
  };
  // A frame's wait sleeps to this much before its deadline and spins the rest, as the system's
  // sleep may wake a little late; a phone's battery pays for every spin.
  static constexpr double kSpin = 0.00025;

  FramePacer(Clock& clock, bool presentAsksVsync);

  // Called after each frame's present; waits for the next frame's start when the screen does
  // not. A target of 0 or less runs as fast as present allows. A frame that presented nothing
  // (its picture had not changed) had no present to wait on, so the clock paces it.
  void EndFrame(int targetFps, bool presented = true);
  // The next frame starts a fresh count: after the background, or a frame that did not draw.
  void Restart();
  // Whether present is trusted to pace the frames (so far).
  bool pacedByScreen() const { return screenPaced_; }

 private:
  void Measure(double interval, double period);
  // Waits for a frame's deadline: on the dot for a frame that presented, or as the system wakes
  // for one that showed nothing new.
  void WaitFor(double deadline, bool presented);

  static constexpr size_t kSamples = 20;
  Clock& clock_;
  bool measuring_;        // present asks for vsync and has not been found out yet
  bool screenPaced_ = false;
  bool started_ = false;  // lastEnd_ holds the last frame's end
  bool anchored_ = false; // deadline_ holds the last frame's deadline
  double lastEnd_ = 0, deadline_ = 0;
  std::array<double, kSamples> samples_{};
  size_t sampleCount_ = 0, skip_ = 2;
};

}  // namespace app
