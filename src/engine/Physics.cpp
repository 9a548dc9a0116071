#include "engine/Physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace engine {

namespace {

constexpr float kDegToRad = 3.14159265358979f / 180.0f;

// Box2D's debug build asserts on world changes inside callbacks: collect, dispatch later.
class ContactCollector : public b2ContactListener {
 public:
  void BeginContact(b2Contact* c) override {
    auto* a = reinterpret_cast<Collider*>(c->GetFixtureA()->GetUserData().pointer);
    auto* b = reinterpret_cast<Collider*>(c->GetFixtureB()->GetUserData().pointer);
    if (a && b && a != b) pairs.emplace_back(a, b);
  }
  std::vector<std::pair<Collider*, Collider*>> pairs;
};

std::unique_ptr<b2World> world_;
ContactCollector collector;

void BuildFixture(Collider& c, b2Body* body, Vec2 scale) {
  b2FixtureDef fd;
  fd.isSensor = true;
  fd.userData.pointer = reinterpret_cast<uintptr_t>(&c);
  float sx = std::max(std::fabs(scale.x), 1e-4f), sy = std::max(std::fabs(scale.y), 1e-4f);
  b2PolygonShape poly;
  b2CircleShape circle;
  if (c.shape == Collider::Shape::Circle) {
    circle.m_p.Set(c.offset.x * sx, c.offset.y * sy);
    circle.m_radius = std::max(0.5f * c.size.x * std::max(sx, sy), 0.01f);
    fd.shape = &circle;
  } else if (c.shape == Collider::Shape::Polygon && c.points.size() >= 3) {
    b2Vec2 pts[b2_maxPolygonVertices];
    int n = static_cast<int>(std::min<size_t>(c.points.size(), b2_maxPolygonVertices));
    for (int i = 0; i < n; ++i) pts[i].Set((c.points[i].x + c.offset.x) * sx, (c.points[i].y + c.offset.y) * sy);
    poly.Set(pts, n);
    fd.shape = &poly;
  } else {
    float hw = std::max(0.5f * c.size.x * sx, 0.005f), hh = std::max(0.5f * c.size.y * sy, 0.005f);
    poly.SetAsBox(hw, hh, b2Vec2(c.offset.x * sx, c.offset.y * sy), 0);
    fd.shape = &poly;
  }
  // A new scale reshapes the fixture in place: a new fixture would end its contacts, and the
  // next step would report overlaps that never stopped as new ones. Sensors keep no manifold,
  // so only the vertex count has to stay.
  b2Fixture* f = body->GetFixtureList();
  if (f && f->GetType() == fd.shape->GetType()) {
    if (f->GetType() == b2Shape::e_circle) {
      *static_cast<b2CircleShape*>(f->GetShape()) = circle;
      return;
    }
    auto* old = static_cast<b2PolygonShape*>(f->GetShape());
    if (old->m_count == poly.m_count) {
      *old = poly;
      return;
    }
  }
  while (body->GetFixtureList()) body->DestroyFixture(body->GetFixtureList());
  body->CreateFixture(&fd);
}

}  // namespace

Collider::~Collider() {
  if (body_ && world_) world_->DestroyBody(body_);
}

Vec3 Collider::WorldCenter() const { return gameObject().TransformPoint({offset.x, offset.y, 0}); }

void Physics::Init() {
  world_ = std::make_unique<b2World>(b2Vec2(0, 0));
  world_->SetContactListener(&collector);
  world_->SetAllowSleeping(false);
}

void Physics::Shutdown() {
  // Colliders that outlive the world must not touch it.
  world_.reset();
}

b2World* Physics::world() { return world_.get(); }

void Physics::Sync(const std::vector<GameObject*>& objects) {
  if (!world_) return;
  for (GameObject* o : objects) {
    if (o->colliders().empty()) continue;
    bool live = !o->IsDestroyed() && o->activeInHierarchy();
    for (Collider* c : o->colliders()) {
      bool want = live && c->enabled;
      if (!c->body_) {
        if (!want) continue;
        b2BodyDef bd;
        // Sensors only report contacts when a body is dynamic.
        bd.type = b2_dynamicBody;
        bd.gravityScale = 0;
        bd.allowSleep = false;
        bd.fixedRotation = true;
        c->body_ = world_->CreateBody(&bd);
        c->bodyEnabled_ = true;
      }
      if (want) {
        Vec2 s = o->lossyScale();
        if (s.x != c->builtScale_.x || s.y != c->builtScale_.y) {
          BuildFixture(*c, c->body_, s);
          c->builtScale_ = s;
        }
        Vec3 p = o->position();
        c->body_->SetTransform(b2Vec2(p.x, p.y), o->rotation() * kDegToRad);
        c->body_->SetLinearVelocity(b2Vec2(0, 0));
      }
      if (want != c->bodyEnabled_) {
        c->body_->SetEnabled(want);
        c->bodyEnabled_ = want;
      }
    }
  }
}

std::vector<std::pair<Collider*, Collider*>> Physics::Step(float dt) {
  collector.pairs.clear();
  if (!world_) return {};
  world_->Step(dt, 1, 1);
  return std::move(collector.pairs);
}

std::vector<Collider*> Physics::PointQuery(Vec2 p) {
  struct Query : b2QueryCallback {
    b2Vec2 point;
    std::vector<Collider*> hits;
    bool ReportFixture(b2Fixture* f) override {
      if (f->TestPoint(point)) hits.push_back(reinterpret_cast<Collider*>(f->GetUserData().pointer));
      return true;
    }
  } q;
  if (!world_) return {};
  q.point.Set(p.x, p.y);
  b2AABB box;
  box.lowerBound.Set(p.x - 0.001f, p.y - 0.001f);
  box.upperBound.Set(p.x + 0.001f, p.y + 0.001f);
  world_->QueryAABB(&q, box);
  std::stable_sort(q.hits.begin(), q.hits.end(), [](Collider* a, Collider* b) {
    return a->gameObject().position().z < b->gameObject().position().z;
  });
  return q.hits;
}

}  // namespace engine
