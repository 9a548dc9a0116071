#pragma once
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/InputRouter.h"
#include "app/Script.h"
#include "app/VirtualPad.h"
#include "engine/Math.h"

namespace app {

// Where a tap on the active object `name` lands, in the game's pixels: its collider's centre.
std::optional<engine::Vec2> TapPoint(const std::string& name);

// Feeds script events to the router, at most one pointer change a frame. Controller and key
// lines go to SDL (a virtual joystick, pushed key events), whose events the window's input
// turns into the router's.
class ScriptPlayer {
 public:
  explicit ScriptPlayer(std::vector<ScriptEvent> events);

  // Delivers what is due by `now`; returns whether the pointer changed.
  bool Deliver(double now, InputRouter& router);

 private:
  void DeliverOther(const ScriptEvent& e, InputRouter& router);

  std::deque<ScriptEvent> pointer_, other_;
  VirtualPad pad_;
};

}  // namespace app
