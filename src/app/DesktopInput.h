#pragma once
// Window input: mouse as touch, Escape as back, arrows or a stick as tilt, F11 full screen.
#include <SDL.h>

#include <utility>

#include "app/InputRouter.h"

namespace app {

class DesktopInput {
 public:
  DesktopInput();
  ~DesktopInput();
  DesktopInput(const DesktopInput&) = delete;
  DesktopInput& operator=(const DesktopInput&) = delete;

  // Turns this frame's SDL events into input events for the router. Pointer positions arrive
  // in the game's pixels: the renderer's logical size maps them as SDL queues them. Returns
  // false when the window was closed.
  bool Poll(SDL_Window* w, InputRouter& router);
  // Whether the window lost or resized its picture since last asked (shown, exposed, resized,
  // restored, the renderer's textures reset), so the next frame must draw even if nothing moved.
  bool TakeRedraw() { return std::exchange(redraw_, false); }

 private:
  bool redraw_ = true;
  SDL_GameController* pad_ = nullptr;
  SDL_Sensor* accel_ = nullptr;
  float tilt_ = 0;  // the last tilt delivered; only changes are sent
};

}  // namespace app
