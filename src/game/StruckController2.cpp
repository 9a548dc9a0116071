#include "game/StruckController2.h"

#include "game/CarParams.h"

#include <algorithm>
#include <cmath>

#include "game/GameController.h"

void StruckController2::Start() { engine = gameObject().GetComponent<engine::AudioSource>(); }

void StruckController2::AddScore() { TruckScore(); }

void StruckController2::Update() {
  if (gameObject().localPosition.y <= CarParams::Y_TO_ADD_SCORE) AddScore();
  if (RemoveOutsideBand()) return;
  TruckEngine(engine);
  MoveWithTraffic();
  if (LaneChangeDue(7.0f) && _gameController) {
    _hasMoveLeftRight = true;
    float x = gameObject().localPosition.x;
    auto r = _gameController->TargetDistanceMove(x);
    // A truck is wider: it keeps a little further from the road's bounds.
    StartSequence(MoveLeftRight(std::clamp(x + r.value, r.minX + 0.07f, r.maxX - 0.07f)));
  }
}

engine::Sequence StruckController2::MoveLeftRight(float target) {
  return SlideTo(target, std::fabs(target - gameObject().localPosition.x) / 1.5f);
}

void StruckController2::OnTriggerEnter(engine::Collider& other) {
  if (other.gameObject().tag == "wall") ExplodeWithoutPoints();
}
