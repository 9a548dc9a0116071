#include "game/EnemyController5.h"

#include <algorithm>
#include <cmath>

#include "game/GameController.h"

void EnemyController5::Update() {
  if (ScoreAndRemove()) return;
  MoveWithTraffic();
  if (LaneChangeDue(3.8f) && _gameController) {
    _hasMoveLeftRight = true;
    float x = gameObject().localPosition.x;
    auto r = _gameController->TargetDistanceMove(x);
    StartSequence(MoveLeftRight(std::clamp(x + r.value, r.minX, r.maxX)));
  }
}

engine::Sequence EnemyController5::MoveLeftRight(float target) {
  return SlideTo(target, std::fabs(target - gameObject().localPosition.x) * 0.5f);
}
