/*
 * Turns SDL's events into InputEvents and hands them to an InputRouter. Poll drains the queue once
 * per call, passing controller and window events to the helpers, then reads the tilt sensor. The
 * open controllers in pads_ are keyed by SDL's instance ID; they are filled by Opened, emptied by
 * Removed and shared with Rumble. Window events also keep the last windowed size, which WindowNow
 * reports during fullscreen, and set redraw_ when the picture must be drawn again.
 */
#include "app/DesktopInput.h"

#include <algorithm>
#include <cmath>

#include "engine/Input.h"

namespace app {

namespace {

// Null for a key without a name here; Poll then sends no Key event for it.
const char* KeyName(SDL_Keycode k) {
  switch (k) {
    case SDLK_LEFT: return "left";
    case SDLK_RIGHT: return "right";
    case SDLK_UP: return "up";
    case SDLK_DOWN: return "down";
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return "return";
    case SDLK_SPACE: return "space";
    case SDLK_ESCAPE: return "escape";
    case SDLK_p: return "p";
    default: return nullptr;
  }
}

// SDL's axis runs from -32768 to 32767, so full left divides to just below -1 and the clamp brings
// it back to -1.
float AxisValue(Sint16 v) { return std::clamp(static_cast<float>(v) / SDL_JOYSTICK_AXIS_MAX, -1.0f, 1.0f); }

// A screen that is touched where it shows: a touchpad moves a pointer like a mouse, so it is none.
bool HasTouchScreen() {
  for (int i = 0; i < SDL_GetNumTouchDevices(); ++i)
    if (SDL_GetTouchDeviceType(SDL_GetTouchDevice(i)) == SDL_TOUCH_DEVICE_DIRECT) return true;
  return false;
}

}  // namespace

DesktopInput::DesktopInput() {
  // Controllers, those present at start included, arrive as SDL's device-added events.
  engine::Input::SetHasTouchScreen(HasTouchScreen() || devices_.TouchScreen());
}

// The controllers are closed here because pads_ holds raw SDL handles. The engine's input flags
// are static and outlive this object, so they are cleared too.
DesktopInput::~DesktopInput() {
  for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad);
  engine::Input::SetControllerConnected(false);
  engine::Input::SetHasTouchScreen(false);
}

// `deviceIndex` is a place in SDL's current device list and shifts as devices come and go. The
// instance ID stays with the controller while it is connected, and later events carry it, so it is
// the key.
void DesktopInput::Opened(int deviceIndex, InputRouter& router) {
  if (!SDL_IsGameController(deviceIndex)) return;
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  // A negative ID is SDL's error value. Opening a controller twice would raise SDL's reference
  // count, and the single close in Removed would not free it.
  if (id < 0 || pads_.count(id)) return;
  SDL_GameController* pad = SDL_GameControllerOpen(deviceIndex);
  if (!pad) return;
  pads_[id] = pad;
  // The attach goes out before the held buttons and stick, so the router hears of the pad ahead of
  // its input.
  router.Apply(InputEvent::Of(InputEvent::Kind::PadAttach, static_cast<float>(id)));
  // What is already held when it arrives: SDL sends no event for that.
  for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) {
    auto button = static_cast<SDL_GameControllerButton>(b);
    if (SDL_GameControllerGetButton(pad, button))
      if (const char* n = SDL_GameControllerGetStringForButton(button)) router.Apply(InputEvent::Button(n, true, id));
  }
  // A stick axis resting at exactly 0 sends nothing.
  for (auto axis : {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY})
    if (Sint16 v = SDL_GameControllerGetAxis(pad, axis))
      router.Apply(InputEvent::Axis(SDL_GameControllerGetStringForAxis(axis), AxisValue(v), id));
}

// Unlike the added event, SDL's removed event carries the instance ID. An ID that was never
// opened, such as a refused device's, is ignored.
void DesktopInput::Removed(SDL_JoystickID id, InputRouter& router) {
  auto it = pads_.find(id);
  if (it == pads_.end()) return;
  SDL_GameControllerClose(it->second);
  pads_.erase(it);
  router.Apply(InputEvent::Of(InputEvent::Kind::PadDetach, static_cast<float>(id)));
}

void DesktopInput::Controller(const SDL_Event& ev, InputRouter& router) {
  // Poll passes in two button types and axis motion, so whatever is not motion is read as a
  // button. The two use different members of the event union, `cbutton` and `caxis`.
  if (ev.type != SDL_CONTROLLERAXISMOTION) {
    if (!pads_.count(ev.cbutton.which)) return;
    if (const char* n = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(ev.cbutton.button)))
      router.Apply(InputEvent::Button(n, ev.type == SDL_CONTROLLERBUTTONDOWN, ev.cbutton.which));
    return;
  }
  if (!pads_.count(ev.caxis.which)) return;
  auto axis = static_cast<SDL_GameControllerAxis>(ev.caxis.axis);
  // The left stick steers and moves the focus; the rest would only fill a recording.
  if (axis == SDL_CONTROLLER_AXIS_LEFTX || axis == SDL_CONTROLLER_AXIS_LEFTY)
    router.Apply(InputEvent::Axis(SDL_GameControllerGetStringForAxis(axis), AxisValue(ev.caxis.value), ev.caxis.which));
}

