#pragma once
// Input as the game sees it in one frame. The platform layer (window or script) fills it in
// before each frame.
#include <deque>
#include <optional>
#include <vector>

#include "engine/Math.h"

namespace engine {

class Input {
 public:
  // Primary pointer: the first touch or the left mouse button, in screen pixels (y down).
  static bool PointerPressed() { return pressed_; }
  static bool PointerReleased() { return released_; }
  static Vec2 PointerPosition() { return pointer_; }
  // Fingers down, the pointer's first; a held key or stick steering adds a touch of its own
  // after them, which never presses or moves the pointer.
  static int TouchCount() { return static_cast<int>(touches_.size()) + (steering_ ? 1 : 0); }
  static Vec2 Touch(int i) {
    auto at = static_cast<size_t>(i);
    return steering_ && at == touches_.size() ? *steering_ : touches_.at(at);
  }
  static float AccelX() { return accelX_; }
  static bool BackPressed() { return back_; }
  // What the device has, as the platform found it; none of them unless it says so.
  static bool HasAccelerometer() { return hasAccelerometer_; }
  static bool ControllerConnected() { return controllerConnected_; }
  static bool HasTouchScreen() { return hasTouchScreen_; }

  // Platform side. A frame sees at most one pointer press or release, so a quick click is a
  // press in one frame and a release in the next. Queued changes wait here, in their order, for
  // a frame of their own: never back in the platform's queue, which would map their positions
  // from window to game pixels a second time.
  static void QueuePress(Vec2 p) { Queue({true, p}); }
  static void QueueRelease(Vec2 p) { Queue({false, p}); }
  static bool PointerQueued() { return !queue_.empty(); }
  // Starts a frame: clears the last one's changes and takes the next queued one.
  static void BeginFrame() {
    pressed_ = released_ = back_ = false;
    if (!queue_.empty()) {
      Change c = queue_.front();
      queue_.pop_front();
      Apply(c);
    }
  }
  // Direct changes, for a platform that keeps to one a frame itself (the input script).
  static void Press(Vec2 p) { pressed_ = true; pointer_ = p; touches_.assign(1, p); }
  static void Release(Vec2 p) { released_ = true; pointer_ = p; releasedAt_ = p; touches_.clear(); }
  // A release the game could not take in its frame (the back key ended the tick) waits for the
  // next frame, ahead of the changes already waiting, as a second change in one frame would.
  static void PostponeRelease() {
    if (!released_) return;
    released_ = false;
    queue_.push_front({false, releasedAt_});
  }
  static void Move(Vec2 p) {
    pointer_ = p;
    if (!touches_.empty()) touches_[0] = p;
  }
  static void SetTouches(std::vector<Vec2> t) { touches_ = std::move(t); }
  static void SetAccelX(float ax) { accelX_ = ax; }
  static void SetSteeringTouch(std::optional<Vec2> at) { steering_ = at; }
  static void Back() { back_ = true; }
  // Left alone by Reset: they describe the device, not a frame's input.
  static void SetHasAccelerometer(bool b) { hasAccelerometer_ = b; }
  static void SetControllerConnected(bool b) { controllerConnected_ = b; }
  static void SetHasTouchScreen(bool b) { hasTouchScreen_ = b; }
  static void Reset() {
    queue_.clear();
    BeginFrame();
    touches_.clear();
    steering_.reset();
    accelX_ = 0;
    pointer_ = {};
  }

 private:
  struct Change {
    bool press;
    Vec2 at;
  };
  static void Apply(const Change& c) { c.press ? Press(c.at) : Release(c.at); }
  static void Queue(const Change& c) {
    if (pressed_ || released_ || !queue_.empty())
      queue_.push_back(c);
    else
      Apply(c);
  }

  static inline bool pressed_ = false, released_ = false, back_ = false;
  static inline bool hasAccelerometer_ = false, controllerConnected_ = false, hasTouchScreen_ = false;
  static inline Vec2 pointer_{}, releasedAt_{};
  static inline std::vector<Vec2> touches_;
  static inline std::optional<Vec2> steering_;
  static inline float accelX_ = 0;
  static inline std::deque<Change> queue_;
};

}  // namespace engine
