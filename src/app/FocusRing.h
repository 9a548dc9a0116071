#pragma once
// The focus ring of a controller or keyboard: which accepted button is focused, how a direction
// moves it, and the ring's picture around it.
#include <array>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"
#include "engine/Render.h"

namespace app {

// From the point `from`, the candidate that lies `dir` ((1,0) right, (0,1) down: screen
// pixels) of it: ahead by more than a pixel and within 45 degrees of that way, and nearest by
// the distance ahead plus twice the distance aside, so a button straight that way wins over a
// nearer one off to the side. Ties go to the earlier candidate. None when nothing lies that way:
// the focus stays.
std::optional<size_t> NearestThatWay(engine::Vec2 from, engine::Vec2 dir, const std::vector<engine::Vec2>& candidates);

// A button's centre on the screen, where a press through the ring lands: its collider's.
engine::Vec2 ScreenCentre(const engine::GameObject& button);

// The ring's picture: four rounded corners and four edges around a button's collider, drawn
// nearest of all. Its objects belong to no scene; the app draws them after the scene's.
class RingPicture {
 public:
  RingPicture();
  // The ring's objects placed around `button`, or none for no button.
  std::vector<engine::GameObject*> Around(const engine::GameObject* button);

 private:
  engine::SpriteRef Edge(float length);
  std::unique_ptr<engine::GameObject> root_;
  std::array<engine::GameObject*, 8> parts_{};  // corners, then edges
  std::vector<std::unique_ptr<engine::GameObject>> owned_;
  engine::SpriteRef corner_;
  std::map<int, engine::SpriteRef> edges_;  // by length in hundredths of a unit
};

}  // namespace app
