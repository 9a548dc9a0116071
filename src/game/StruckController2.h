#pragma once
#include "game/EnemyController1.h"

// A truck that changes lane once, 7 units before the player's car.
class StruckController2 : public EnemyController1 {
 public:
  engine::AudioSource* engine = nullptr;
  void Start() override;
  void Update() override;
  void OnTriggerEnter(engine::Collider& other) override;

 protected:
  void AddScore() override;

 private:
  engine::Sequence MoveLeftRight(float target);
};
