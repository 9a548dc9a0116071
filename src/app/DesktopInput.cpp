#include "app/DesktopInput.h"

#include <cmath>

#include "engine/Input.h"

namespace app {

DesktopInput::DesktopInput() {
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_IsGameController(i)) {
      pad_ = SDL_GameControllerOpen(i);
      break;
    }
  for (int i = 0; i < SDL_NumSensors(); ++i)
    if (SDL_SensorGetDeviceType(i) == SDL_SENSOR_ACCEL) {
      accel_ = SDL_SensorOpen(i);
      break;
    }
  engine::Input::SetControllerConnected(pad_ != nullptr);
  engine::Input::SetHasAccelerometer(accel_ != nullptr);
}

DesktopInput::~DesktopInput() {
  if (pad_) SDL_GameControllerClose(pad_);
  if (accel_) SDL_SensorClose(accel_);
  engine::Input::SetControllerConnected(false);
  engine::Input::SetHasAccelerometer(false);
}

bool DesktopInput::Poll(SDL_Window* w, InputRouter& router) {
  using Kind = InputEvent::Kind;
  auto send = [&router](Kind k, float x = 0, float y = 0) { router.Apply(InputEvent::Of(k, x, y)); };
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_QUIT: return false;
      case SDL_MOUSEBUTTONDOWN:
        if (ev.button.button == SDL_BUTTON_LEFT)
          send(Kind::Press, static_cast<float>(ev.button.x), static_cast<float>(ev.button.y));
        break;
      case SDL_MOUSEBUTTONUP:
        if (ev.button.button == SDL_BUTTON_LEFT)
          send(Kind::Release, static_cast<float>(ev.button.x), static_cast<float>(ev.button.y));
        break;
      case SDL_MOUSEMOTION:
        send(Kind::Move, static_cast<float>(ev.motion.x), static_cast<float>(ev.motion.y));
        break;
      case SDL_KEYDOWN:
        if (ev.key.repeat) break;
        if (ev.key.keysym.sym == SDLK_ESCAPE || ev.key.keysym.sym == SDLK_AC_BACK) send(Kind::Back);
        if (ev.key.keysym.sym == SDLK_F11) {
          bool full = SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP;
          SDL_SetWindowFullscreen(w, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        break;
      case SDL_CONTROLLERBUTTONDOWN:
        if (ev.cbutton.button == SDL_CONTROLLER_BUTTON_BACK || ev.cbutton.button == SDL_CONTROLLER_BUTTON_B)
          send(Kind::Back);
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_FOCUS_LOST || ev.window.event == SDL_WINDOWEVENT_MINIMIZED)
          send(Kind::Background);
        else if (ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED || ev.window.event == SDL_WINDOWEVENT_RESTORED)
          send(Kind::Foreground);
        switch (ev.window.event) {
          case SDL_WINDOWEVENT_SHOWN:
          case SDL_WINDOWEVENT_EXPOSED:
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_DISPLAY_CHANGED: redraw_ = true; break;
          default: break;
        }
        break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET: redraw_ = true; break;
      case SDL_APP_WILLENTERBACKGROUND: send(Kind::Background); break;
      case SDL_APP_DIDENTERFOREGROUND: send(Kind::Foreground); break;
      default: break;
    }
  }
  // Tilt: a phone's accelerometer, else a stick, else the arrow keys.
  float ax = 0;
  if (accel_) {
    float data[3] = {0, 0, 0};
    if (SDL_SensorGetData(accel_, data, 3) == 0) ax = -data[0] / SDL_STANDARD_GRAVITY;
  } else {
    const Uint8* keys = SDL_GetKeyboardState(nullptr);
    if (keys[SDL_SCANCODE_LEFT]) ax -= 0.12f;
    if (keys[SDL_SCANCODE_RIGHT]) ax += 0.12f;
    if (pad_) {
      float stick = SDL_GameControllerGetAxis(pad_, SDL_CONTROLLER_AXIS_LEFTX) / 32767.0f;
      if (std::fabs(stick) > 0.15f) ax += stick * 0.15f;
    }
  }
  if (ax != tilt_) send(Kind::Tilt, tilt_ = ax);
  return true;
}

}  // namespace app
