#include "app/Autopilot.h"

#include <cmath>
#include <string>

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "game/CarParams.h"
#include "game/GameParams.h"

namespace app {

namespace {

engine::Vec2 ScreenOf(engine::GameObject* o) {
  auto* c = o->GetComponent<engine::Collider>();
  return engine::Camera::WorldToScreen(c ? c->WorldCenter() : o->position());
}

int NumberIn(engine::GameObject* o) {
  if (!o) return 0;
  for (auto* c : o->GetComponents<engine::TextLabel>()) return std::atoi(c->text().c_str());
  return 0;
}

}  // namespace

engine::GameObject* Autopilot::Active(const std::string& name) {
  engine::Engine& e = engine::Engine::Get();
  if (scene_ != e.scenesLoaded()) {
    named_.clear();
    scene_ = e.scenesLoaded();
  }
  auto it = named_.find(name);
  if (it == named_.end()) {
    engine::GameObject* found = nullptr;
    for (engine::GameObject* o : e.objects())
      if (!o->IsDestroyed() && o->name == name) {
        found = o;
        break;
      }
    it = named_.emplace(name, engine::Ref(found)).first;
  }
  engine::GameObject* o = it->second.get();
  return o && o->activeInHierarchy() ? o : nullptr;
}

void Autopilot::Tap(engine::Vec2 p, bool pointerFree) {
  if (!pointerFree || down_ || releaseIn_ >= 0) return;
  engine::Input::Press(p);
  at_ = p;
  releaseIn_ = 1;
}

void Autopilot::Steer(float carX, float wantX, bool pointerFree) {
  float d = wantX - carX;
  bool tilt = GameParams::controlType != GameParams::TOUCH;
  if (tilt) {
    engine::Input::SetAccelX(std::fabs(d) < 0.05f ? 0.0f : std::clamp(d * 0.6f, -0.3f, 0.3f));
    return;
  }
  float W = static_cast<float>(engine::Screen::width), H = static_cast<float>(engine::Screen::height);
  if (std::fabs(d) < 0.06f) {
    if (down_ && pointerFree) {
      engine::Input::Release(at_);
      down_ = false;
    }
    return;
  }
  engine::Vec2 side{d > 0 ? W * 0.9f : W * 0.1f, H * 0.75f};
  if (!down_) {
    if (!pointerFree) return;
    engine::Input::Press(side);
    down_ = true;
  } else {
    engine::Input::Move(side);
  }
  at_ = side;
}

void Autopilot::Drive(bool pointerFree) {
  if (releaseIn_ >= 0) {
    if (releaseIn_-- == 0 && pointerFree) {
      engine::Input::Release(at_);
      releaseIn_ = -1;
    }
    return;
  }
  if (cooldown_ > 0) {
    --cooldown_;
    return;
  }
  // Overlays first: close the rating dialog, pay to go on or start again, resume a pause.
  if (auto* close = Active("ratingCloseBt")) {
    if (down_) return Steer(0, 0, pointerFree);
    cooldown_ = 10;
    return Tap(ScreenOf(close), pointerFree);
  }
  if (auto* again = Active("againBt")) {
    if (down_) return Steer(0, 0, pointerFree);
    cooldown_ = 30;
    auto* saveMe = Active("saveMeBt");
    bool canPay = saveMe && GameParams::coin >= NumberIn(Active("saveMeCoinText"));
    return Tap(ScreenOf(canPay ? saveMe : again), pointerFree);
  }
  if (auto* cont = Active("continueBt")) {
    cooldown_ = 10;
    return Tap(ScreenOf(cont), pointerFree);
  }
  if (auto* start = Active("startBt")) {
    cooldown_ = 30;
    return Tap(ScreenOf(start), pointerFree);
  }
  engine::GameObject* car = Active("player");
  if (!car) return;
  engine::Vec3 c = car->position();
  // Three lanes over the road as it is now: take the one whose nearest obstacle ahead is
  // furthest away, keep to the current one unless another is clearly better, and go for petrol.
  bool wide = false;
  for (engine::GameObject* o : engine::Engine::Get().collidables())
    if (o->tag == "wall" && o->activeInHierarchy()) {
      for (engine::Collider* col : o->colliders())
        for (const engine::Vec2& pt : col->points)
          if (pt.x < -1.3f) wide = true;
      if (wide) break;
    }
  // Inner lanes: a side hit pushes the car 0.85 sideways, which from an outer lane means the wall.
  const float lanes[3] = {wide ? -0.6f : -0.3f, wide ? 0.25f : 0.45f, wide ? 1.1f : 1.2f};
  float clear[3] = {1e9f, 1e9f, 1e9f};
  float petrol[3] = {0, 0, 0};
  for (engine::GameObject* o : engine::Engine::Get().collidables()) {
    if (o->IsDestroyed() || o->tag.empty() || o->tag == "wall" || !o->activeInHierarchy()) continue;
    engine::Vec3 p = o->position();
    // While the car is slower than the traffic, cars it has passed come back up from behind.
    float ahead = p.y - c.y;
    float behind = CarParams::speed < CarParams::ENEMY_SPEED ? -5.0f : -1.2f;
    if (ahead < behind || ahead > 7.0f) continue;
    if (ahead < 0) ahead = -ahead * 0.8f;
    float half = o->tag.rfind("struck", 0) == 0 ? 0.62f : 0.55f;
    for (int l = 0; l < 3; ++l) {
      if (std::fabs(p.x - lanes[l]) > half) continue;
      if (o->tag == "petrol")
        petrol[l] = 1;
      else
        clear[l] = std::min(clear[l], ahead);
    }
  }
  int here = 0;
  for (int l = 1; l < 3; ++l)
    if (std::fabs(c.x - lanes[l]) < std::fabs(c.x - lanes[here])) here = l;
  auto score = [&](int l) { return std::min(clear[l], 8.0f) + petrol[l] * 3 - std::abs(l - here) * 0.4f; };
  int best = here;
  for (int l = 0; l < 3; ++l)
    if (score(l) > score(best) + 0.3f) best = l;
  // Never cut through a lane that is blocked right beside the car.
  if (std::abs(best - here) == 2 && clear[1] < 1.5f) best = here;
  float want = lanes[best];
  Steer(c.x, want, pointerFree);
}

}  // namespace app
