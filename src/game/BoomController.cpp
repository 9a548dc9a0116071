/*
 * Moves the explosion down by speed times the scaled frame step, so it stands still at time scale
 * 0.
 */
#include "game/BoomController.h"

#include "engine/Engine.h"
#include "engine/Time.h"
#include "game/CarParams.h"

using engine::Time;

void BoomController::Start() { engine::Engine::Get().DestroyAfter(&gameObject(), 1.0); }

void BoomController::Update() {
  gameObject().localPosition.y -= CarParams::speed * static_cast<float>(Time::deltaTime());
}
