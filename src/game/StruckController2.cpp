/*
 * Works through score, removal, engine sound and driving each frame, then asks OffsetLaneChange
 * whether to start a slide to the target it fills in.
 */
#include "game/StruckController2.h"

#include <cmath>

#include "game/CarParams.h"

void StruckController2::Start() { engine = gameObject().GetComponent<engine::AudioSource>(); }

void StruckController2::AddScore() { TruckScore(); }

void StruckController2::Update() {
  if (gameObject().localPosition.y <= CarParams::Y_TO_ADD_SCORE) AddScore();
  if (RemoveOutsideBand()) return;
  TruckEngine(engine);
  MoveWithTraffic();
  // A truck is wider: it keeps a little further from the road's bounds.
  if (float target; OffsetLaneChange(7.0f, 0.07f, target)) StartSequence(MoveLeftRight(target));
}

engine::Sequence StruckController2::MoveLeftRight(float target) {
  // The second argument grows with the distance, so 3 units give 2; fabs keeps it positive for a
  // move to the left.
  return SlideTo(target, std::fabs(target - gameObject().localPosition.x) / 1.5f);
}

void StruckController2::OnTriggerEnter(engine::Collider& other) {
  if (other.gameObject().tag == "wall") ExplodeWithoutPoints();
}
