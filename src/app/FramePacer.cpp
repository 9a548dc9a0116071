#include "app/FramePacer.h"

#include <algorithm>

namespace app {

namespace {
// Present paces the game only when it takes at least about a target period: a 59.94 Hz screen
// does, a 75 Hz one or SDL's vsync stand-in of whole milliseconds (16 ms, 62.5 Hz) does not.
constexpr double kPacedShare = 0.98;
}  // namespace

FramePacer::FramePacer(Clock& clock, bool presentAsksVsync) : clock_(clock), measuring_(presentAsksVsync) {}

void FramePacer::Restart() {
  started_ = anchored_ = false;
  skip_ = 2;
}

void FramePacer::Measure(double interval, double period) {
  // The first frames load and lay out; a stall says nothing about the screen either.
  if (skip_ > 0) {
    --skip_;
    return;
  }
  if (interval > 3 * period) return;
  samples_[sampleCount_++ % kSamples] = interval;
  if (sampleCount_ < kSamples) return;
  std::array<double, kSamples> sorted = samples_;
  std::nth_element(sorted.begin(), sorted.begin() + kSamples / 2, sorted.end());
  bool paced = sorted[kSamples / 2] >= kPacedShare * period;
  if (paced) {
    screenPaced_ = true;
    return;
  }
  // Present does not wait, or waits for a faster screen: from here on the clock paces, on a
  // grid from the last frame's end, so the frame that hands over lasts a period like the rest
  // (counted from its own end, it would wait a whole period after its present).
  screenPaced_ = false;
  measuring_ = false;
  anchored_ = true;
  deadline_ = lastEnd_;
}

void FramePacer::WaitFor(double deadline, bool presented) {
  if (!presented) {
    clock_.SleepUntil(deadline);
    return;
  }
  if (clock_.Now() < deadline - kSpin) clock_.SleepUntil(deadline - kSpin);
  if (clock_.Now() < deadline) clock_.SpinUntil(deadline);
}

void FramePacer::EndFrame(int targetFps, bool presented) {
  double now = clock_.Now();
  if (targetFps <= 0) {
    started_ = true;
    anchored_ = false;
    lastEnd_ = now;
    return;
  }
  double period = 1.0 / targetFps;
  if (measuring_ && !presented) {
    // Nothing presented, so nothing waited: the clock paces the frame, on a grid from the
    // last present, and the next interval says nothing about the screen.
    if (!anchored_) {
      deadline_ = started_ ? lastEnd_ : now;
      anchored_ = true;
    }
    deadline_ += period;
    if (now - deadline_ > period) deadline_ = now;
    if (now < deadline_) WaitFor(deadline_, false);
    started_ = true;
    lastEnd_ = clock_.Now();
    skip_ = std::max<size_t>(skip_, 1);
    return;
  }
  if (measuring_ && started_) Measure(now - lastEnd_, period);
  started_ = true;
  lastEnd_ = now;
  // While present is on trial it is left to wait on its own, so its own cadence shows.
  if (measuring_) {
    anchored_ = false;
    return;
  }

  if (!anchored_) {
    deadline_ = now;
    anchored_ = true;
  }
  deadline_ += period;
  // Far behind (a stall, a slow machine): start a fresh count rather than rush frames to catch up.
  if (now - deadline_ > period) deadline_ = now;
  if (now < deadline_) WaitFor(deadline_, presented);
  lastEnd_ = clock_.Now();
}

}  // namespace app
