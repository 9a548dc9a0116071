/*
 * Each frame scores, checks for removal, then updates the engine sound and moves.
 */
#include "game/StruckController1.h"

#include "game/CarParams.h"

void StruckController1::Start() { engine = gameObject().GetComponent<engine::AudioSource>(); }

void StruckController1::AddScore() { TruckScore(); }

void StruckController1::Update() {
  // Scoring comes before the removal check, whose early return would skip it.
  if (gameObject().localPosition.y <= CarParams::Y_TO_ADD_SCORE) AddScore();
  if (RemoveOutsideBand()) return;
  TruckEngine(engine);
  MoveWithTraffic();
}

void StruckController1::OnTriggerEnter(engine::Collider& other) {
  if (other.gameObject().tag == "wall") ExplodeWithoutPoints();
}
