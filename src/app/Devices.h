#pragma once
// A phone's own devices beside the screen: its accelerometer and its vibrator (Devices.cpp over
// SDL; a page's motion sensor and Vibration API in web/Devices.cpp). A desktop has neither, as a
// rule; its controllers are DesktopInput's.
#include <optional>

namespace app {

class Devices {
 public:
  Devices();
  ~Devices();
  Devices(const Devices&) = delete;
  Devices& operator=(const Devices&) = delete;

  // Sideways tilt, -1..1 and more (the accelerometer's x over gravity, to the right positive);
  // none while no reading has come. Reports engine::Input::SetHasAccelerometer as it learns it.
  std::optional<float> Tilt();
  // Shakes the device's own vibrator at `strength` 0..1 for `ms`; false when it has none.
  bool Vibrate(float strength, int ms);
  // The platform knows the screen is touched where it shows before any touch (a phone's page).
  bool TouchScreen() const;
  // Controllers the platform rumbles itself (a page's gamepads); SDL's own are DesktopInput's.
  void RumblePads(float low, float high, int ms);

  struct State;  // the platform's own

 private:
  State* state_;
};

}  // namespace app
