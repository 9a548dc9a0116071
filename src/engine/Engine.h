#pragma once
// The engine: owns the scene objects, loads scenes by index and runs the frame.
//
// Frame order: input (set by the platform before Step); clock; work handed in from other
// threads; the HTTP poll; sound sources; physics step and trigger dispatch (only while frame
// time > 0); Start of new behaviours, then the contacts held for them since the step; frame
// ticks; sequences waiting on time or the next frame; drawing; sequences waiting on the end of
// the frame; deferred destroys; a requested scene load.
//
// A frozen engine (a full-screen ad over the game) runs only: clock (real time, not game
// time), posted work, the HTTP poll, drawing, deferred destroys and a requested scene load. No
// physics, Start, frame ticks, sequences, timed destroys or sound-source clocks; the sound
// device is muted.
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/Object.h"

namespace engine {

class Engine {
 public:
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  static Engine& Get();  // the one engine; exists between construction and destruction
  static bool Exists();

  // Scenes are built in code: the builder creates the scene's objects through Create.
  void RegisterScene(int index, std::function<void()> builder);
  // Loads at once (before the first frame) or, during a frame or another load, at the frame's end.
  void LoadScene(int index);
  int sceneIndex() const { return scene_; }
  int scenesLoaded() const { return loads_; }

  GameObject* Create(const std::string& name, GameObject* parent = nullptr);
  // Clones a template at a world position, with the template's rotation.
  GameObject* Instantiate(const TemplateRef& t, Vec3 position);
  // Marks the object and its children destroyed; they go at the end of the frame.
  void Destroy(GameObject* o);
  // Destroys it once `seconds` of game time have passed.
  void DestroyAfter(GameObject* o, double seconds);
  void DontDestroyOnLoad(GameObject* o);

  // Objects in scene order (creation order), destroyed ones included until the frame ends.
  const std::vector<GameObject*>& objects() const { return order_; }
  size_t liveCount() const { return order_.size(); }
  // Objects with colliders, in scene order (destroyed ones until the frame ends).
  const std::vector<GameObject*>& collidables() const { return physical_; }
  // The first active object of that name, in scene order.
  GameObject* Find(const std::string& name) const;

  // The tap ray test: every enabled collider under a screen point, nearest first.
  std::vector<class Collider*> TapTest(Vec2 screenPoint);
  // The same test as the objects that own those colliders (one per collider), which is what a
  // scene's buttons compare against.
  std::vector<GameObject*> TapObjects(Vec2 screenPoint);

  // Runs one frame with an unscaled step of `dt` seconds.
  void Step(double dt, bool draw);
  // Hooks the app uses to draw and to take pictures at the right point of the frame.
  std::function<void()> onDraw;
  // Runs at the very end of every frame of any engine: tools and tests watch whole runs with it.
  static inline std::function<void(Engine&)> frameWatch;

  // Work from other threads runs at the start of the next frame on the main thread.
  void Post(std::function<void()> fn);

  // Tells every behaviour that the app left the screen or came back.
  void SetAppPaused(bool paused);
  bool appPaused() const { return appPaused_; }

  // Stops the game's own time while something covers it; the behaviours are not told, unlike
  // SetAppPaused. Takes effect from the next frame when set during one.
  void SetFrozen(bool frozen);
  bool frozen() const { return frozen_; }

  void Quit() { quit_ = true; }
  bool quitRequested() const { return quit_; }
  static inline int targetFrameRate = 60;
  static inline bool keepScreenOn = false;
  // The flags above as a fresh process has them.
  static void ResetFlags() {
    targetFrameRate = 60;
    keepScreenOn = false;
  }

 private:
  void RunSceneLoad(int index);
  void AwakePending();
  void StartPending();
  void RunSequences(bool endOfFrame);
  void FlushDestroys();
  void EndFrame();  // deferred destroys, a requested load, the frame watch
  void Free(GameObject* o);

  std::map<int, std::function<void()>> scenes_;
  std::vector<std::shared_ptr<GameObject>> owned_;
  std::vector<GameObject*> order_;
  std::vector<Behaviour*> toAwake_;
  // The frame's loops visit only the objects that need them, not every piece of scenery.
  std::vector<Behaviour*> toStart_;
  std::vector<GameObject*> ticking_, physical_, sounding_, timed_;
  int scene_ = -1;
  int pendingScene_ = -1;
  int loads_ = 0;
  bool inFrame_ = false;
  bool loading_ = false;
  bool quit_ = false;
  bool appPaused_ = false;
  bool frozen_ = false;
  bool anyDestroyed_ = false;
  std::mutex postMutex_;
  std::vector<std::function<void()>> posted_;

  friend class GameObject;
  void NoteAttached(Component* c);
};

}  // namespace engine
