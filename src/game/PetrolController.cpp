/*
 * Each frame moves the can unless it was removed, and contacts are judged by tag alone.
 */
#include "game/PetrolController.h"

#include "engine/Engine.h"

void PetrolController::Update() {
  if (RemoveOutsideBand()) return;
  MoveWithTraffic();
}

void PetrolController::OnTriggerEnter(engine::Collider& other) {
  if (other.gameObject().tag != "orb") engine::Engine::Get().Destroy(&gameObject());
}
