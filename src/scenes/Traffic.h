#pragma once
#include <vector>

#include "engine/Object.h"

namespace scenes {
// The ten road-object templates in the spawner's order: normal, medium and hard cars (two
// variants each), two trucks, the petrol can and the orb.
std::vector<engine::TemplateRef> TrafficTemplates(const engine::TemplateRef& boom);
}  // namespace scenes
