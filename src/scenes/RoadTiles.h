#pragma once
#include <string>

#include "engine/Object.h"

namespace scenes {

enum class Look { City, Coast, Desert, Night };
enum class RoadShape { Wide, Narrow, Narrowing, Widening };

// Road geometry: inner faces of the walls.
struct RoadEdges {
  float left, right;
};
inline constexpr RoadEdges kWideRoad{-1.46f, 1.96f};
inline constexpr RoadEdges kNarrowRoad{-0.96f, 1.83f};
inline constexpr float kTileHeight = 22.6f;

// One 22.6-unit stretch of road: ground and scenery of `lower` (and `upper` above its middle
// on a transition tile), the road with its kerbs, and the walls tagged "wall".
engine::GameObject* BuildTile(const std::string& name, Look lower, Look upper, RoadShape shape, float y,
                              bool active);

}  // namespace scenes
