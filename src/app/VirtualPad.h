#pragma once
// A script's controller and keyboard: a virtual SDL joystick with a game controller's layout,
// and keys pushed as SDL events, so scripted input takes the same SDL path as a player's hands.
#include <SDL.h>

#include <string>
#include <vector>

namespace app {

class VirtualPad {
 public:
  VirtualPad() = default;
  ~VirtualPad();
  VirtualPad(const VirtualPad&) = delete;
  VirtualPad& operator=(const VirtualPad&) = delete;

  // False with SDL's reason logged when the joystick cannot be made.
  bool Attach();
  void Detach();
  bool attached() const { return joystick_ != nullptr; }
  // SDL's button names: a, b, x, y, back, start, dpup, dpdown, dpleft, dpright.
  void Button(const std::string& name, bool down);
  // leftx or lefty, -1..1.
  void Axis(const std::string& name, float value);
  // left, right, up, down, return, space, escape, p.
  static void Key(const std::string& name, bool down);

  // What the joystick was asked to rumble, in SDL's 0..65535, over the process's life.
  struct Rumble {
    Uint16 low, high;
  };
  static std::vector<Rumble>& Rumbles();

 private:
  SDL_Joystick* joystick_ = nullptr;
};

}  // namespace app
