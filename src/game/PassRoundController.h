#pragma once
#include "engine/Object.h"
#include "engine/Sequence.h"

// The round banner: rises three units while it fades out over 1.5 seconds.
class PassRoundController : public engine::Behaviour {
 public:
  void Start() override;

 private:
  engine::Sequence LiveSched();
};
