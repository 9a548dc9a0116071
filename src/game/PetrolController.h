#pragma once
#include "game/EnemyController1.h"

// A petrol can: drives with the traffic and goes on any contact but an orb's.
class PetrolController : public EnemyController1 {
 public:
  void Update() override;
  void OnTriggerEnter(engine::Collider& other) override;
};
