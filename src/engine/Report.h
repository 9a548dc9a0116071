#pragma once
// What the scenes tell the platform and never read back: which buttons a press would take right
// now, whether the player is driving, and the knocks a controller rumbles for. A controller's
// focus ring and its rumble are built on this; the game's rules do not depend on it.
#include <functional>
#include <vector>

namespace engine {

class GameObject;

// Implemented by a behaviour that decides presses itself. Its press rules read the same list,
// so what the focus ring offers and what a tap can take are one list.
class PressRules {
 public:
  explicit PressRules(int layer = 0);
  virtual ~PressRules();
  PressRules(const PressRules&) = delete;
  PressRules& operator=(const PressRules&) = delete;

  // The buttons the topmost open overlay accepts, in the order a press tests them.
  virtual std::vector<GameObject*> AcceptedButtons() = 0;
  // The race is running under the player's hands: no button takes a press.
  virtual bool Driving() { return false; }

  // A higher layer (a view over the scene) covers lower ones while it accepts any button.
  int layer() const { return layer_; }

 private:
  int layer_;
};

class Report {
 public:
  struct Buttons {
    std::vector<GameObject*> accepted;  // only those a tap could reach: active, collider on
    bool driving = false;
  };
  // The topmost rules that accept anything; `driving` from any rules that say so.
  static Buttons Current();

  enum class Knock { Crash, SideHit };
  static void Knocked(Knock k);
  // The platform listens here; none by default.
  static inline std::function<void(Knock)> onKnock;
};

}  // namespace engine
