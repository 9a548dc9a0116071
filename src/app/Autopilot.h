#pragma once
// A driving bot for soak runs, benchmarks and demo screenshots. It is not part of the game: it
// plays through the same input the player uses.
#include <map>
#include <optional>
#include <string>

#include "engine/Object.h"

#include "engine/Math.h"

namespace app {

class Autopilot {
 public:
  // Decides this frame's input. `pointerFree` is false when a script already changed the
  // pointer in this frame (one change a frame).
  void Drive(bool pointerFree);

 private:
  void Tap(engine::Vec2 screen, bool pointerFree);
  void Steer(float carX, float wantX, bool pointerFree);
  // The named object if it is active; looked up once per scene load.
  engine::GameObject* Active(const std::string& name);
  std::map<std::string, engine::Ref> named_;
  int scene_ = -1;
  bool down_ = false;
  int releaseIn_ = -1;  // frames until a tap's release
  engine::Vec2 at_{};
  int cooldown_ = 0;
};

}  // namespace app
