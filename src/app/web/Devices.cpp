// A phone's devices as a page has them: the motion sensor (devicemotion, acceleration with
// gravity, the same axes and m/s² as the desktop's accelerometer), the Vibration API, and the
// Gamepad API's rumble where the browser offers it.
#include "app/Devices.h"

#include <emscripten.h>
#include <emscripten/html5.h>

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "engine/Input.h"
#include "game/GameParams.h"

namespace app {

struct Devices::State {
  bool reading = false;  // a reading has come: the device has the sensor
  double x = 0;
  bool askedForMotion = false;
};

namespace {

EM_BOOL OnMotion(int, const EmscriptenDeviceMotionEvent* e, void* user) {
  auto* s = static_cast<Devices::State*>(user);
  // Not supportedFields: emscripten 3.1.6 works it out but never stores it. A reading the
  // browser does not have comes as NaN.
  if (!std::isfinite(e->accelerationIncludingGravityX)) return EM_FALSE;
  s->x = e->accelerationIncludingGravityX;
  s->reading = true;
  return EM_FALSE;
}

// clang-format off
// iPhones give the sensor only to a page that asked from a user gesture: the page asks on the
// next tap or key once the player has chosen tilt steering.
EM_JS(void, lb_want_motion, (), { Module.laneblazeMotionWanted = true; });
EM_JS(int, lb_vibrate, (int ms), {
  return (typeof navigator !== 'undefined' && navigator.vibrate && navigator.vibrate(ms)) ? 1 : 0;
});
EM_JS(void, lb_rumble_pads, (double low, double high, int ms), {
  if (typeof navigator === 'undefined' || !navigator.getGamepads) return;
  var pads = navigator.getGamepads();
  for (var i = 0; i < pads.length; i++) {
    var a = pads[i] && pads[i].vibrationActuator;
    if (a && a.playEffect)
      a.playEffect('dual-rumble', { duration: ms, strongMagnitude: low, weakMagnitude: high }).catch(function () {});
  }
});
EM_JS(int, lb_touch_screen, (), {
  return (typeof navigator !== 'undefined' && (navigator.maxTouchPoints || 0) > 0) ? 1 : 0;
});
// clang-format on

}  // namespace

Devices::Devices() : state_(new State) {
  engine::Input::SetHasAccelerometer(false);  // until the first reading
  emscripten_set_devicemotion_callback(state_, EM_FALSE, OnMotion);
}

Devices::~Devices() {
  emscripten_set_devicemotion_callback(nullptr, EM_FALSE, nullptr);
  engine::Input::SetHasAccelerometer(false);
  delete state_;
}

std::optional<float> Devices::Tilt() {
  if (!state_->askedForMotion && GameParams::controlType == GameParams::TILT) {
    state_->askedForMotion = true;
    lb_want_motion();
  }
  if (!state_->reading) return std::nullopt;
  if (!engine::Input::HasAccelerometer()) engine::Input::SetHasAccelerometer(true);
  return static_cast<float>(-state_->x / SDL_STANDARD_GRAVITY);
}

bool Devices::Vibrate(float strength, int ms) { return strength > 0 && ms > 0 && lb_vibrate(ms) != 0; }

bool Devices::TouchScreen() const { return lb_touch_screen() != 0; }

void Devices::RumblePads(float low, float high, int ms) {
  lb_rumble_pads(std::clamp(low, 0.0f, 1.0f), std::clamp(high, 0.0f, 1.0f), ms);
}

}  // namespace app
