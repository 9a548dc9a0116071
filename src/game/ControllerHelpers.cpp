/*
 * Reports which scene objects lie under the pointer and emits a click event that carries the
 * running handler's name.
 */
#include "game/ControllerHelpers.h"

#include "engine/Engine.h"
#include "engine/Events.h"
#include "engine/Input.h"

namespace controls {

std::vector<engine::GameObject*> TapHits() {
  return engine::Engine::Get().TapObjects(engine::Input::PointerPosition());
}

void Clicked(const char* handler) { engine::Events::Emit({{"click", handler}}); }

}  // namespace controls
