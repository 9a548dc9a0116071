#pragma once
#include "game/EnemyController1.h"

// A traffic car that swerves towards the player's lane, 3.8 units before the player's car.
class EnemyController6 : public EnemyController1 {
 public:
  void Update() override;

 private:
  engine::Sequence MoveLeftRight(float target);
};
