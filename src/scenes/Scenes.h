#pragma once
#include "engine/Engine.h"

namespace scenes {
// Registers the home scene (index 0) and the race scene (index 1).
void RegisterScenes(engine::Engine& engine);
void BuildHomeScene();
void BuildRaceScene();
}  // namespace scenes
