#pragma once
// Takes the platform's input events into the engine's input. Window, script and replay all
// deliver through Apply, so whatever is recorded here replays the same way.
#include <functional>
#include <utility>

#include "app/InputEvent.h"

namespace app {

class InputRouter {
 public:
  // Background and foreground go to the game loop.
  explicit InputRouter(std::function<void(bool)> setBackground) : setBackground_(std::move(setBackground)) {}

  void Apply(const InputEvent& e);

  // Sees every event before it takes effect (the run's recorder).
  std::function<void(const InputEvent&)> observer;

 private:
  std::function<void(bool)> setBackground_;
};

}  // namespace app
