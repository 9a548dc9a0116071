/*
 * Works out world transforms on demand by walking parent links, with nothing cached, so a changed
 * local value shows in the next read. Reading goes down from the root through TransformPoint, and
 * SetPosition runs the same steps backwards. Attaching a component files it by kind before the
 * engine hears of it. Messages and new sequences run inside the call that starts them.
 */
#include "engine/Object.h"

#include <algorithm>
#include <cmath>

#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Physics.h"
#include "engine/Render.h"

namespace engine {

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
}

void Behaviour::StartSequence(Sequence seq) {
  if (seq.Done()) return;
  // Stored before it resumes, and on the heap: if its first stretch starts another sequence,
  // sequences_ may grow without moving the one that is running.
  auto owned = std::make_unique<Sequence>(std::move(seq));
  Sequence* s = owned.get();
  sequences_.push_back(std::move(owned));
  s->Resume();
  // Runs to its first wait; a sequence that already ended is dropped at the next pass.
}

Ref::Ref(GameObject* o) {
  // Copies the object's own weak handle; while self_ is unset, the Ref tests as none.
  if (o) w_ = o->self_;
}

bool GameObject::activeInHierarchy() const {
  for (const GameObject* o = this; o; o = o->parent_)
    if (!o->active_) return false;
  return true;
}

// Setting the same parent again moves the object to the end of the child list. p must not be this
// object or one of its descendants, or the walks up the parents never end.
void GameObject::SetParent(GameObject* p) {
  if (parent_) {
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
  }
  parent_ = p;
  if (p) p->children_.push_back(this);
}

GameObject* GameObject::FindChild(const std::string& childName) const {
  for (GameObject* c : children_)
    if (c->name == childName) return c;
  return nullptr;
}

Vec3 GameObject::TransformPoint(Vec3 local) const {
  Vec2 s = lossyScale();
  float r = rotation() * kDegToRad;
  // Scale, then turn, then shift: with scale 2, rotation 90 and position (5, 5), local (1, 0)
  // lands at (5, 7). z is only shifted.
  float lx = local.x * s.x, ly = local.y * s.y;
  Vec3 p = position();
  return {p.x + lx * std::cos(r) - ly * std::sin(r), p.y + lx * std::sin(r) + ly * std::cos(r),
          p.z + local.z};
}

Vec3 GameObject::position() const {
  if (!parent_) return localPosition;
  return parent_->TransformPoint(localPosition);
}

void GameObject::SetPosition(Vec3 world) {
  if (!parent_) {
    localPosition = world;
    return;
  }
  Vec3 pp = parent_->position();
  Vec2 s = parent_->lossyScale();
  float r = -parent_->rotation() * kDegToRad;
  float dx = world.x - pp.x, dy = world.y - pp.y;
  float lx = dx * std::cos(r) - dy * std::sin(r);
  float ly = dx * std::sin(r) + dy * std::cos(r);
  // A zero scale has no inverse, so that axis becomes 0.
  localPosition = {s.x != 0 ? lx / s.x : 0, s.y != 0 ? ly / s.y : 0, world.z - pp.z};
}

float GameObject::rotation() const {
  float r = localRotation;
  for (const GameObject* o = parent_; o; o = o->parent_) r += o->localRotation;
  return r;
}

Vec2 GameObject::lossyScale() const {
  Vec2 s = localScale;
  for (const GameObject* o = parent_; o; o = o->parent_) {
    s.x *= o->localScale.x;
    s.y *= o->localScale.y;
  }
  return s;
}

void GameObject::Translate(Vec3 d) {
  // Along the object's own axes, in world units (its scale does not stretch the step).
  float r = rotation() * kDegToRad;
  Vec3 w{d.x * std::cos(r) - d.y * std::sin(r), d.x * std::sin(r) + d.y * std::cos(r), d.z};
  if (!parent_) {
    localPosition = localPosition + w;
    return;
  }
  SetPosition(position() + w);
}

void GameObject::Teleport(Vec3 newLocalPosition) {
  localPosition = newLocalPosition;
  // The next step sees the jump; steps do not run while the clock stands, so it waits for one.
  teleportStep_ = Physics::steps() + 1;
}

void GameObject::SendMessage(const std::string& message) {
  for (Behaviour* b : behaviours_) {
    // Neither enabled nor the active state is checked, so a disabled behaviour still answers.
    auto it = b->messages_.find(message);
    if (it != b->messages_.end()) it->second();
  }
}

void GameObject::Attach(std::unique_ptr<Component> c) {
  c->owner_ = this;
  Component* raw = c.get();
  // Sorted once here, so the frame's loops never ask each component what it is.
  if (auto* b = dynamic_cast<Behaviour*>(raw)) behaviours_.push_back(b);
  if (auto* col = dynamic_cast<Collider*>(raw)) colliders_.push_back(col);
  if (auto* a = dynamic_cast<AudioSource*>(raw)) audio_.push_back(a);
  if (auto* sr = dynamic_cast<SpriteRenderer*>(raw)) sprites_.push_back(sr);
  if (auto* tl = dynamic_cast<TextLabel*>(raw)) labels_.push_back(tl);
  components_.push_back(std::move(c));
  if (Engine::Exists()) Engine::Get().NoteAttached(raw);
}

}  // namespace engine
