/*
 * Drives as traffic and slides once to the player's side at 2 units per second.
 */
#include "game/EnemyController6.h"

#include <algorithm>
#include <cmath>

#include "game/GameController.h"

void EnemyController6::Update() {
  if (ScoreAndRemove()) return;
  MoveWithTraffic();
  if (LaneChangeDue(3.8f) && _gameController) {
    _hasMoveLeftRight = true;
    float x = gameObject().localPosition.x;
    auto r = _gameController->DistanceAndRange(x);
    // The bound on the chosen side is enough: from x 1 with value 0.9 and the player further
    // right, 1.9 becomes a maxX of 1.65.
    float target = x < _player->localPosition.x ? std::min(x + r.value, r.maxX) : std::max(x - r.value, r.minX);
    StartSequence(MoveLeftRight(target));
  }
}

engine::Sequence EnemyController6::MoveLeftRight(float target) {
  return SlideTo(target, std::fabs(target - gameObject().localPosition.x) * 0.5f);
}
