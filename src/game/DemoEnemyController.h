#pragma once
#include "engine/Object.h"

// The traffic that decorates the home screen; it drives by the speeds the last race left.
class DemoEnemyController : public engine::Behaviour {
 public:
  void Update() override;
};
