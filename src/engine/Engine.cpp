/*
 * Keeps the scene's objects from creation to deletion and drives them frame by frame. owned_ holds
 * them through shared pointers; the other lists hold raw pointers that pick out what each pass
 * visits. Destroy only marks an object, and FlushDestroys later unlists and frees it, so pointers
 * stay good while a frame's handlers run. Step sets the order, and EndFrame closes frozen and
 * running frames alike.
 */
#include "engine/Engine.h"

#include <algorithm>
#include <stdexcept>

#include "engine/Audio.h"
#include "engine/Events.h"
#include "engine/Http.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "engine/Time.h"

namespace engine {

namespace {
Engine* current = nullptr;
}

// A second engine throws before it touches current, and its destructor never runs, so the first
// stays registered.
Engine::Engine() {
  if (current) throw std::logic_error("only one engine at a time");
  current = this;
  Time::Reset();
  Physics::Init();
}

Engine::~Engine() {
  // Behaviours may look at other objects while they go; take the sequences down first.
  for (auto& o : owned_)
    for (Behaviour* b : o->behaviours_) b->sequences_.clear();
  order_.clear();
  ticking_.clear();
  physical_.clear();
  sounding_.clear();
  timed_.clear();
  toStart_.clear();
  toAwake_.clear();
  owned_.clear();
  Physics::Shutdown();
  // Cleared last, so a component's destructor can still reach the engine through Get.
  current = nullptr;
}

Engine& Engine::Get() { return *current; }
bool Engine::Exists() { return current != nullptr; }

void Engine::RegisterScene(int index, std::function<void()> builder) { scenes_[index] = std::move(builder); }

// There is one slot for a waiting load, so the last request wins: asking for 1 and then 2 in one
// frame builds only 2.
void Engine::LoadScene(int index) {
  if (!scenes_.count(index)) {
    Log::Error("no scene with index " + std::to_string(index));
    return;
  }
  // A load asked for by the hooks of a scene being loaded waits too: loading now would free
  // the objects whose hooks are running.
  if (inFrame_ || loading_)
    pendingScene_ = index;
  else
    RunSceneLoad(index);
}

void Engine::RunSceneLoad(int index) {
  loading_ = true;
  for (GameObject* o : order_)
    if (!o->persistent_) {
      // A persistent object's children go with it; others are destroyed with the scene.
      GameObject* root = o;
      while (root->parent_) root = root->parent_;
      if (!root->persistent_) o->destroyed_ = true;
    }
  anyDestroyed_ = true;
  FlushDestroys();
  if (loads_ > 0) Events::Emit({{"scene", index}});
  scene_ = index;
  ++loads_;
  scenes_[index]();
  AwakePending();
  StartPending();
  loading_ = false;
}

GameObject* Engine::Create(const std::string& name, GameObject* parent) {
  auto o = std::make_shared<GameObject>(name);
  o->self_ = o;
  GameObject* raw = o.get();
  owned_.push_back(std::move(o));
  order_.push_back(raw);
  if (parent) raw->SetParent(parent);
  return raw;
}

GameObject* Engine::Instantiate(const TemplateRef& t, Vec3 position) {
  if (!t || !t->build) return nullptr;
  GameObject* o = t->build();
  if (!o) return nullptr;
  // Without a parent, local position and world position are the same.
  o->SetParent(nullptr);
  o->localPosition = position;
  o->localRotation = t->rotation;
  // Empties the whole Awake queue, not only the clone's part; Start waits for StartPending.
  AwakePending();
  return o;
}

void Engine::Destroy(GameObject* o) {
  if (!o || o->destroyed_) return;
  o->destroyed_ = true;
  anyDestroyed_ = true;
  for (GameObject* c : o->children_) Destroy(c);
}

// A later call moves the deadline without a second entry in timed_: 3 seconds asked at game time
// 12 gives 15.
void Engine::DestroyAfter(GameObject* o, double seconds) {
  if (!o || o->destroyed_) return;
  o->destroyAt_ = Time::time() + seconds;
  if (!o->timed_) timed_.push_back(o);
  o->timed_ = true;
}

// Made a root first: RunSceneLoad judges children by their root's flag, so under a scene parent
// this object's children would be destroyed.
void Engine::DontDestroyOnLoad(GameObject* o) {
  if (!o) return;
  o->SetParent(nullptr);
  o->persistent_ = true;
}

GameObject* Engine::Find(const std::string& name) const {
  for (GameObject* o : order_)
    if (!o->destroyed_ && o->name == name && o->activeInHierarchy()) return o;
  return nullptr;
}

// The flags list each object once: two behaviours on it make two entries in toAwake_ but one in
// ticking_.
void Engine::NoteAttached(Component* c) {
  GameObject& o = c->gameObject();
  if (auto* b = dynamic_cast<Behaviour*>(c)) {
    toAwake_.push_back(b);
    toStart_.push_back(b);
    if (!o.ticking_) ticking_.push_back(&o);
    o.ticking_ = true;
  } else if (dynamic_cast<Collider*>(c)) {
    if (!o.physical_) physical_.push_back(&o);
    o.physical_ = true;
  } else if (dynamic_cast<AudioSource*>(c)) {
    if (!o.sounding_) sounding_.push_back(&o);
    o.sounding_ = true;
  }
}

void Engine::AwakePending() {
  // Awake may create more objects; take them in turn.
  while (!toAwake_.empty()) {
    // Awake can add to toAwake_, so the loop runs over its own batch. If A and B wait and A's
    // Awake instantiates C, C wakes before B.
    auto batch = std::move(toAwake_);
    toAwake_.clear();
    for (Behaviour* b : batch) {
      if (b->awoken_ || b->gameObject().destroyed_) continue;
      b->awoken_ = true;
      b->Awake();
    }
  }
}

void Engine::StartPending() {
  AwakePending();
  // Start may make more objects; those wait for the next pass.
  size_t n = toStart_.size();
  // Start can append to toStart_ and move its storage, hence the index. Handled entries become
  // null and are squeezed out below; a disabled or inactive behaviour keeps its entry for later
  // passes.
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = toStart_[i];
    if (!b) continue;
    GameObject& o = b->gameObject();
    if (o.destroyed_ || b->started_) {
      toStart_[i] = nullptr;
      continue;
    }
    if (!b->awoken_ || !b->enabled || !o.activeInHierarchy()) continue;
    toStart_[i] = nullptr;
    b->started_ = true;
    b->Start();
  }
  toStart_.erase(std::remove(toStart_.begin(), toStart_.end(), nullptr), toStart_.end());
}

