#pragma once
// What the platform delivers to the game, one event at a time: the window's SDL events, an
// input script and a replay all speak this, so a recorded run replays through the same path.
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace app {

struct InputEvent {
  // Key: a keyboard key by name ("left", "return", ...). PadButton, PadAxis: a controller's
  // button or axis by SDL's name ("a", "dpup", "leftx"); PadAttach, PadDetach: a controller
  // came or went.
  enum class Kind { Press, Release, Move, Back, Tilt, Background, Foreground, Key, PadButton, PadAxis, PadAttach, PadDetach };
  Kind kind = Kind::Back;
  // Screen pixels in the game's size; tilt: x is the acceleration in g; axis: x is its value
  // (-1..1) and y the controller; a pad's button, attach and detach: x is the controller (its
  // instance id, as a whole number).
  float x = 0, y = 0;
  std::string name;    // the key, button or axis, for the kinds that have one
  bool down = false;   // keys and buttons

  static InputEvent Of(Kind k, float x = 0, float y = 0) {
    InputEvent e;
    e.kind = k;
    e.x = x;
    e.y = y;
    return e;
  }
  static InputEvent Named(Kind k, std::string name, bool down) {
    InputEvent e;
    e.kind = k;
    e.name = std::move(name);
    e.down = down;
    return e;
  }
  static InputEvent Button(std::string name, bool down, int pad) {
    InputEvent e = Named(Kind::PadButton, std::move(name), down);
    e.x = static_cast<float>(pad);
    return e;
  }
  static InputEvent Axis(std::string name, float value, int pad) {
    InputEvent e = Named(Kind::PadAxis, std::move(name), false);
    e.x = value;
    e.y = static_cast<float>(pad);
    return e;
  }
  bool operator==(const InputEvent&) const = default;
};

// A compact JSON form, for recordings: {"k":"press","x":..,"y":..} and so on.
nlohmann::json ToJson(const InputEvent& e);
// None for anything that is not an event of a known kind with the fields it needs.
std::optional<InputEvent> InputEventFromJson(const nlohmann::json& j);

}  // namespace app
