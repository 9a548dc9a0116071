/*
 * Opens the first accelerometer SDL lists and the first haptic device that can rumble, and holds
 * both handles until destruction. Tilt and Vibrate use those handles and report none or false
 * without one. SDL's subsystems must therefore be initialised before construction and outlive the
 * object.
 */
#include "app/Devices.h"

#include <SDL.h>

#include "engine/Input.h"

namespace app {

struct Devices::State {
  SDL_Haptic* haptic = nullptr;
  SDL_Sensor* accel = nullptr;
};

Devices::Devices() : state_(new State) {
  for (int i = 0; i < SDL_NumSensors(); ++i)
    if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
      state_->accel = SDL_SensorOpen(i);
      break;
    }
  // A phone's vibrator; on a desktop any such device is a controller, which rumbles as one.
  if (SDL_WasInit(SDL_INIT_HAPTIC))
    for (int i = 0; i < SDL_NumHaptics() && !state_->haptic; ++i)
      if (SDL_Haptic* h = SDL_HapticOpen(i)) {
        // Playing a rumble needs a successful init first; a device failing either check is closed
        // and the loop tries the next.
        if (SDL_HapticRumbleSupported(h) == SDL_TRUE && SDL_HapticRumbleInit(h) == 0)
          state_->haptic = h;
        else
          SDL_HapticClose(h);
      }
  engine::Input::SetHasAccelerometer(state_->accel != nullptr);
}

Devices::~Devices() {
  if (state_->haptic) SDL_HapticClose(state_->haptic);
  if (state_->accel) SDL_SensorClose(state_->accel);
  engine::Input::SetHasAccelerometer(false);
  delete state_;
}

std::optional<float> Devices::Tilt() {
  float data[3] = {0, 0, 0};
  if (!state_->accel || SDL_SensorGetData(state_->accel, data, 3) != 0) return std::nullopt;
  // SDL reports m/s², so an x of -4.903 gives a tilt of 0.5.
  return -data[0] / SDL_STANDARD_GRAVITY;
}

bool Devices::Vibrate(float strength, int ms) {
  return state_->haptic && SDL_HapticRumblePlay(state_->haptic, strength, static_cast<Uint32>(ms)) == 0;
}

bool Devices::TouchScreen() const { return false; }  // SDL's touch devices tell (DesktopInput)

void Devices::RumblePads(float, float, int) {}

}  // namespace app
