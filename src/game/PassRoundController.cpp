/*
 * Lifts its object 3 units while fading it out over 1.5 seconds, then destroys it.
 */
#include "game/PassRoundController.h"

#include "engine/Engine.h"
#include "engine/Render.h"
#include "engine/Time.h"

using engine::Time;

void PassRoundController::Start() { StartSequence(LiveSched()); }

engine::Sequence PassRoundController::LiveSched() {
  engine::GameObject& go = gameObject();
  float ystart = go.localPosition.y;
  const double overTime = 1.5;
  double time = Time::time();
  auto* spr = go.GetComponent<engine::SpriteRenderer>();
  while (Time::Before(time + overTime)) {
    // Halfway, at 0.75 seconds, t is 0.5, so alpha is 0.5 and the object stands 1.5 above ystart.
    float t = engine::Clamp01(static_cast<float>((Time::time() - time) / overTime));
    if (spr) spr->color = {1, 1, 1, 1 - t};
    go.localPosition.y = ystart + 3 * t;
    co_await engine::NextFrame();
  }
  engine::Engine::Get().Destroy(&go);
}
