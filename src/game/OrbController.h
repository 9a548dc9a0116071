#pragma once
#include "game/EnemyController1.h"

// An orb: lies still on the road; it never scores, explodes or goes on contact.
class OrbController : public EnemyController1 {
 public:
  void Update() override;
  void OnTriggerEnter(engine::Collider&) override {}
};
