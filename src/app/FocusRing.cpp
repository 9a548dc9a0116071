#include "app/FocusRing.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/Physics.h"

namespace app {

using engine::GameObject;
using engine::Vec2;

namespace {
// World units at the game's camera: the ring's stroke, its gap around the collider and a corner's side.
constexpr float kStroke = 0.07f;
constexpr float kGap = 0.06f;
constexpr float kCorner = 0.22f;
// Nearer than every scene object and the full-screen ad.
constexpr float kZ = -50;
}  // namespace

// `dir` must have length 1 for the costs to be pixels. Going right, a button 100 ahead and 30
// aside costs 160, so one straight ahead at 150 wins.
std::optional<size_t> NearestThatWay(Vec2 from, Vec2 dir, const std::vector<Vec2>& candidates) {
  std::optional<size_t> best;
  float bestCost = 0;
  for (size_t i = 0; i < candidates.size(); ++i) {
    Vec2 d{candidates[i].x - from.x, candidates[i].y - from.y};
    float ahead = d.x * dir.x + d.y * dir.y;
    float aside = std::fabs(d.x * dir.y - d.y * dir.x);
    // The one-pixel minimum also rules out the focused button itself; exactly 45 degrees still
    // passes.
    if (ahead <= 1 || aside > ahead) continue;
    float cost = ahead + 2 * aside;
    if (!best || cost < bestCost) {
      best = i;
      bestCost = cost;
    }
  }
  return best;
}

namespace {
// The collider's centre and size in world units.
struct Box {
  engine::Vec3 centre;
  Vec2 size;
};
// The first enabled collider counts. Sizes are made positive because a mirrored object has a
// negative scale, and an object without one gets a half-unit box.
Box BoxOf(const GameObject& o) {
  for (const engine::Collider* c : o.colliders())
    if (c->enabled) {
      Vec2 s = o.lossyScale();
      Vec2 size{std::fabs(c->size.x * s.x), std::fabs((c->shape == engine::Collider::Shape::Circle ? c->size.x : c->size.y) * s.y)};
      return {c->WorldCenter(), size};
    }
  return {o.position(), {0.5f, 0.5f}};
}
}  // namespace

Vec2 ScreenCentre(const GameObject& button) { return engine::Camera::WorldToScreen(BoxOf(button).centre); }

RingPicture::RingPicture() : root_(std::make_unique<GameObject>("focusRing")) {
  corner_ = engine::Sprite::Art("focus_corner", kCorner, kCorner);
  for (size_t i = 0; i < parts_.size(); ++i) {
    owned_.push_back(std::make_unique<GameObject>("focusRing" + std::to_string(i)));
    GameObject* p = owned_.back().get();
    p->SetParent(root_.get());
    auto& sr = p->AddComponent<engine::SpriteRenderer>();
    sr.color = engine::Color::White();
    // Edges get no sprite here, as their length depends on the button.
    if (i < 4) {
      sr.sprite = corner_;
      p->localRotation = -90.0f * static_cast<float>(i);  // top-left, top-right, bottom-right, bottom-left
    }
    parts_[i] = p;
  }
}

engine::SpriteRef RingPicture::Edge(float length) {
  // Rounding to hundredths lets near-equal lengths share one sprite: 1.824 and 1.82 both use key
  // 182. The minimum of 1 keeps the length above zero.
  int key = std::max(1, static_cast<int>(std::lround(length * 100)));
  auto& s = edges_[key];
  if (!s) s = engine::Sprite::Art("focus_edge", static_cast<float>(key) / 100, kStroke);
  return s;
}

std::vector<GameObject*> RingPicture::Around(const GameObject* button) {
  if (!button) return {};
  Box b = BoxOf(*button);
  // The ring's outer edges, kept on the screen: by a button in a corner it comes in over the
  // button's edge rather than running off the screen.
  const float out = kGap + kStroke;
  const Vec2 topLeft = engine::Camera::ScreenToWorld({0, 0});
  const Vec2 bottomRight = engine::Camera::ScreenToWorld(
      {static_cast<float>(engine::Screen::width), static_cast<float>(engine::Screen::height)});
  const float l = std::max(b.centre.x - b.size.x * 0.5f - out, topLeft.x);
  const float r = std::min(b.centre.x + b.size.x * 0.5f + out, bottomRight.x);
  const float bottom = std::max(b.centre.y - b.size.y * 0.5f - out, bottomRight.y);
  const float top = std::min(b.centre.y + b.size.y * 0.5f + out, topLeft.y);
  // Half the distance between the stroke's centre lines.
  const float hw = std::max(0.0f, (r - l - kStroke) * 0.5f);
  const float hh = std::max(0.0f, (top - bottom - kStroke) * 0.5f);
  root_->localPosition = {(l + r) * 0.5f, (bottom + top) * 0.5f, kZ};
  // A corner's art is its top-left one, its stroke's centre line kStroke/2 in from its sides.
  const float in = kCorner * 0.5f - kStroke * 0.5f;
  const Vec2 corners[4] = {{-hw + in, hh - in}, {hw - in, hh - in}, {hw - in, -hh + in}, {-hw + in, -hh + in}};
  for (int i = 0; i < 4; ++i) parts_[i]->localPosition = {corners[i].x, corners[i].y, 0};
  const float across = std::max(0.01f, 2 * hw + kStroke - 2 * kCorner), up = std::max(0.01f, 2 * hh + kStroke - 2 * kCorner);
  struct Side {
    Vec2 at;
    float rot, length;
  };
  const Side sides[4] = {{{0, hh}, 0, across}, {{hw, 0}, -90, up}, {{0, -hh}, 180, across}, {{-hw, 0}, 90, up}};
  for (int i = 0; i < 4; ++i) {
    GameObject* p = parts_[4 + i];
    p->localPosition = {sides[i].at.x, sides[i].at.y, 0};
    p->localRotation = sides[i].rot;
    p->GetComponent<engine::SpriteRenderer>()->sprite = Edge(sides[i].length);
  }
  return {parts_.begin(), parts_.end()};
}

}  // namespace app
