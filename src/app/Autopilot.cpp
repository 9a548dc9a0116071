#include "app/Autopilot.h"

#include <cmath>
#include <string>

#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "game/GameParams.h"

namespace app {

namespace {

engine::Vec2 ScreenOf(engine::GameObject* o) {
  auto* c = o->GetComponent<engine::Collider>();
  return engine::Camera::WorldToScreen(c ? c->WorldCenter() : o->position());
}

bool IsVehicle(const std::string& tag) {
  return tag.rfind("enemy", 0) == 0 || tag == "struck_1" || tag == "struck_2" || tag == "orb";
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
  if (auto* title = Active("tapToStart")) {
    cooldown_ = 30;
    return Tap(engine::Camera::WorldToScreen(title->position()), pointerFree);
  }
  engine::GameObject* car = Active("player");
  if (!car) return;
  engine::Vec3 c = car->position();
  // Keep to the road whatever its width; the bot aims for the middle lane by default.
  float want = 0.45f, nearest = 1e9f;
  // Everything on the road has a collider.
  for (engine::GameObject* o : engine::Engine::Get().collidables()) {
    if (o->IsDestroyed() || o->tag.empty() || o->tag == "wall" || !o->activeInHierarchy()) continue;
    engine::Vec3 p = o->position();
    float ahead = p.y - c.y;
    if (ahead < -0.6f || ahead > 4.5f) continue;
    if (IsVehicle(o->tag) && std::fabs(p.x - c.x) < 0.8f && ahead < nearest) {
      nearest = ahead;
      // Pass on the side with more room.
      want = p.x > 0.45f ? p.x - 0.9f : p.x + 0.9f;
    } else if (o->tag == "petrol" && nearest > 1e8f && ahead > 0.5f) {
      want = p.x;
    }
  }
  want = std::clamp(want, -0.45f, 1.35f);
  Steer(c.x, want, pointerFree);
}

}  // namespace app
