#pragma once
#include "game/EnemyController1.h"

// The start line: lies on the road surface, scrolls away with it and goes.
class StartBoxController : public EnemyController1 {
 public:
  void Start() override {}
  void Update() override;
  void OnTriggerEnter(engine::Collider&) override {}
};
