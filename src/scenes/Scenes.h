#pragma once
#include "engine/Engine.h"

namespace scenes {
// With traffic off the race scene gets no road-object templates, so the spawner places nothing.
inline bool trafficEnabled = true;
// Registers the home scene (index 0) and the race scene (index 1).
void RegisterScenes(engine::Engine& engine);
void BuildHomeScene();
void BuildRaceScene();
// The app-data client, kept across scene loads by the first home scene that makes it.
void BuildAppDataClient();
// The promotion view's template: the picture with its play-now and close buttons.
engine::TemplateRef PromotionViewTemplate();
}  // namespace scenes
