#pragma once
#include "engine/Engine.h"

namespace scenes {
// With traffic off the race scene gets no road-object templates, so the spawner places nothing.
inline bool trafficEnabled = true;
// Registers the home scene (index 0) and the race scene (index 1).
void RegisterScenes(engine::Engine& engine);
void BuildHomeScene();
void BuildRaceScene();
}  // namespace scenes
