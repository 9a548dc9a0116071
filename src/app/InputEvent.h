#pragma once
// What the platform delivers to the game, one event at a time: the window's SDL events, an
// input script and a replay all speak this, so a recorded run replays through the same path.
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace app {

struct InputEvent {
  enum class Kind { Press, Release, Move, Back, Tilt, Background, Foreground };
  Kind kind = Kind::Back;
  float x = 0, y = 0;  // screen pixels in the game's size; tilt: x is the acceleration in g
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
  bool operator==(const InputEvent&) const = default;
};

// A compact JSON form, for recordings: {"k":"press","x":..,"y":..} and so on.
nlohmann::json ToJson(const InputEvent& e);
// None for anything that is not an event of a known kind with the fields it needs.
std::optional<InputEvent> InputEventFromJson(const nlohmann::json& j);

}  // namespace app
