/*
 * Plays a time-ordered script against the run's clock. The constructor splits the events into a
 * pointer queue and a queue for the rest, and each Deliver call empties the second of what is due
 * but takes at most one event from the first. An object tap is resolved to a point only when it
 * comes due.
 */
#include "app/ScriptPlayer.h"

#include <string>
#include <utility>

#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Render.h"

namespace app {

// The first match in the engine's order wins; a match without a collider is passed over and the
// search goes on.
std::optional<engine::Vec2> TapPoint(const std::string& name) {
  for (engine::GameObject* o : engine::Engine::Get().objects())
    if (!o->IsDestroyed() && o->name == name && o->activeInHierarchy())
      if (auto* c = o->GetComponent<engine::Collider>()) return engine::Camera::WorldToScreen(c->WorldCenter());
  return std::nullopt;
}

namespace {
// A clock summed from steps such as 1/60 can land just under a whole time; without this slack the
// event would slip a frame.
constexpr double kEps = 1e-6;
}  // namespace

ScriptPlayer::ScriptPlayer(std::vector<ScriptEvent> events) {
  for (auto& e : events) {
    bool pointer = e.kind == ScriptEvent::Kind::Press || e.kind == ScriptEvent::Kind::Release ||
                   e.kind == ScriptEvent::Kind::TapObj;
    (pointer ? pointer_ : other_).push_back(std::move(e));
  }
}

void ScriptPlayer::DeliverOther(const ScriptEvent& e, InputRouter& router) {
  using Kind = InputEvent::Kind;
  switch (e.kind) {
    case ScriptEvent::Kind::Back: router.Apply(InputEvent::Of(Kind::Back)); break;
    case ScriptEvent::Kind::Tilt: router.Apply(InputEvent::Of(Kind::Tilt, e.x)); break;
    case ScriptEvent::Kind::Background: router.Apply(InputEvent::Of(Kind::Background)); break;
    case ScriptEvent::Kind::Foreground: router.Apply(InputEvent::Of(Kind::Foreground)); break;
    case ScriptEvent::Kind::Pad:
      if (e.name == "detach") {
        pad_.Detach();
      } else if (pad_.Attach() && e.name != "attach") {
        pad_.Button(e.name, e.down);
      }
      break;
    case ScriptEvent::Kind::Axis:
      if (pad_.Attach()) pad_.Axis(e.name, e.x);
      break;
    case ScriptEvent::Kind::Key: VirtualPad::Key(e.name, e.down); break;
    default: break;
  }
}

bool ScriptPlayer::Deliver(double now, InputRouter& router) {
  using Kind = InputEvent::Kind;
  while (!other_.empty() && other_.front().time <= now + kEps) {
    ScriptEvent e = other_.front();
    other_.pop_front();
    DeliverOther(e, router);
  }
  if (pointer_.empty() || pointer_.front().time > now + kEps) return false;
  ScriptEvent e = pointer_.front();
  pointer_.pop_front();
  if (e.kind == ScriptEvent::Kind::TapObj) {
    std::optional<engine::Vec2> at = TapPoint(e.name);
    if (!at) {
      engine::Log::Warn("script line " + std::to_string(e.line) + ": no active object named '" + e.name + "'");
      return false;
    }
    engine::Vec2 p = *at;
    e.kind = ScriptEvent::Kind::Press;
    e.x = p.x;
    e.y = p.y;
    ScriptEvent up = e;
    up.kind = ScriptEvent::Kind::Release;
    // Put at the front with the press's time and point, the release goes out on the next call,
    // ahead of other pointer events, even if the object has moved.
    pointer_.push_front(up);
  }
  router.Apply(InputEvent::Of(e.kind == ScriptEvent::Kind::Press ? Kind::Press : Kind::Release, e.x, e.y));
  return true;
}

}  // namespace app
