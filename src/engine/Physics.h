#pragma once
// 2D triggers on Box2D: every collider is a sensor on a body that follows its scene object.
// No forces; contacts are collected during the step and dispatched after it.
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
};

class Physics {
 public:
  static void Init();
  static void Shutdown();
  // Moves every body to its object and switches it on or off to match.
  static void Sync(const std::vector<GameObject*>& objects);
  // One step; returns the pairs that began to overlap.
  static std::vector<std::pair<Collider*, Collider*>> Step(float dt);
  // Every enabled collider containing the world point, nearest to the camera (lowest z) first.
  static std::vector<Collider*> PointQuery(Vec2 world);
  static b2World* world();
};

}  // namespace engine
