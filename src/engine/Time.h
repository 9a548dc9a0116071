#pragma once
// The engine's clock. Game time is scaled and stands still at time scale 0; real time is not.
#include <cstdint>

namespace engine {

class Time {
 public:
  // A frame's unscaled step never exceeds this, so a stall or a return from the background
  // does not teleport anything.
  static constexpr double kMaxStep = 1.0 / 3.0;
  // Time comparisons allow this much, so float sums of frame steps don't add a frame.
  static constexpr double kEpsilon = 1e-6;

  static double time() { return time_; }                    // game time
  static double deltaTime() { return deltaTime_; }          // scaled step of this frame
  static double unscaledDeltaTime() { return unscaledDelta_; }
  static double realtime() { return realtime_; }
  static double timeScale() { return timeScale_; }
  static void setTimeScale(double s) { timeScale_ = s < 0 ? 0 : s; }
  static int64_t frameCount() { return frame_; }

  // True while game time has not yet reached `end`.
  static bool Before(double end) { return time_ < end - kEpsilon; }

  static void Reset();
  // Begins frame `frameCount()+1` with an unscaled step of `dt` seconds (capped).
  static void Advance(double dt);

 private:
  static inline double time_ = 0, deltaTime_ = 0, unscaledDelta_ = 0, realtime_ = 0;
  static inline double timeScale_ = 1;
  static inline int64_t frame_ = 0;
};

inline void Time::Reset() {
  time_ = deltaTime_ = unscaledDelta_ = realtime_ = 0;
  timeScale_ = 1;
  frame_ = 0;
}

inline void Time::Advance(double dt) {
  if (dt < 0) dt = 0;
  if (dt > kMaxStep) dt = kMaxStep;
  ++frame_;
  unscaledDelta_ = dt;
  realtime_ += dt;
  deltaTime_ = dt * timeScale_;
  time_ += deltaTime_;
}

}  // namespace engine
