#pragma once
// Takes the platform's input events into the engine's input. Window, script and replay all
// deliver through Apply, so whatever is recorded here replays the same way: everything the
// game sees of keys and controllers (steering, the focus ring, presses through it, the back key,
// whether a controller is there) follows from the events alone and the game's own state, never
// from a device.
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/FocusRing.h"
#include "app/InputEvent.h"
#include "engine/Object.h"
#include "engine/Report.h"

namespace app {

class InputRouter {
 public:
  // Background and foreground go to the game loop.
  explicit InputRouter(std::function<void(bool)> setBackground);
  ~InputRouter();
  InputRouter(const InputRouter&) = delete;
  InputRouter& operator=(const InputRouter&) = delete;

  void Apply(const InputEvent& e);
  // Once a frame, after the game's frame: the focus follows the overlay that is open now.
  void Frame();

  // Sees every event before it takes effect (the run's recorder).
  std::function<void(const InputEvent&)> observer;
  // Shakes the real devices, if any (low and high motor 0..1, milliseconds).
  std::function<void(float, float, int)> rumble;

  // The focused button, or none while the ring is hidden or nothing takes a press.
  engine::GameObject* Focus() const;
  std::optional<std::string> FocusName() const;
  // The ring's objects for this frame's picture, around the button the focus is on now.
  std::vector<engine::GameObject*> Ring();

  // A stick counts from past this much of its travel, as sticks drift at rest.
  static constexpr float kDeadZone = 0.15f;
  // A stick pushed past this moves the focus one step; it must come back inside kStickRelease first.
  static constexpr float kStickStep = 0.5f, kStickRelease = 0.3f;
  // The acceleration, in g, that a held key or a full stick stands for in tilt mode.
  static constexpr float kKeyTilt = 0.12f, kStickTilt = 0.15f;

 private:
  struct Pad {
    std::set<std::string> held;
    std::map<std::string, float> axes;
    std::map<std::string, int> stickSide;  // -1, 0, 1 per axis: the last step it made
  };
  std::vector<engine::GameObject*> Accepted(bool* driving = nullptr) const;
  engine::GameObject* Resolve(const std::vector<engine::GameObject*>& list) const;
  void Reconcile();
  void Direction(engine::Vec2 dir);
  void Activate(bool down, const std::string& source);
  void Steer();
  void OnKey(const InputEvent& e);
  void OnButton(const InputEvent& e);
  void OnAxis(const InputEvent& e);
  void Detach(int pad);
  void Knock(engine::Report::Knock k);
  int SteeringPad() const;

  std::function<void(bool)> setBackground_;
  std::set<std::string> keys_;
  std::map<int, Pad> pads_;
  std::vector<int> order_;  // attached pads, oldest first
  int lastPad_ = -1;        // the pad that last sent a button or axis
  float sensor_ = 0;        // the accelerometer's reading, from tilt events
  engine::Ref focus_;
  // The full-screen ad and its close button, looked up by name only when a new ad may be up:
  // a search of every object in every frame cost a race a fifth of its frame's logic.
  bool shown_ = false;  // a key or controller was used after the pointer
  std::optional<std::string> pressedBy_;
  engine::Vec2 pressedAt_{};
  RingPicture ring_;
};

}  // namespace app
