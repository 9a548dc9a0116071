#pragma once
#include "game/EnemyController1.h"

// A traffic car that changes lane late and fast, 3.8 units before the player's car.
class EnemyController5 : public EnemyController1 {
 public:
  void Update() override;

 private:
  engine::Sequence MoveLeftRight(float target);
};
