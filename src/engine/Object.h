#pragma once
// Scene objects and their components. The engine owns every object; code that keeps a
// reference across frames holds a Ref, which tests as none once the object is destroyed.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/Math.h"
#include "engine/Sequence.h"

namespace engine {

class GameObject;
class Collider;

class Component {
 public:
  virtual ~Component() = default;
  GameObject& gameObject() const { return *owner_; }

 private:
  friend class GameObject;
  GameObject* owner_ = nullptr;
};

// A behaviour's hooks run in this order: Awake when its object is made, Start once before its
// first frame tick, Update every frame, OnTriggerEnter when another collider starts to overlap.
class Behaviour : public Component {
 public:
  virtual void Awake() {}
  virtual void Start() {}
  virtual void Update() {}
  virtual void OnTriggerEnter(Collider& /*other*/) {}
  // The app leaves the screen (true) or comes back (false).
  virtual void OnApplicationPause(bool /*paused*/) {}

  // Runs the sequence at once up to its first wait; it then lives as long as this behaviour.
  void StartSequence(Sequence seq);
  bool enabled = true;

 protected:
  // Registers an operation that a named message runs.
  void OnMessage(const std::string& name, std::function<void()> fn) {
    messages_[name] = std::move(fn);
  }

 private:
  friend class Engine;
  friend class GameObject;
  bool awoken_ = false;
  bool started_ = false;
  std::vector<std::unique_ptr<Sequence>> sequences_;
  std::map<std::string, std::function<void()>> messages_;
};

class GameObject {
 public:
  explicit GameObject(std::string name) : name(std::move(name)) {}
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  std::string name;
  std::string tag;

  Vec3 localPosition{};
  float localRotation = 0;  // degrees about z
  Vec2 localScale{1, 1};

  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  void SetActive(bool a) { active_ = a; }
  bool IsDestroyed() const { return destroyed_; }

  GameObject* parent() const { return parent_; }
  const std::vector<GameObject*>& children() const { return children_; }
  void SetParent(GameObject* p);  // keeps the local transform
  GameObject* FindChild(const std::string& childName) const;

  Vec3 position() const;  // world
  void SetPosition(Vec3 world);
  float rotation() const;  // world, degrees
  Vec2 lossyScale() const;
  // Moves along the object's own axes (its world rotation and scale).
  void Translate(Vec3 d);
  // Turns a local point of this object into world space.
  Vec3 TransformPoint(Vec3 local) const;
  // Puts the object somewhere new, children and all: its colliders jump there instead of
  // sweeping through whatever lies between, as any other move does.
  void Teleport(Vec3 newLocalPosition);

  template <class T, class... Args>
  T& AddComponent(Args&&... args) {
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *c;
    Attach(std::move(c));
    return ref;
  }
  template <class T>
  T* GetComponent() const {
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> GetComponents() const {
    std::vector<T*> out;
    for (auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  // The components by kind, in their order on the object (kept as they are attached).
  const std::vector<Behaviour*>& behaviours() const { return behaviours_; }
  const std::vector<Collider*>& colliders() const { return colliders_; }
  const std::vector<class AudioSource*>& audioSources() const { return audio_; }
  const std::vector<class SpriteRenderer*>& spriteRenderers() const { return sprites_; }
  const std::vector<class TextLabel*>& textLabels() const { return labels_; }

  // Runs the named operation on every behaviour of this object that answers it.
  void SendMessage(const std::string& message);

 private:
  friend class Engine;
  friend class Ref;
  void Attach(std::unique_ptr<Component> c);

  friend class Physics;
  bool active_ = true;
  bool destroyed_ = false;
  uint64_t teleportStep_ = 0;  // the physics step its last teleport belongs to
  bool persistent_ = false;
  bool ticking_ = false, physical_ = false, sounding_ = false, timed_ = false;
  double destroyAt_ = -1;  // game time of a delayed destroy, or -1
  GameObject* parent_ = nullptr;
  std::vector<GameObject*> children_;
  std::vector<std::unique_ptr<Component>> components_;
  std::vector<Behaviour*> behaviours_;
  std::vector<Collider*> colliders_;
  std::vector<class AudioSource*> audio_;
  std::vector<class SpriteRenderer*> sprites_;
  std::vector<class TextLabel*> labels_;
  std::weak_ptr<GameObject> self_;
};

// A weak reference to a scene object.
class Ref {
 public:
  Ref() = default;
  Ref(GameObject* o);  // NOLINT: a raw object turns into a reference freely
  GameObject* get() const {
    auto p = w_.lock();
    return p && !p->IsDestroyed() ? p.get() : nullptr;
  }
  GameObject* operator->() const { return get(); }
  GameObject& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  // Two references are equal when they name the same living object (or both none).
  bool operator==(const Ref& o) const { return get() == o.get(); }
  bool operator==(const GameObject* o) const { return get() == o; }

 private:
  std::weak_ptr<GameObject> w_;
};

// A stored object tree that is cloned into the scene. Cloning calls the factory and places
// the clone at the root of the scene.
struct Template {
  std::string name;
  float rotation = 0;
  std::function<GameObject*()> build;  // creates the tree through Engine::Create
};
using TemplateRef = std::shared_ptr<const Template>;

}  // namespace engine
