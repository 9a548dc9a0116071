#pragma once
// Window input: mouse as touch, Escape as back, arrows or a stick as tilt, F11 full screen.
#include <SDL.h>

#include <functional>
#include <utility>

namespace app {

class DesktopInput {
 public:
  DesktopInput();
  ~DesktopInput();
  DesktopInput(const DesktopInput&) = delete;
  DesktopInput& operator=(const DesktopInput&) = delete;

  // Takes this frame's SDL events into the engine's input. Pointer positions arrive in the
  // game's pixels: the renderer's logical size maps them as SDL queues them. Returns false
  // when the window was closed.
  bool Poll(SDL_Window* w, const std::function<void(bool)>& setBackground);
  // Whether the window lost or resized its picture since last asked (shown, exposed, resized,
  // restored, the renderer's textures reset), so the next frame must draw even if nothing moved.
  bool TakeRedraw() { return std::exchange(redraw_, false); }

 private:
  bool redraw_ = true;
  SDL_GameController* pad_ = nullptr;
  SDL_Sensor* accel_ = nullptr;
};

}  // namespace app
