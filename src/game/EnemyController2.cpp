/*
 * Drives as traffic and slides once to its lane target at 2.2 units per second.
 */
#include "game/EnemyController2.h"

#include <cmath>

void EnemyController2::Update() {
  if (ScoreAndRemove()) return;
  MoveWithTraffic();
  if (float target; OffsetLaneChange(4.5f, 0, target)) StartSequence(MoveLeftRight(target));
}

engine::Sequence EnemyController2::MoveLeftRight(float target) {
  return SlideTo(target, std::fabs(target - gameObject().localPosition.x) / 2.2f);
}
