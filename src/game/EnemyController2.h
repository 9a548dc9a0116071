#pragma once
#include "game/EnemyController1.h"

// A traffic car that changes lane once, 4.5 units before it reaches the player's car.
class EnemyController2 : public EnemyController1 {
 public:
  void Update() override;

 private:
  engine::Sequence MoveLeftRight(float target);
};
