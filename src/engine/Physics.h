#pragma once
// 2D triggers on Box2D: every collider is a sensor on a body that follows its scene object.
// No forces; contacts are collected during the step and dispatched after it.
#include <cstdint>
#include <vector>

#include "engine/Math.h"
#include "engine/Object.h"

class b2Body;
class b2World;

namespace engine {

class Collider : public Component {
 public:
  enum class Shape { Box, Circle, Polygon };
  Shape shape = Shape::Box;
  Vec2 size{1, 1};    // box: width and height; circle: diameter in x
  Vec2 offset{0, 0};  // centre in local units
  std::vector<Vec2> points;  // polygon, local units, counter-clockwise, at most 8
  bool enabled = true;

  ~Collider() override;
  // World centre of the collider's shape.
  Vec3 WorldCenter() const;

 private:
  friend class Physics;
  b2Body* body_ = nullptr;
  bool bodyEnabled_ = false;
  Vec2 builtScale_{0, 0};
  float width_ = 0;  // the shape's least width: how finely a long move must be split
  float reach_ = 0;  // how far the shape reaches from the body's origin, for turns
  // Where the last sync put the body; where it was at the last step, and which step that was.
  Vec2 at_{0, 0};
  float atAngle_ = 0;
  uint64_t fromStep_ = ~uint64_t{0};
  Vec2 from_{0, 0};
  float fromAngle_ = 0;
  bool moving_ = false;  // listed among this step's moves
};

class Physics {
 public:
  static void Init();
  static void Shutdown();
  // Moves every body to its object and switches it on or off to match. A body's first
  // placement, its return after being switched off, a teleport and a jump beyond
  // kMaxSweep are placements; any other move is swept by the next step.
  static void Sync(const std::vector<GameObject*>& objects);
  // One step; returns the pairs that began to overlap, each once, in the order they met.
  // A move long against the shapes it may cross is split into sub-steps, so nothing
  // tunnels (Box2D's continuous collision leaves sensors out).
  static std::vector<std::pair<Collider*, Collider*>> Step(float dt);
  // Steps taken so far.
  static uint64_t steps();
  // Fifteen screen heights: nothing moves that far in one capped frame except by a jump.
  static constexpr float kMaxSweep = 150;
  // A bound on the work of one step however far things go.
  static constexpr int kMaxSubsteps = 1024;
  // Every enabled collider containing the world point, nearest to the camera (lowest z) first.
  static std::vector<Collider*> PointQuery(Vec2 world);
  static b2World* world();

 private:
  static void ForgetMoves();
  static bool TeleportedForNextStep(const GameObject* o);
};

}  // namespace engine