// Step calls this twice a frame. Unlike the Update loop, this one tests neither enabled nor
// activeInHierarchy.
void Engine::RunSequences(bool endOfFrame) {
  size_t n = ticking_.size();
  for (size_t i = 0; i < n; ++i) {
    GameObject* o = ticking_[i];
    for (size_t k = 0; k < o->behaviours_.size(); ++k) {
      Behaviour* b = o->behaviours_[k];
      if (b->sequences_.empty()) continue;
      auto& seqs = b->sequences_;
      // A resumed sequence may start others: with 2 in the list, a third waits for the next pass.
      // The second bound covers a list that shrank.
      size_t m = seqs.size();
      for (size_t j = 0; j < m && j < seqs.size(); ++j) {
        if (o->destroyed_) break;  // nothing resumes a sequence of a dead object
        Sequence* s = seqs[j].get();
        if (!s->Done() && s->Ready(endOfFrame)) s->Resume();
      }
      seqs.erase(std::remove_if(seqs.begin(), seqs.end(), [](auto& s) { return s->Done(); }), seqs.end());
    }
  }
}

std::vector<Collider*> Engine::TapTest(Vec2 screenPoint) {
  // Queries see bodies where they were last synced; the race may be paused, so sync now.
  Physics::Sync(physical_);
  return Physics::PointQuery(Camera::ScreenToWorld(screenPoint));
}

std::vector<GameObject*> Engine::TapObjects(Vec2 screenPoint) {
  std::vector<GameObject*> out;
  for (Collider* c : TapTest(screenPoint)) out.push_back(&c->gameObject());
  return out;
}

void Engine::SetAppPaused(bool paused) {
  if (paused == appPaused_) return;
  appPaused_ = paused;
  Audio::SetDevicePaused(paused || frozen_);
  size_t n = ticking_.size();
  for (size_t i = 0; i < n; ++i) {
    GameObject* o = ticking_[i];
    if (o->destroyed_) continue;
    for (size_t k = 0; k < o->behaviours_.size(); ++k) {
      Behaviour* b = o->behaviours_[k];
      if (b->started_ && b->enabled) b->OnApplicationPause(paused);
    }
  }
}

// Sound returns only when both causes are gone: coming back to the app during a freeze leaves it
// muted.
void Engine::SetFrozen(bool frozen) {
  frozen_ = frozen;
  Audio::SetDevicePaused(appPaused_ || frozen_);
}

void Engine::Post(std::function<void()> fn) {
  std::lock_guard lock(postMutex_);
  posted_.push_back(std::move(fn));
}

