/*
 * Scrolls the line with the road until RemoveOutsideBand ends the frame early.
 */
#include "game/StartBoxController.h"

void StartBoxController::Update() {
  if (RemoveOutsideBand()) return;
  MoveWithRoad();
}
