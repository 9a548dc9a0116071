#pragma once
// SDL's input as the router's events: mouse as touch, keys and controllers by name, controllers
// coming and going, a phone's accelerometer as tilt, F11 full screen in a window. It keeps no
// game state of its own; the router makes sense of the events. It also shakes the controllers
// and a phone's vibrator when asked.
#include <SDL.h>

#include <map>
#include <utility>

#include "app/Devices.h"
#include "app/InputRouter.h"
#include "app/WindowState.h"

namespace app {

class DesktopInput {
 public:
  DesktopInput();
  ~DesktopInput();
  DesktopInput(const DesktopInput&) = delete;
  DesktopInput& operator=(const DesktopInput&) = delete;

  // Turns this frame's SDL events into input events for the router. Pointer positions arrive
  // in the game's pixels: the renderer's logical size maps them as SDL queues them. Returns
  // false when the window was closed. Without a window (w null) it hears keys and controllers.
  bool Poll(SDL_Window* w, InputRouter& router);
  // Whether the window lost or resized its picture since last asked (shown, exposed, resized,
  // restored, the renderer's textures reset), so the next frame must draw even if nothing moved.
  bool TakeRedraw() { return std::exchange(redraw_, false); }
  // Low and high motor 0..1 for `ms` milliseconds on every open controller, or else on the
  // device's vibrator.
  void Rumble(float low, float high, int ms);
  // The window's size out of full screen, kept as it changes, so that a game closed in full
  // screen comes back to the window it left.
  void NoteWindowedSize(int w, int h);
  WindowState WindowNow(SDL_Window* w) const;

 private:
  void Opened(int deviceIndex, InputRouter& router);
  void Removed(SDL_JoystickID id, InputRouter& router);
  void Window(const SDL_WindowEvent& e, SDL_Window* w, InputRouter& router);
  void Controller(const SDL_Event& ev, InputRouter& router);
  bool redraw_ = true;
  std::map<SDL_JoystickID, SDL_GameController*> pads_;
  Devices devices_;
  int windowedW_ = 0, windowedH_ = 0;
  float tilt_ = 0;  // the last tilt delivered; only changes are sent
};

}  // namespace app
