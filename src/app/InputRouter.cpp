#include "app/InputRouter.h"

#include <algorithm>
#include <cmath>

#include "ads/Host.h"
#include "engine/Engine.h"
#include "engine/Events.h"
#include "engine/Input.h"
#include "engine/Physics.h"
#include "engine/Render.h"

namespace app {

using engine::GameObject;
using engine::Vec2;

namespace {

bool Reachable(const GameObject* o) {
  if (!o || o->IsDestroyed() || !o->activeInHierarchy()) return false;
  for (const engine::Collider* c : o->colliders())
    if (c->enabled) return true;
  return false;
}

std::optional<Vec2> DirectionOf(const std::string& name) {
  if (name == "left" || name == "dpleft") return Vec2{-1, 0};
  if (name == "right" || name == "dpright") return Vec2{1, 0};
  if (name == "up" || name == "dpup") return Vec2{0, -1};
  if (name == "down" || name == "dpdown") return Vec2{0, 1};
  return std::nullopt;
}

float Dead(float v) { return std::fabs(v) > InputRouter::kDeadZone ? std::clamp(v, -1.0f, 1.0f) : 0.0f; }

}  // namespace

InputRouter::InputRouter(std::function<void(bool)> setBackground) : setBackground_(std::move(setBackground)) {
  engine::Report::onKnock = [this](engine::Report::Knock k) { Knock(k); };
}

InputRouter::~InputRouter() {
  engine::Report::onKnock = nullptr;
  engine::Input::SetSteeringTouch(std::nullopt);
}

void InputRouter::Apply(const InputEvent& e) {
  if (observer) observer(e);
  using Kind = InputEvent::Kind;
  switch (e.kind) {
    // Queued: a frame takes at most one pointer change, the rest wait for frames of their own.
    case Kind::Press: shown_ = false; engine::Input::QueuePress({e.x, e.y}); break;
    case Kind::Release: shown_ = false; engine::Input::QueueRelease({e.x, e.y}); break;
    case Kind::Move: shown_ = false; engine::Input::Move({e.x, e.y}); break;
    case Kind::Back: engine::Input::Back(); break;
    case Kind::Tilt: sensor_ = e.x; Steer(); break;
    case Kind::Background: setBackground_(true); break;
    case Kind::Foreground: setBackground_(false); break;
    case Kind::Key: OnKey(e); break;
    case Kind::PadButton: OnButton(e); break;
    case Kind::PadAxis: OnAxis(e); break;
    case Kind::PadAttach: {
      int id = static_cast<int>(e.x);
      if (!pads_.count(id)) {
        pads_[id];
        order_.push_back(id);
      }
      shown_ = true;  // a controller player sees where the focus is from the start
      engine::Input::SetControllerConnected(true);
      break;
    }
    case Kind::PadDetach: Detach(static_cast<int>(e.x)); break;
  }
}

void InputRouter::Frame() { Reconcile(); }

std::vector<GameObject*> InputRouter::Accepted(bool* driving) const {
  if (driving) *driving = false;
  if (!engine::Engine::Exists()) return {};
  // The full-screen ad covers the frozen game: its close button is all there is to press.
  if (ads::Host::Covering()) {
    GameObject* close = ads::Host::CloseButton();
    if (Reachable(close)) return {close};
    return {};
  }
  engine::Report::Buttons b = engine::Report::Current();
  if (driving) *driving = b.driving;
  return b.accepted;
}

// The focus stays on its button while that still takes a press, even as others of its overlay
// wake up (a video loads under the reward layer). An overlay shares no button with the one it
// opens over or closes to, so one that opens starts on its first button.
GameObject* InputRouter::Resolve(const std::vector<GameObject*>& list) const {
  if (list.empty()) return nullptr;
  if (focus_ && std::find(list.begin(), list.end(), focus_.get()) != list.end()) return focus_.get();
  return list.front();
}

void InputRouter::Reconcile() { focus_ = Resolve(Accepted()); }

GameObject* InputRouter::Focus() const { return shown_ ? focus_.get() : nullptr; }

std::optional<std::string> InputRouter::FocusName() const {
  if (GameObject* f = Focus()) return f->name;
  return std::nullopt;
}

std::vector<GameObject*> InputRouter::Ring() {
  if (!shown_) return {};
  return ring_.Around(Resolve(Accepted()));
}

void InputRouter::Direction(Vec2 dir) {
  Reconcile();
  if (!focus_) return;
  if (!shown_) {
    shown_ = true;  // the first step only shows where the focus is
    return;
  }
  std::vector<GameObject*> list = Accepted();
  std::vector<Vec2> centres;
  for (GameObject* o : list) centres.push_back(ScreenCentre(*o));
  if (auto next = NearestThatWay(ScreenCentre(*focus_), dir, centres)) focus_ = list[*next];
}

// A press through the ring is a tap at the button's centre: the scene's own press rules take it.
void InputRouter::Activate(bool down, const std::string& source) {
  if (!down) {
    if (pressedBy_ != source) return;
    pressedBy_.reset();
    engine::Input::QueueRelease(pressedAt_);
    return;
  }
  if (pressedBy_) return;
  Reconcile();
  shown_ = true;
  if (!focus_) return;
  pressedAt_ = ScreenCentre(*focus_);
  pressedBy_ = source;
  engine::Input::QueuePress(pressedAt_);
}

void InputRouter::OnKey(const InputEvent& e) {
  const std::string& k = e.name;
  if (e.down && keys_.count(k)) return;  // a key's repeats are no new press
  if (e.down)
    keys_.insert(k);
  else
    keys_.erase(k);
  bool driving = false;
  Accepted(&driving);
  if (auto dir = DirectionOf(k)) {
    if (e.down && !driving) Direction(*dir);
    Steer();
  } else if (k == "return" || k == "space") {
    Activate(e.down, "key " + k);
  } else if (k == "escape") {
    if (e.down) engine::Input::Back();
  } else if (k == "p") {
    if (e.down && driving) engine::Input::Back();
  }
  if (e.down) shown_ = true;  // no pointer: from now on the player sees where the focus is
}

void InputRouter::OnButton(const InputEvent& e) {
  int id = static_cast<int>(e.x);
  auto it = pads_.find(id);
  if (it == pads_.end()) return;  // only attached pads are heard
  lastPad_ = id;
  Pad& pad = it->second;
  const std::string& b = e.name;
  if (e.down && pad.held.count(b)) return;
  if (e.down)
    pad.held.insert(b);
  else
    pad.held.erase(b);
  bool driving = false;
  Accepted(&driving);
  if (auto dir = DirectionOf(b)) {
    if (e.down && !driving) Direction(*dir);
    Steer();
  } else if (b == "a") {
    Activate(e.down, "pad " + std::to_string(id) + " a");
  } else if (b == "b" || b == "back") {
    if (e.down) engine::Input::Back();
  } else if (b == "start") {
    if (e.down && driving) engine::Input::Back();
  }
  if (e.down) shown_ = true;
}

void InputRouter::OnAxis(const InputEvent& e) {
  int id = static_cast<int>(e.y);
  auto it = pads_.find(id);
  if (it == pads_.end()) return;
  Pad& pad = it->second;
  float v = std::clamp(e.x, -1.0f, 1.0f);
  if (Dead(v) != 0) lastPad_ = id;
  pad.axes[e.name] = v;
  // Past the step line the stick moves the focus once; back near the middle it may step again.
  int& side = pad.stickSide[e.name];
  int now = v >= kStickStep ? 1 : v <= -kStickStep ? -1 : std::fabs(v) < kStickRelease ? 0 : side;
  if (now != side) {
    side = now;
    bool driving = false;
    Accepted(&driving);
    if (now != 0 && !driving) {
      float s = static_cast<float>(now);
      if (e.name == "leftx") Direction({s, 0});
      if (e.name == "lefty") Direction({0, s});
    }
  }
  Steer();
}

void InputRouter::Detach(int id) {
  auto it = pads_.find(id);
  if (it == pads_.end()) return;
  bool wasSteering = SteeringPad() == id;
  pads_.erase(it);
  std::erase(order_, id);
  if (lastPad_ == id) lastPad_ = -1;
  if (pressedBy_ && pressedBy_->rfind("pad " + std::to_string(id) + " ", 0) == 0) Activate(false, *pressedBy_);
  engine::Input::SetControllerConnected(!pads_.empty());
  Steer();
  bool driving = false;
  Accepted(&driving);
  // As a phone's pad dropping out mid-race would: the race waits for the player.
  if (wasSteering && driving) engine::Input::Back();
}

int InputRouter::SteeringPad() const {
  if (pads_.count(lastPad_)) return lastPad_;
  return order_.empty() ? -1 : order_.front();
}

// Held keys, d-pads and sticks steer: as a held touch on that half of the screen (touch mode)
// and as the acceleration (tilt mode); the car reads the one its mode uses.
void InputRouter::Steer() {
  float keys = static_cast<float>(keys_.count("right")) - static_cast<float>(keys_.count("left"));
  float stick = 0;
  for (const auto& [id, pad] : pads_) {
    keys += static_cast<float>(pad.held.count("dpright")) - static_cast<float>(pad.held.count("dpleft"));
    auto x = pad.axes.find("leftx");
    if (x != pad.axes.end()) stick += Dead(x->second);
  }
  stick = std::clamp(stick, -1.0f, 1.0f);
  engine::Input::SetAccelX(sensor_ + kKeyTilt * keys + kStickTilt * stick);
  float side = keys + stick;
  if (side == 0) {
    engine::Input::SetSteeringTouch(std::nullopt);
  } else {
    auto w = static_cast<float>(engine::Screen::width), h = static_cast<float>(engine::Screen::height);
    engine::Input::SetSteeringTouch(Vec2{side > 0 ? w * 0.75f : w * 0.25f, h * 0.5f});
  }
}

void InputRouter::Knock(engine::Report::Knock k) {
  double low = 1, high = 1;
  int ms = 400;
  if (k == engine::Report::Knock::SideHit) {
    low = 0.4;
    high = 0;
    ms = 150;
  }
  // The trace tells what the player's controller felt; a phone's vibrator needs no controller.
  if (!pads_.empty()) engine::Events::Emit({{"rumble", {{"low", low}, {"high", high}, {"ms", ms}}}});
  if (rumble) rumble(static_cast<float>(low), static_cast<float>(high), ms);
}

}  // namespace app
