/*
 * Drives as traffic and slides once to its target at 2 units per second, so 1 unit takes 0.5 s.
 */
#include "game/EnemyController5.h"

#include <cmath>

void EnemyController5::Update() {
  if (ScoreAndRemove()) return;
  MoveWithTraffic();
  if (float target; OffsetLaneChange(3.8f, 0, target)) StartSequence(MoveLeftRight(target));
}

engine::Sequence EnemyController5::MoveLeftRight(float target) {
  return SlideTo(target, std::fabs(target - gameObject().localPosition.x) * 0.5f);
}
