#pragma once
#include "game/EnemyController1.h"

// A traffic car that feints: out to a lane and back, 5 units before the player's car.
class EnemyController3 : public EnemyController1 {
 public:
  void Update() override;

 private:
  engine::Sequence MoveLeftRight(float target);
};
