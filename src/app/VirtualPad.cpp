/*
 * Feeds scripted controller and key input into SDL. Attach makes a virtual joystick and keeps it
 * open, Button and Axis set its state until Detach removes it, and without a joystick those two do
 * nothing. Keys go straight onto SDL's event queue and need no pad. Rumble requests come back
 * through a callback into one log shared by the whole process.
 */
#include "app/VirtualPad.h"

#include <algorithm>
#include <cmath>

#include "engine/Log.h"

namespace app {

namespace {

// Counts the buttons from 0 up to the d-pad's right, so a joystick button has the same number as
// SDL's controller button and Button passes it on unchanged.
constexpr int kButtons = SDL_CONTROLLER_BUTTON_DPAD_RIGHT + 1;

struct NamedKey {
  const char* name;
  SDL_Keycode key;
  SDL_Scancode scan;
};
constexpr NamedKey kKeys[] = {
    {"left", SDLK_LEFT, SDL_SCANCODE_LEFT},        {"right", SDLK_RIGHT, SDL_SCANCODE_RIGHT},
    {"up", SDLK_UP, SDL_SCANCODE_UP},              {"down", SDLK_DOWN, SDL_SCANCODE_DOWN},
    {"return", SDLK_RETURN, SDL_SCANCODE_RETURN},  {"space", SDLK_SPACE, SDL_SCANCODE_SPACE},
    {"escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE},  {"p", SDLK_p, SDL_SCANCODE_P},
};

int SDLCALL OnRumble(void*, Uint16 low, Uint16 high) {
  VirtualPad::Rumbles().push_back({low, high});
  return 0;
}

}  // namespace

std::vector<VirtualPad::Rumble>& VirtualPad::Rumbles() {
  static std::vector<Rumble> log;
  return log;
}

VirtualPad::~VirtualPad() { Detach(); }

bool VirtualPad::Attach() {
  if (joystick_) return true;
  SDL_VirtualJoystickDesc desc;
  SDL_zero(desc);
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = kButtons;
  // One bit for each button: 15 of them give 0x7FFF, all present.
  desc.button_mask = (1u << kButtons) - 1;
  desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  desc.name = "LaneBlaze script pad";
  desc.Rumble = OnRumble;
  int index = SDL_JoystickAttachVirtualEx(&desc);
  if (index >= 0) joystick_ = SDL_JoystickOpen(index);
  if (!joystick_) engine::Log::Warn(std::string("no virtual controller: ") + SDL_GetError());
  return joystick_ != nullptr;
}

void VirtualPad::Detach() {
  if (!joystick_) return;
  // Has to be read before the close, which ends the use of the handle.
  SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
  SDL_JoystickClose(joystick_);
  joystick_ = nullptr;
  // Device indices move as devices come and go; the instance id does not.
  for (int i = 0; i < SDL_NumJoysticks(); ++i)
    if (SDL_JoystickIsVirtual(i) && SDL_JoystickGetDeviceInstanceID(i) == id) {
      SDL_JoystickDetachVirtual(i);
      break;
    }
}

void VirtualPad::Button(const std::string& name, bool down) {
  SDL_GameControllerButton b = SDL_GameControllerGetButtonFromString(name.c_str());
  // SDL applies the new value at its next joystick update, not at once.
  if (joystick_ && b != SDL_CONTROLLER_BUTTON_INVALID) SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
}

void VirtualPad::Axis(const std::string& name, float value) {
  SDL_GameControllerAxis a = SDL_GameControllerGetAxisFromString(name.c_str());
  if (!joystick_ || a == SDL_CONTROLLER_AXIS_INVALID) return;
  // Both directions scale by 32767, so -1 gives -32767 and 0.5 gives 16384. The clamp keeps the
  // result within 16 bits.
  auto v = static_cast<Sint16>(std::lround(std::clamp(value, -1.0f, 1.0f) * SDL_JOYSTICK_AXIS_MAX));
  SDL_JoystickSetVirtualAxis(joystick_, a, v);
}

void VirtualPad::Key(const std::string& name, bool down) {
  for (const NamedKey& k : kKeys)
    if (name == k.name) {
      SDL_Event ev;
      SDL_zero(ev);
      ev.type = down ? SDL_KEYDOWN : SDL_KEYUP;
      ev.key.state = down ? SDL_PRESSED : SDL_RELEASED;
      ev.key.keysym.sym = k.key;
      ev.key.keysym.scancode = k.scan;
      // SDL copies the event, so a local one will do. A pushed event does not change
      // SDL_GetKeyboardState.
      SDL_PushEvent(&ev);
      return;
    }
}

}  // namespace app