void DesktopInput::Window(const SDL_WindowEvent& e, SDL_Window* w, InputRouter& router) {
  using Kind = InputEvent::Kind;
  auto send = [&router](Kind k) { router.Apply(InputEvent::Of(k)); };
  // Fullscreen and minimized sizes are skipped, or they would replace the windowed size that
  // WindowNow gives back later.
  if (e.event == SDL_WINDOWEVENT_SIZE_CHANGED && w &&
      !(SDL_GetWindowFlags(w) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED))) {
    // The minimum size is only a hint to the window manager; without one it is ours to keep.
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w, &ww, &wh);
    int mw = std::max(ww, WindowState::kMinWidth), mh = std::max(wh, WindowState::kMinHeight);
    // Each side is raised on its own: a window that is wide enough but too short only grows
    // taller. Nothing is set when both sides fit, so the size event this call causes does not lead
    // to another.
    if (mw != ww || mh != wh) SDL_SetWindowSize(w, mw, mh);
    NoteWindowedSize(mw, mh);
  }
  if (e.event == SDL_WINDOWEVENT_FOCUS_LOST || e.event == SDL_WINDOWEVENT_MINIMIZED)
    send(Kind::Background);
  else if (e.event == SDL_WINDOWEVENT_FOCUS_GAINED)
    send(Kind::Foreground);
  // Restored by another program, the window stays in the background until it has the focus.
  else if (e.event == SDL_WINDOWEVENT_RESTORED && w && (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS))
    send(Kind::Foreground);
  // Checked apart from the focus tests above, since one event can matter to both: a restored
  // window may come to the foreground and also needs drawing.
  switch (e.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: redraw_ = true; break;
    default: break;
  }
}

// False means the user asked to quit, and events still queued behind the quit are left unread.
// Without a window a quit event is ignored and polling goes on.
bool DesktopInput::Poll(SDL_Window* w, InputRouter& router) {
  using Kind = InputEvent::Kind;
  auto send = [&router](Kind k, float x = 0, float y = 0) { router.Apply(InputEvent::Of(k, x, y)); };
  SDL_Event ev;
  while (SDL_PollEvent(&ev)) {
    switch (ev.type) {
      case SDL_QUIT:
        if (w) return false;
        break;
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
      case SDL_KEYUP: {
        // A held key repeats its key-down; dropping the repeats leaves one down and one up for
        // each press, and keeps a held F11 from flipping fullscreen back and forth.
        if (ev.key.repeat) break;
        bool down = ev.type == SDL_KEYDOWN;
        if (const char* n = KeyName(ev.key.keysym.sym)) router.Apply(InputEvent::Named(Kind::Key, n, down));
        // Back and F11 act once, on the press; the release has already been sent above for keys
        // with a name.
        if (!down) break;
        if (ev.key.keysym.sym == SDLK_AC_BACK) send(Kind::Back);
        if (ev.key.keysym.sym == SDLK_F11 && w) {
          bool full = SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN_DESKTOP;
          SDL_SetWindowFullscreen(w, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        }
        break;
      }
      case SDL_CONTROLLERDEVICEADDED: Opened(ev.cdevice.which, router); break;
      case SDL_CONTROLLERDEVICEREMOVED: Removed(ev.cdevice.which, router); break;
      case SDL_CONTROLLERBUTTONDOWN:
      case SDL_CONTROLLERBUTTONUP:
      case SDL_CONTROLLERAXISMOTION: Controller(ev, router); break;
      case SDL_WINDOWEVENT: Window(ev.window, w, router); break;
      case SDL_RENDER_TARGETS_RESET:
      case SDL_RENDER_DEVICE_RESET: redraw_ = true; break;
      case SDL_APP_WILLENTERBACKGROUND: send(Kind::Background); break;
      case SDL_APP_DIDENTERFOREGROUND: send(Kind::Foreground); break;
      default: break;
    }
  }
  // A phone's accelerometer; keys and sticks add to it in the router.
  if (std::optional<float> ax = devices_.Tilt(); ax && *ax != tilt_) send(Kind::Tilt, tilt_ = *ax);
  return true;
}

void DesktopInput::NoteWindowedSize(int w, int h) {
  windowedW_ = w;
  windowedH_ = h;
}

// In fullscreen SDL would report the size of the screen, so the remembered windowed size is used
// instead.
WindowState DesktopInput::WindowNow(SDL_Window* w) const {
  WindowState s;
  s.fullscreen = (SDL_GetWindowFlags(w) & SDL_WINDOW_FULLSCREEN) != 0;
  if (s.fullscreen) {
    s.width = windowedW_;
    s.height = windowedH_;
  } else {
    SDL_GetWindowSize(w, &s.width, &s.height);
  }
  return s;
}

void DesktopInput::Rumble(float low, float high, int ms) {
  // Maps 0..1 to SDL's 16-bit motor strength: 0.5 becomes 32767.5 and rounds to 32768. The clamp
  // comes first because a value over 1 would wrap round in Uint16 and could come out weak.
  auto motor = [](float v) { return static_cast<Uint16>(std::lround(std::clamp(v, 0.0f, 1.0f) * 0xFFFF)); };
  for (auto& [id, pad] : pads_) SDL_GameControllerRumble(pad, motor(low), motor(high), static_cast<Uint32>(ms));
  devices_.RumblePads(low, high, ms);
  // With no SDL controller open, the device's own vibration stands in. It takes one strength, so
  // the stronger motor counts: low 0.2 and high 0.7 give 0.7.
  if (pads_.empty()) devices_.Vibrate(std::max(low, high), ms);
}

}  // namespace app
