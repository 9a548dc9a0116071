#include "engine/Physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <limits>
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
uint64_t steps_ = 0;

// A body that moved since the last step, from where to where.
struct Move {
  Collider* c;
  b2Vec2 from, to;
  float fromAngle, toAngle;
  float span;  // how far any point of its shape went
};
std::vector<Move> moves_;
float thinnest_ = 0;  // the least width of any collider taking part

float AngleBetween(float from, float to) {
  constexpr float kPi = 3.14159265358979f;
  float d = std::fmod(to - from, 2 * kPi);
  if (d > kPi) d -= 2 * kPi;
  if (d < -kPi) d += 2 * kPi;
  return d;
}

// The least width of a convex polygon: over its edges, how far the far side lies behind each.
float PolygonWidth(const b2PolygonShape& p) {
  float least = std::numeric_limits<float>::max();
  for (int i = 0; i < p.m_count; ++i) {
    float depth = 0;
    for (int j = 0; j < p.m_count; ++j)
      depth = std::max(depth, -b2Dot(p.m_normals[i], p.m_vertices[j] - p.m_vertices[i]));
    least = std::min(least, depth);
  }
  return least + 2 * p.m_radius;
}

// Builds the shape at a scale; `width` and `reach` tell how far it extends.
void BuildFixture(Collider& c, b2Body* body, Vec2 scale, float& width, float& reach) {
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
  if (fd.shape == &circle) {
    width = 2 * circle.m_radius;
    reach = circle.m_p.Length() + circle.m_radius;
  } else {
    width = PolygonWidth(poly);
    reach = 0;
    for (int i = 0; i < poly.m_count; ++i) reach = std::max(reach, poly.m_vertices[i].Length() + poly.m_radius);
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
  if (moving_)
    moves_.erase(std::remove_if(moves_.begin(), moves_.end(), [this](const Move& m) { return m.c == this; }),
                 moves_.end());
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
  ForgetMoves();
  world_.reset();
}

b2World* Physics::world() { return world_.get(); }
uint64_t Physics::steps() { return steps_; }

void Physics::ForgetMoves() {
  for (Move& m : moves_) m.c->moving_ = false;
  moves_.clear();
}

bool Physics::TeleportedForNextStep(const GameObject* o) {
  for (; o; o = o->parent())
    if (o->teleportStep_ == steps_ + 1) return true;
  return false;
}

void Physics::Sync(const std::vector<GameObject*>& objects) {
  if (!world_) return;
  // Rebuilt by every sync: a tap test may sync between two steps, and the step sweeps from
  // where the bodies were at the last step.
  ForgetMoves();
  thinnest_ = std::numeric_limits<float>::max();
  for (GameObject* o : objects) {
    if (o->colliders().empty()) continue;
    bool live = !o->IsDestroyed() && o->activeInHierarchy();
    for (Collider* c : o->colliders()) {
      bool want = live && c->enabled;
      bool placed = !c->bodyEnabled_;
      const bool listens = !o->behaviours_.empty();
      if (!c->body_) {
        if (!want) continue;
        b2BodyDef bd;
        // Sensors report contacts only when one of the two bodies is dynamic, and each dynamic
        // body costs the step an island of its own. A contact between two objects without
        // behaviours (walls, buttons) reaches nobody, so theirs stay static.
        bd.type = listens ? b2_dynamicBody : b2_staticBody;
        bd.gravityScale = 0;
        bd.allowSleep = false;
        bd.fixedRotation = true;
        c->body_ = world_->CreateBody(&bd);
        c->bodyEnabled_ = true;
        placed = true;
      }
      if (want && listens && c->body_->GetType() == b2_staticBody) {
        // It hears what it overlaps as a collider switched on does: switched off and on around
        // the change, Box2D looks for its contacts at the next step's start.
        if (c->bodyEnabled_) c->body_->SetEnabled(false);
        c->body_->SetType(b2_dynamicBody);
        c->bodyEnabled_ = false;
        placed = true;
      }
      if (want) {
        Vec2 s = o->lossyScale();
        bool reshaped = false;
        if (s.x != c->builtScale_.x || s.y != c->builtScale_.y) {
          BuildFixture(*c, c->body_, s, c->width_, c->reach_);
          c->builtScale_ = s;
          reshaped = true;
        }
        Vec3 p = o->position();
        b2Vec2 to(p.x, p.y);
        float toAngle = o->rotation() * kDegToRad;
        if (c->fromStep_ != steps_) {
          // The first sync since the last step: the body still stands where that step left it.
          c->fromStep_ = steps_;
          c->from_ = c->at_;
          c->fromAngle_ = c->atAngle_;
        }
        if (placed) {
          c->from_ = {to.x, to.y};
          c->fromAngle_ = toAngle;
        } else {
          b2Vec2 from(c->from_.x, c->from_.y);
          float turn = toAngle == c->fromAngle_ ? 0 : AngleBetween(c->fromAngle_, toAngle);
          float span = (to - from).Length() + std::fabs(turn) * c->reach_;
          // Within half its own width a body needs no sub-steps of its own, and the others'
          // sub-steps are fine enough to see it as it stands at the end.
          if (span > 0.5f * c->width_) {
            if (span > kMaxSweep || TeleportedForNextStep(o)) {
              c->from_ = {to.x, to.y};
              c->fromAngle_ = toAngle;
            } else {
              moves_.push_back({c, from, to, c->fromAngle_, c->fromAngle_ + turn, span});
              c->moving_ = true;
            }
          }
        }
        thinnest_ = std::min(thinnest_, c->width_);
        // A body where it already stands is left alone: moving it costs Box2D a fresh bound.
        if (placed || reshaped || to.x != c->at_.x || to.y != c->at_.y || toAngle != c->atAngle_) {
          c->at_ = {to.x, to.y};
          c->atAngle_ = toAngle;
          c->body_->SetTransform(to, toAngle);
        }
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
  // Two shapes a and b cannot pass each other unseen while each sub-step moves either by
  // at most half of (its width + the thinnest width), which is at most a's + b's.
  int n = 1;
  for (const Move& m : moves_) {
    // A shape scaled to nothing has no width; Box2D's least box is 0.01 across.
    float sub = std::max(0.5f * (m.c->width_ + thinnest_), 0.005f);
    if (m.span > sub) n = std::max(n, static_cast<int>(std::min(std::ceil(m.span / sub), float{kMaxSubsteps})));
  }
  if (n == 1) {
    // The common case: every body is already where it goes.
    world_->Step(dt, 1, 1);
  } else {
    for (int k = 1; k <= n; ++k) {
      float t = static_cast<float>(k) / static_cast<float>(n);
      for (const Move& m : moves_)
        m.c->body_->SetTransform(k == n ? m.to : m.from + t * (m.to - m.from),
                                 k == n ? m.toAngle : m.fromAngle + t * (m.toAngle - m.fromAngle));
      world_->Step(dt / static_cast<float>(n), 1, 1);
    }
    // A pair that met, parted and met again within the frame began once.
    auto& pairs = collector.pairs;
    auto same = [](const std::pair<Collider*, Collider*>& x, const std::pair<Collider*, Collider*>& y) {
      return (x.first == y.first && x.second == y.second) || (x.first == y.second && x.second == y.first);
    };
    size_t kept = 0;
    for (size_t i = 0; i < pairs.size(); ++i) {
      bool seen = false;
      for (size_t j = 0; j < kept && !seen; ++j) seen = same(pairs[j], pairs[i]);
      if (!seen) pairs[kept++] = pairs[i];
    }
    pairs.resize(kept);
  }
  ForgetMoves();
  ++steps_;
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
