#include "app/InputRouter.h"

#include "engine/Input.h"

namespace app {

void InputRouter::Apply(const InputEvent& e) {
  if (observer) observer(e);
  using Kind = InputEvent::Kind;
  switch (e.kind) {
    // Queued: a frame takes at most one pointer change, the rest wait for frames of their own.
    case Kind::Press: engine::Input::QueuePress({e.x, e.y}); break;
    case Kind::Release: engine::Input::QueueRelease({e.x, e.y}); break;
    case Kind::Move: engine::Input::Move({e.x, e.y}); break;
    case Kind::Back: engine::Input::Back(); break;
    case Kind::Tilt: engine::Input::SetAccelX(e.x); break;
    case Kind::Background: setBackground_(true); break;
    case Kind::Foreground: setBackground_(false); break;
  }
}

}  // namespace app
