#include "game/EnemyController2.h"

#include <algorithm>
#include <cmath>

#include "game/GameController.h"

void EnemyController2::Update() {
  if (ScoreAndRemove()) return;
  MoveWithTraffic();
  if (LaneChangeDue(4.5f) && _gameController) {
    _hasMoveLeftRight = true;
    float x = gameObject().localPosition.x;
    auto r = _gameController->TargetDistanceMove(x);
    StartSequence(MoveLeftRight(std::clamp(x + r.value, r.minX, r.maxX)));
  }
}

engine::Sequence EnemyController2::MoveLeftRight(float target) {
  return SlideTo(target, std::fabs(target - gameObject().localPosition.x) / 2.2f);
}
