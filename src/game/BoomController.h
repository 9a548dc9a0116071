#pragma once
#include "engine/Object.h"

// An explosion: stays on its spot of the scrolling road and goes after a second.
class BoomController : public engine::Behaviour {
 public:
  void Start() override;
  void Update() override;
};
