#pragma once
// Input as the game sees it in one frame. The platform layer (window or script) fills it in
// before each frame.
#include <vector>

#include "engine/Math.h"

namespace engine {

class Input {
 public:
  // Primary pointer: the first touch or the left mouse button, in screen pixels (y down).
  static bool PointerPressed() { return pressed_; }
  static bool PointerReleased() { return released_; }
  static Vec2 PointerPosition() { return pointer_; }
  static int TouchCount() { return static_cast<int>(touches_.size()); }
  static Vec2 Touch(int i) { return touches_.at(static_cast<size_t>(i)); }
  static float AccelX() { return accelX_; }
  static bool BackPressed() { return back_; }

  // Platform side.
  static void BeginFrame() { pressed_ = released_ = back_ = false; }
  static void Press(Vec2 p) { pressed_ = true; pointer_ = p; touches_.assign(1, p); }
  static void Release(Vec2 p) { released_ = true; pointer_ = p; touches_.clear(); }
  static void Move(Vec2 p) {
    pointer_ = p;
    if (!touches_.empty()) touches_[0] = p;
  }
  static void SetTouches(std::vector<Vec2> t) { touches_ = std::move(t); }
  static void SetAccelX(float ax) { accelX_ = ax; }
  static void Back() { back_ = true; }
  static void Reset() { BeginFrame(); touches_.clear(); accelX_ = 0; pointer_ = {}; }

 private:
  static inline bool pressed_ = false, released_ = false, back_ = false;
  static inline Vec2 pointer_{};
  static inline std::vector<Vec2> touches_;
  static inline float accelX_ = 0;
};

}  // namespace engine
