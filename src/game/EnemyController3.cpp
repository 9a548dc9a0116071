/*
 * Drives as traffic and, once near the player, slides out to a target and back to its starting x,
 * at 2 units per second each way. An impact ends the running leg and skips what follows, so the
 * slide leaves the car where it was hit.
 */
#include "game/EnemyController3.h"

#include <cmath>

#include "engine/Time.h"

using engine::Time;

void EnemyController3::Update() {
  if (ScoreAndRemove()) return;
  MoveWithTraffic();
  if (float target; OffsetLaneChange(5.0f, 0, target)) StartSequence(MoveLeftRight(target));
}

engine::Sequence EnemyController3::MoveLeftRight(float target) {
  engine::GameObject& go = gameObject();
  float startX = go.localPosition.x;
  // This is the time for one leg: a target 1 unit away takes 0.5 s out and 0.5 s back.
  double overTime = std::fabs(target - startX) * 0.5;
  double time = Time::time();
  while (Time::Before(time + overTime) && !_inImpact) {
    go.localPosition.x = startX + engine::Clamp01(static_cast<float>((Time::time() - time) / overTime)) * (target - startX);
    co_await engine::NextFrame();
  }
  // No snap to the target: the first step back, in this same frame, starts from it.
  time = Time::time();
  while (Time::Before(time + overTime) && !_inImpact) {
    go.localPosition.x = target + engine::Clamp01(static_cast<float>((Time::time() - time) / overTime)) * (startX - target);
    co_await engine::NextFrame();
  }
  if (!_inImpact) go.localPosition.x = startX;
}
