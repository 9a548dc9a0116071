#pragma once
#include "game/EnemyController1.h"

// A truck that keeps its lane: 100 points when passed, explodes only on a wall.
class StruckController1 : public EnemyController1 {
 public:
  engine::AudioSource* engine = nullptr;
  void Start() override;
  void Update() override;
  void OnTriggerEnter(engine::Collider& other) override;

 protected:
  void AddScore() override;
};
