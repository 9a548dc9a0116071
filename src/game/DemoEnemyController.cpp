/*
 * Moves a decorative car down the screen by the difference of the two shared speeds and destroys
 * it once its y leaves the removal band.
 */
#include "game/DemoEnemyController.h"

#include "engine/Engine.h"
#include "engine/Time.h"
#include "game/CarParams.h"

void DemoEnemyController::Update() {
  float y = gameObject().localPosition.y;
  if (y <= CarParams::ENEMY_MIN_Y_TO_REMOVE || y >= CarParams::ENEMY_MAX_Y_TO_REMOVE) {
    engine::Engine::Get().Destroy(&gameObject());
    return;
  }
  gameObject().localPosition.y -=
      (CarParams::speed - CarParams::ENEMY_SPEED) * static_cast<float>(engine::Time::deltaTime());
}