void Engine::Step(double dt, bool draw) {
  inFrame_ = true;
  // Read once, so a freeze set by posted work or the poll cannot split this frame between two
  // modes.
  const bool frozen = frozen_;
  if (frozen) {
    // Real time runs on; game time stands still.
    double scale = Time::timeScale();
    Time::setTimeScale(0);
    Time::Advance(dt);
    Time::setTimeScale(scale);
  } else {
    Time::Advance(dt);
  }

  // Swapped out under the lock but run outside it, so posted work may call Post again without
  // deadlock, for the next frame.
  std::vector<std::function<void()>> posted;
  {
    std::lock_guard lock(postMutex_);
    posted.swap(posted_);
  }
  for (auto& fn : posted) fn();
  // Before the frame's ticks and sequences, so a finished download is seen this frame.
  Http::Poll();

  if (frozen) {
    if (draw && onDraw) onDraw();
    EndFrame();
    return;
  }

  for (GameObject* o : sounding_)
    if (!o->destroyed_)
      for (AudioSource* s : o->audio_) s->Tick(Time::unscaledDeltaTime());

  // Contacts of behaviours that have not had their Start yet (a clone's first step); they go
  // out once it has run, in this same frame. Destroys wait for the frame's end, so the
  // colliders outlive the list.
  struct Held {
    Behaviour* beh;
    Collider* self;
    Collider* other;
  };
  std::vector<Held> held;
  // Of the other side only the collider's enabled flag counts, so a contact with an object
  // destroyed earlier in the frame still reaches this one.
  auto takesPart = [](Collider* self, Collider* other) {
    GameObject& so = self->gameObject();
    return !so.destroyed_ && so.activeInHierarchy() && self->enabled && other->enabled;
  };
  if (Time::deltaTime() > 0) {
    Physics::Sync(physical_);
    auto pairs = Physics::Step(static_cast<float>(Time::deltaTime()));
    for (auto& [a, b] : pairs) {
      // Both sides are told, a first. If a's handler disables a's collider, b hears nothing of the
      // contact.
      for (auto [self, other] : {std::pair{a, b}, std::pair{b, a}}) {
        if (!takesPart(self, other)) continue;
        GameObject& so = self->gameObject();
        for (size_t k = 0; k < so.behaviours_.size(); ++k) {
          Behaviour* beh = so.behaviours_[k];
          if (beh->enabled && beh->started_)
            beh->OnTriggerEnter(*other);
          else if (beh->enabled)
            held.push_back({beh, self, other});
          if (so.destroyed_) break;
        }
      }
    }
  }

  StartPending();
  // A held contact is dropped when its behaviour still could not start.
  if (!held.empty()) {
    for (const Held& h : held)
      if (takesPart(h.self, h.other) && h.beh->enabled && h.beh->started_) h.beh->OnTriggerEnter(*h.other);
    // What those handlers made starts in this frame too, as after any other contact.
    StartPending();
  }

  size_t n = ticking_.size();
  for (size_t i = 0; i < n; ++i) {
    GameObject* o = ticking_[i];
    if (o->destroyed_ || !o->activeInHierarchy()) continue;
    for (size_t k = 0; k < o->behaviours_.size(); ++k) {
      Behaviour* b = o->behaviours_[k];
      if (b->enabled && b->started_) b->Update();
      if (o->destroyed_) break;
    }
  }

  RunSequences(false);
  if (draw && onDraw) onDraw();
  RunSequences(true);

  // kEpsilon lets a deadline missed only by rounding count in this frame.
  for (GameObject* o : timed_)
    if (!o->destroyed_ && Time::time() >= o->destroyAt_ - Time::kEpsilon) Destroy(o);
  EndFrame();
}

void Engine::EndFrame() {
  FlushDestroys();
  inFrame_ = false;

  if (pendingScene_ >= 0) {
    int s = pendingScene_;
    // Cleared before the load, as the new scene's hooks may ask for another, which waits for the
    // next frame's end.
    pendingScene_ = -1;
    RunSceneLoad(s);
  }
  if (frameWatch) frameWatch(*this);
}

void Engine::FlushDestroys() {
  if (!anyDestroyed_) return;
  anyDestroyed_ = false;
  // A second hold on the objects: leaving owned_ does not free them yet, so the checks below can
  // still read destroyed_ through raw pointers.
  std::vector<std::shared_ptr<GameObject>> dying;
  for (auto& o : owned_)
    if (o->destroyed_) dying.push_back(o);
  if (dying.empty()) return;
  // Sequences first: a dying sequence must never see a half-freed scene.
  for (auto& o : dying)
    for (Behaviour* b : o->behaviours_) b->sequences_.clear();
  toAwake_.erase(std::remove_if(toAwake_.begin(), toAwake_.end(),
                                [](Behaviour* b) { return b->gameObject().destroyed_; }),
                 toAwake_.end());
  for (auto& o : dying) {
    // A live parent must drop the child from its own list; between dying objects, cutting the
    // links is enough.
    if (o->parent_ && !o->parent_->destroyed_) o->SetParent(nullptr);
    o->parent_ = nullptr;
    o->children_.clear();
  }
  auto gone = [](GameObject* o) { return o->destroyed_; };
  for (auto* list : {&order_, &ticking_, &physical_, &sounding_, &timed_})
    list->erase(std::remove_if(list->begin(), list->end(), gone), list->end());
  toStart_.erase(std::remove_if(toStart_.begin(), toStart_.end(),
                                [](Behaviour* b) { return b->gameObject().destroyed_; }),
                 toStart_.end());
  owned_.erase(std::remove_if(owned_.begin(), owned_.end(), [](auto& o) { return o->destroyed_; }),
               owned_.end());
  // `dying` frees them here, components and all.
}

}  // namespace engine
