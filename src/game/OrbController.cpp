/*
 * Each update moves the orb with the road unless RemoveOutsideBand returns true.
 */
#include "game/OrbController.h"

void OrbController::Update() {
  if (RemoveOutsideBand()) return;
  MoveWithRoad();
}
