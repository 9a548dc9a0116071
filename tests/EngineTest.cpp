// The engine contracts the game leans on: timed sequences, deferred destroys, triggers, the tap
// ray test, named messages, scene loading and sound sources, all driven frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "engine/Sequence.h"
#include "engine/Time.h"

namespace {

using engine::AudioClip;
using engine::AudioSource;
using engine::Behaviour;
using engine::Camera;
using engine::Collider;
using engine::GameObject;
using engine::Ref;
using engine::Screen;
using engine::Sequence;
using engine::Time;
using engine::Vec2;
using engine::Vec3;
using Lines = std::vector<std::string>;

// One step is a sixtieth of a second, and the frame numbers expected below follow from it: half a
// second is 30 frames, a second 60. Changing it shifts nearly every expected frame in the tables.
constexpr double kDt = 1.0 / 60.0;
// Doubles as the starting value of the frame results, so a wait that has not resumed compares
// equal to "never" without a separate flag. Frame counts start at 0, so -1 cannot clash with a
// real one.
constexpr int kNever = -1;

// A behaviour whose hooks the test fills in; every hook it runs is written to `log` as
// "<object>.<hook>".
class Probe : public Behaviour {
 public:
  // With a null log the probe still counts starts, updates and hits; it just writes no lines. The
  // log is borrowed, so it has to outlive every hook call.
  explicit Probe(Lines* log = nullptr) : log_(log) {}
  std::function<void(Probe&)> onStart, onUpdate;
  std::function<void(Probe&, Collider&)> onTrigger;
  int starts = 0, updates = 0;
  std::vector<Collider*> hits;  // the other colliders, in call order

  void Awake() override { Note("Awake"); }
  void Start() override {
    // The counter and the log line come before the test's callback, so a callback sees its own
    // call counted and its line stands ahead of whatever it logs itself. A callback that wants to
    // act once can test updates == 1 in the first Update.
    ++starts;
    Note("Start");
    if (onStart) onStart(*this);
  }
  void Update() override {
    ++updates;
    Note("Update");
    if (onUpdate) onUpdate(*this);
  }
  void OnTriggerEnter(Collider& other) override {
    // The hit is stored before the callback runs, so a handler that destroys or switches off
    // either object does not lose the record of the call. The pointers are kept for comparison,
    // since the collider may be gone when a test looks.
    hits.push_back(&other);
    Note("Trigger");
    if (onTrigger) onTrigger(*this, other);
  }

 private:
  void Note(const char* hook) {
    if (log_) log_->push_back(gameObject().name + "." + hook);
  }
  Lines* log_;
};

// Answers one named message by counting it.
class Answerer : public Behaviour {
 public:
  Answerer(std::string message, int* count) : message_(std::move(message)), count_(count) {}
  void Awake() override {
    // The handler is registered in Awake, which has run by the time a scene load outside a frame
    // returns, so a test can send the message without stepping first. It captures this and writes
    // through count_, so the counter must outlive the behaviour.
    OnMessage(message_, [this] { ++*count_; });
  }

 private:
  std::string message_;
  int* count_;
};

// Counts live coroutine frames, so a test sees a cancelled sequence actually freed.
struct FrameGuard {
  explicit FrameGuard(int* live) : live(live) { ++*live; }
  ~FrameGuard() { --*live; }
  // A copy would run the destructor's decrement without a matching increment and make the count of
  // live frames too low.
  FrameGuard(const FrameGuard&) = delete;
  FrameGuard& operator=(const FrameGuard&) = delete;
  int* live;
};

// The waits are taken by value and named before co_await (g++ 12 frees temporaries in the
// operand twice).
template <class Wait>
Sequence MarkWhenOver(Wait wait, int64_t* frame) {
  // wait is a coroutine parameter, so it lives in the coroutine frame across the suspension. The
  // frame number is written only when the wait really ends; a cancelled sequence leaves *frame as
  // it was.
  co_await wait;
  *frame = Time::frameCount();
}

// Tells a finished sequence from a cancelled one. The guard is a local of the coroutine frame, so
// it is released both when the body ends and when a suspended frame is destroyed, while *resumed
// grows only in the first case. live must outlive the frame, so the tests that use this leave
// nothing waiting when their counters go out of scope.
template <class Wait>
Sequence GuardedWait(Wait wait, int* live, int* resumed) {
  FrameGuard guard(live);
  co_await wait;
  ++*resumed;
}

// Has no end of its own: it stops when its coroutine frame is destroyed with its owner. One entry
// is added for each resume, so a wait that ended twice in a frame, or skipped one, shows up as a
// repeated or missing number.
Sequence EveryNextFrame(std::vector<int64_t>* frames) {
  for (;;) {
    auto next = engine::NextFrame();
    co_await next;
    frames->push_back(Time::frameCount());
  }
}

Sequence EveryEndOfFrame(std::vector<int64_t>* frames) {
  for (;;) {
    auto end = engine::EndOfFrame();
    co_await end;
    frames->push_back(Time::frameCount());
  }
}

Sequence EndOfFrameThenNextFrame(Lines* log) {
  log->push_back("seq begins");
  auto end = engine::EndOfFrame();
  co_await end;
  log->push_back("seq after EndOfFrame");
  auto next = engine::NextFrame();
  co_await next;
  log->push_back("seq after NextFrame");
}

// Destroys its own object (at once or after a frame) and carries on waiting as if nothing
// happened; `after` counts what it runs past that point.
Sequence DestroySelfThenWait(GameObject* self, bool waitFirst, int* live, int* after) {
  // The guard is made before the optional wait, so *live is 1 from the start in both variants and
  // drops to 0 only when the frame is freed.
  FrameGuard guard(live);
  if (waitFirst) {
    auto next = engine::NextFrame();
    co_await next;
  }
  // Destroy does not cut the running body short: control comes back here and goes on to the next
  // co_await. That wait must never end, which is why *after is expected to stay 0.
  engine::Engine::Get().Destroy(self);
  auto end = engine::EndOfFrame();
  co_await end;
  ++*after;
  auto next = engine::NextFrame();
  co_await next;
  ++*after;
}

bool Contains(const std::vector<GameObject*>& objects, const GameObject* o) {
  return std::find(objects.begin(), objects.end(), o) != objects.end();
}

class EngineTest : public testing::Test {
 protected:
  // Screen and Camera are static, so they are set again for each test; the camera tap test changes
  // the screen size and would otherwise leak it into later ones. With 1280 pixels for a view 2 * 5
  // = 10 units high, one unit is 128 pixels and world (0, 0) is pixel (360, 640).
  EngineTest() {
    Screen::width = 720;
    Screen::height = 1280;
    Camera::orthographicSize = 5;
    Camera::center = {0, 0};
    engine::Audio::Init(false);
  }
  // This body runs after a derived fixture's members are gone but before owner_ is destroyed.
  // Clearing the listener here keeps engine teardown from calling a recorder whose event list no
  // longer exists.
  ~EngineTest() override { engine::Audio::SetListener({}); }

  // Registers `build` as scene `index` and loads it, as the app does before the first frame.
  void LoadScene(std::function<void()> build, int index = 0) {
    // Outside a frame the load happens before this returns, Awake and Start hooks included, so
    // tests can use the pointers their builder filled in straight away. The builders capture test
    // locals by reference and must not be loaded again once those are gone. Loading index 0 a
    // second time replaces the earlier builder and scene, which the tests that loop over cases
    // rely on.
    eng.RegisterScene(index, std::move(build));
    eng.LoadScene(index);
  }
  // The position is set after creation and is relative to the parent if there is one: a child made
  // at {0, 0, 0} under a tile at y 4 stands at world y 4.
  GameObject* Make(const std::string& name, Vec3 at = {}, GameObject* parent = nullptr) {
    GameObject* o = eng.Create(name, parent);
    o->localPosition = at;
    return o;
  }
  // An object with a 1x1 box collider and a probe.
  GameObject* Solid(const std::string& name, Vec3 at, GameObject* parent = nullptr) {
    // The collider reaches half a unit each way, so two of these overlap when their centres are
    // less than 1 apart on both axes. The tests use 0.5 for overlapping and 3 for well apart.
    GameObject* o = Make(name, at, parent);
    o->AddComponent<Collider>();
    o->AddComponent<Probe>(&log);
    return o;
  }
  // The object must be alive and carry a probe, as the result is dereferenced unchecked. Where
  // there are several probes, the tests use GetComponents or keep their own reference.
  Probe& ProbeOf(GameObject* o) { return *o->GetComponent<Probe>(); }
  void Run(int frames, bool draw = false) {
    for (int i = 0; i < frames; ++i) eng.Step(kDt, draw);
  }
  static Vec2 ScreenOf(float x, float y) { return Camera::WorldToScreen({x, y, 0}); }
  // Keeps the order and the repeats of the tap test, so tests can check sorting and objects with
  // two colliders from the names alone.
  std::vector<std::string> NamesUnder(Vec2 screen) {
    std::vector<std::string> names;
    for (Collider* c : eng.TapTest(screen)) names.push_back(c->gameObject().name);
    return names;
  }

  // Members are initialised in this order, and eng binds to *owner_, so the owner has to come
  // first. It is a unique_ptr so that a test can shut the engine down part way; from then on eng
  // refers to nothing and must not be used.
  std::unique_ptr<engine::Engine> owner_ = std::make_unique<engine::Engine>();
  engine::Engine& eng = *owner_;
  Lines log;
};

// ---------------------------------------------------------------------------------------------
// Timed sequences

using EngineSequence = EngineTest;

TEST_F(EngineSequence, RunsAtOnceUpToItsFirstWait) {
  GameObject* o = nullptr;
  LoadScene([&] {
    o = Make("o");
    o->AddComponent<Probe>();
  });
  Run(3);
  Lines seqLog;
  // No frame is stepped after this call, so the one expected line proves that the body runs inside
  // StartSequence up to its first co_await.
  ProbeOf(o).StartSequence(EndOfFrameThenNextFrame(&seqLog));
  EXPECT_EQ(seqLog, Lines{"seq begins"});
}

// One row of the wait table. The expected resume frame is startFrame + frames, so a wait of 30
// frames begun in frame 7 ends in frame 37.
struct WaitCase {
  const char* name;
  double timeScale;
  bool realTime;
  double seconds;
  int startFrame;  // 0: in Start at scene start, else in Update of that frame
  int frames;      // frames until it resumes, or kNever
};

void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class EngineSequenceWait : public EngineTest, public testing::WithParamInterface<WaitCase> {};

TEST_P(EngineSequenceWait, ResumesOnTheRightFrame) {
  const WaitCase& c = GetParam();
  // Set before the scene is loaded, because rows with startFrame 0 begin their wait in Start,
  // during the load, and the scale must already hold then.
  Time::setTimeScale(c.timeScale);
  int64_t resumedIn = kNever;
  auto begin = [&](Probe& p) {
    // Both calls go through one conditional expression, so they share a type and a single
    // MarkWhenOver serves game time and real time alike.
    auto wait = c.realTime ? engine::WaitRealtime(c.seconds) : engine::WaitSeconds(c.seconds);
    p.StartSequence(MarkWhenOver(wait, &resumedIn));
  };
  LoadScene([&] {
    auto& p = Make("waiter")->AddComponent<Probe>();
    if (c.startFrame == 0) {
      p.onStart = begin;
    } else {
      // The Update hook compares the frame number exactly, so the wait is begun once. A plain ">="
      // would start another sequence every frame, and the last to end would overwrite resumedIn.
      p.onUpdate = [&](Probe& self) {
        if (Time::frameCount() == c.startFrame) begin(self);
      };
    }
  });
  // Five frames beyond the expected one let a late resume record its own frame, which makes a
  // clearer failure than "never". For the row that must not resume, 600 frames are ten seconds of
  // real time against a wait of half a second.
  Run(c.frames == kNever ? 600 : c.startFrame + c.frames + 5);
  EXPECT_EQ(resumedIn, c.frames == kNever ? kNever : c.startFrame + c.frames);
}

// Game-time waits advance by the step times the scale: at scale 0.5 a frame adds 1/120 s, so 0.5 s
// takes 60 frames, and at scale 0 it never comes. Real-time waits ignore the scale, hence 30
// frames both when paused and at double speed. The row name becomes part of the test name, so it
// must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Engine, EngineSequenceWait,
                         testing::Values(WaitCase{"HalfSecondAtSceneStart", 1, false, 0.5, 0, 30},
                                         WaitCase{"HalfSecondMidRace", 1, false, 0.5, 7, 30},
                                         WaitCase{"OneSecondAtSceneStart", 1, false, 1.0, 0, 60},
                                         WaitCase{"GameTimeAtHalfSpeed", 0.5, false, 0.5, 0, 60},
                                         WaitCase{"GameTimeWhilePaused", 0, false, 0.5, 0, kNever},
                                         WaitCase{"RealTimeWhilePaused", 0, true, 0.5, 0, 30},
                                         WaitCase{"RealTimeWhilePausedMidRace", 0, true, 1.0, 12, 60},
                                         WaitCase{"RealTimeAtDoubleSpeed", 2, true, 0.5, 0, 30}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(EngineSequence, RepeatedFrameWaitsResumeOncePerFrame) {
  std::vector<int64_t> next, end;
  LoadScene([&] {
    auto& p = Make("o")->AddComponent<Probe>();
    // Both sequences begin in Start, during the load and before frame 1. Even so, EndOfFrame ends
    // in frame 1 like NextFrame and not at the end of the load, so both lists start at 1.
    p.onStart = [&](Probe& self) {
      self.StartSequence(EveryNextFrame(&next));
      self.StartSequence(EveryEndOfFrame(&end));
    };
  });
  Run(5);
  const std::vector<int64_t> each{1, 2, 3, 4, 5};
  EXPECT_EQ(next, each);
  EXPECT_EQ(end, each);
}

// EndOfFrame comes after every frame tick and after drawing; NextFrame comes in the next frame,
// after its ticks and before drawing.
TEST_F(EngineSequence, FrameWaitsResumeAtTheirPlaceInTheFrame) {
  LoadScene([&] {
    auto& a = Make("A")->AddComponent<Probe>(&log);
    a.onUpdate = [&](Probe& self) {
      // The log line for A's Update is written before this callback, and the sequence runs at once
      // up to its first wait. That is why "seq begins" falls between A.Update and B.Update.
      if (Time::frameCount() == 2) self.StartSequence(EndOfFrameThenNextFrame(&log));
    };
    Make("B")->AddComponent<Probe>(&log);
  });
  eng.onDraw = [&] { log.push_back("draw"); };
  Run(1, true);
  // Drops the Awake and Start lines and the whole of frame 1, so the comparison covers just frame
  // 2, where the sequence begins, and frame 3, where it ends.
  log.clear();
  Run(2, true);
  EXPECT_EQ(log, (Lines{"A.Update", "seq begins", "B.Update", "draw", "seq after EndOfFrame",  // frame 2
                        "A.Update", "B.Update", "seq after NextFrame", "draw"}));              // frame 3
}

TEST_F(EngineSequence, WaitUntilResumesInTheFrameTheConditionHolds) {
  bool ready = false;
  int64_t resumedIn = kNever;
  LoadScene([&] {
    auto& p = Make("o")->AddComponent<Probe>();
    p.onStart = [&](Probe& self) {
      self.StartSequence(MarkWhenOver(engine::WaitUntil([&ready] { return ready; }), &resumedIn));
    };
  });
  Run(4);
  EXPECT_EQ(resumedIn, kNever);
  // Turned true between frames 4 and 5, so the condition is first seen to hold in frame 5. The
  // second frame of the next Run shows the sequence does not wait any longer than that.
  ready = true;
  Run(2);
  EXPECT_EQ(resumedIn, 5);
}

// Every kind of wait ends in frame 1, the frame in which the killer (first in scene order)
// destroys the victim; a survivor with the same waits shows they would have resumed.
TEST_F(EngineSequence, DiesWithItsObject) {
  int victimLive = 0, victimResumed = 0, survivorLive = 0, survivorResumed = 0;
  auto startAll = [](Probe& p, int* live, int* resumed) {
    // One step is exactly one frame of waiting, so this wait and the real-time one end in frame 1
    // together with the other three.
    p.StartSequence(GuardedWait(engine::WaitSeconds(kDt), live, resumed));
    p.StartSequence(GuardedWait(engine::WaitRealtime(kDt), live, resumed));
    p.StartSequence(GuardedWait(engine::NextFrame(), live, resumed));
    p.StartSequence(GuardedWait(engine::EndOfFrame(), live, resumed));
    p.StartSequence(GuardedWait(engine::WaitUntil([] { return true; }), live, resumed));
  };
  GameObject* victim = nullptr;
  LoadScene([&] {
    Make("killer")->AddComponent<Probe>().onUpdate = [&](Probe&) {
      // victim is captured by reference because the killer is built first and the pointer is
      // filled in afterwards. Being first in scene order lets the killer act before any of the
      // victim's waits has ended.
      if (Time::frameCount() == 1) eng.Destroy(victim);
    };
    victim = Make("victim");
    victim->AddComponent<Probe>().onStart = [&](Probe& p) { startAll(p, &victimLive, &victimResumed); };
    Make("survivor")->AddComponent<Probe>().onStart = [&](Probe& p) {
      startAll(p, &survivorLive, &survivorResumed);
    };
  });
  // Five live frames after the load also show that a WaitUntil whose condition is already true
  // still suspends; had it gone straight through, its guard would be gone and the count would be
  // 4.
  ASSERT_EQ(victimLive, 5);
  Run(1);
  EXPECT_EQ(victimResumed, 0);
  EXPECT_EQ(victimLive, 0) << "a dead object's sequences are freed with it";
  EXPECT_EQ(survivorResumed, 5);
  EXPECT_EQ(survivorLive, 0);
  Run(3);
  EXPECT_EQ(victimResumed, 0);
  // The killer and the survivor remain.
  EXPECT_EQ(eng.liveCount(), 2u);
}

TEST_F(EngineSequence, DestroyedFromOutsideWhileWaitingNeverResumes) {
  int live = 0, resumed = 0;
  GameObject* o = nullptr;
  LoadScene([&] {
    o = Make("o");
    o->AddComponent<Probe>().onStart = [&](Probe& p) {
      p.StartSequence(GuardedWait(engine::WaitSeconds(0.5), &live, &resumed));
    };
  });
  Run(10);
  // Destroyed between frames, after 10 of the 30 frames its wait needs. The 40 frames that follow
  // run well past frame 30, where a sequence left behind would have resumed.
  eng.Destroy(o);
  Run(40);
  EXPECT_EQ(resumed, 0);
  EXPECT_EQ(live, 0);
}

TEST_F(EngineSequence, DestroyingItsOwnObjectEndsIt) {
  for (bool waitFirst : {false, true}) {
    SCOPED_TRACE(waitFirst ? "after a wait" : "at once");
    int live = 0, after = 0;
    GameObject* o = nullptr;
    // Each round registers its own scene index, and its builder holds references to that round's
    // locals. Neither index is loaded again later, so the references are not used after the round
    // ends.
    eng.RegisterScene(waitFirst ? 1 : 0, [&] {
      o = Make("o");
      o->AddComponent<Probe>().onStart = [&](Probe& p) {
        p.StartSequence(DestroySelfThenWait(&p.gameObject(), waitFirst, &live, &after));
      };
    });
    eng.LoadScene(waitFirst ? 1 : 0);
    Ref ref = o;
    Run(1);
    EXPECT_FALSE(ref);
    // The object has been destroyed by now, so o may only be compared as an address and not
    // dereferenced.
    EXPECT_FALSE(Contains(eng.objects(), o));
    EXPECT_EQ(live, 0);
    Run(3);
    EXPECT_EQ(after, 0);
  }
}

TEST_F(EngineSequence, EngineShutdownFreesWaitingSequences) {
  int live = 0, resumed = 0;
  LoadScene([&] {
    Make("o")->AddComponent<Probe>().onStart = [&](Probe& p) {
      p.StartSequence(GuardedWait(engine::WaitSeconds(100), &live, &resumed));
    };
  });
  Run(2);
  ASSERT_EQ(live, 1);
  // The wait is 100 seconds, so it cannot have ended after two frames: the guard can only be
  // released by the engine freeing the suspended coroutine. Nothing below this touches eng.
  owner_.reset();
  EXPECT_EQ(live, 0);
  EXPECT_EQ(resumed, 0);
}

// ---------------------------------------------------------------------------------------------
// Deferred destroy and weak handles

using EngineDestroy = EngineTest;

TEST_F(EngineDestroy, TakesEffectAtTheEndOfTheFrameWithChildren) {
  GameObject *car = nullptr, *wheel = nullptr, *nut = nullptr;
  bool seenDuringFrame = false;
  LoadScene([&] {
    Make("killer")->AddComponent<Probe>().onUpdate = [&](Probe&) {
      if (Time::frameCount() != 2) return;
      eng.Destroy(car);
      // Handles read as empty straight after Destroy, for the whole subtree: nut is a grandchild
      // of car and has not been named in the call.
      EXPECT_FALSE(Ref(car));
      EXPECT_FALSE(Ref(nut));
    };
    car = Make("car");
    wheel = Make("wheel", {}, car);
    nut = Make("nut", {}, wheel);
    // The watcher comes after the killer in scene order, so its Update in frame 2 runs once the
    // destroy has been asked for but before the frame ends.
    Make("watcher")->AddComponent<Probe>().onUpdate = [&](Probe&) {
      if (Time::frameCount() != 2) return;
      seenDuringFrame = Contains(eng.objects(), car) && Contains(eng.objects(), nut);
    };
  });
  Ref carRef = car, nutRef = nut;
  Run(1);
  ASSERT_TRUE(carRef && nutRef);
  ASSERT_EQ(eng.liveCount(), 5u);
  Run(1);
  EXPECT_TRUE(seenDuringFrame) << "destroyed objects stay listed until the frame ends";
  EXPECT_FALSE(carRef);
  EXPECT_FALSE(nutRef);
  // Five objects were live: killer, car, wheel, nut and watcher. Destroying car takes wheel and
  // nut along, which leaves 2.
  EXPECT_EQ(eng.liveCount(), 2u);
  EXPECT_EQ(eng.Find("wheel"), nullptr);
}

TEST_F(EngineDestroy, ChildDestroyedAloneLeavesItsParent) {
  GameObject *car = nullptr, *wheel = nullptr;
  LoadScene([&] {
    car = Make("car");
    wheel = Make("wheel", {}, car);
  });
  Ref carRef = car, wheelRef = wheel;
  eng.Destroy(wheel);
  EXPECT_FALSE(wheelRef) << "none at once, outside a frame too";
  EXPECT_TRUE(Contains(eng.objects(), wheel));
  Run(1);
  ASSERT_TRUE(carRef);
  // The parent's own list of children has to lose the entry as well as the engine's list of
  // objects, or the parent would hold a pointer to a destroyed child.
  EXPECT_TRUE(car->children().empty());
  EXPECT_EQ(car->FindChild("wheel"), nullptr);
  EXPECT_EQ(eng.liveCount(), 1u);
  eng.Destroy(car);
  Run(1);
  EXPECT_FALSE(carRef);
  EXPECT_EQ(eng.liveCount(), 0u);
}

// A destroyed object's ticks stop in the frame it is destroyed, its other behaviours included;
// objects after it in scene order still tick.
TEST_F(EngineDestroy, DestroyedObjectIsNotTickedAgain) {
  GameObject* b = nullptr;
  LoadScene([&] {
    Make("a")->AddComponent<Probe>(&log).onUpdate = [&](Probe&) {
      // b stands after a in scene order and has two probes. Destroyed in frame 2 before its turn,
      // it writes neither line in that frame.
      if (Time::frameCount() == 2) eng.Destroy(b);
    };
    b = Make("b");
    b->AddComponent<Probe>(&log);
    b->AddComponent<Probe>(&log);
    GameObject* self = Make("self");
    // The first probe destroys the object during its own Update, so self.Update shows up once in
    // frame 1 and the second probe is skipped.
    self->AddComponent<Probe>(&log).onUpdate = [&](Probe& p) { eng.Destroy(&p.gameObject()); };
    self->AddComponent<Probe>(&log);
    Make("c")->AddComponent<Probe>(&log);
  });
  log.clear();
  Run(3);
  EXPECT_EQ(log, (Lines{"a.Update", "b.Update", "b.Update", "self.Update", "c.Update",  // frame 1
                        "a.Update", "c.Update",                                         // frame 2
                        "a.Update", "c.Update"}));
}

struct DestroyAfterCase {
  const char* name;
  double timeScale;
  int frame;  // the frame it goes in, or kNever
};

void PrintTo(const DestroyAfterCase& c, std::ostream* os) { *os << c.name; }

class EngineDestroyAfter : public EngineTest, public testing::WithParamInterface<DestroyAfterCase> {};

// Checks both sides of the boundary: alive after frame - 1 steps, gone after one more. The delay
// of 1 second is counted in game time, so it takes 60 steps of 1/60 at full speed and 120 steps of
// 1/120 at half speed. If the summed steps fall a rounding error short of 1.0, that must not cost
// an extra frame.
TEST_P(EngineDestroyAfter, GoesInTheFrameGameTimeGetsThere) {
  const DestroyAfterCase& c = GetParam();
  Time::setTimeScale(c.timeScale);
  GameObject *o = nullptr, *child = nullptr;
  LoadScene([&] {
    o = Make("o");
    child = Make("child", {}, o);
    eng.DestroyAfter(o, 1.0);
  });
  Ref ref = o, childRef = child;
  if (c.frame == kNever) {
    Run(600);
    EXPECT_TRUE(ref);
    return;
  }
  Run(c.frame - 1);
  EXPECT_TRUE(ref);
  Run(1);
  EXPECT_FALSE(ref);
  EXPECT_FALSE(childRef);
  EXPECT_EQ(eng.liveCount(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Engine, EngineDestroyAfter,
                         testing::Values(DestroyAfterCase{"FullSpeed", 1, 60},
                                         DestroyAfterCase{"HalfSpeed", 0.5, 120},
                                         DestroyAfterCase{"Paused", 0, kNever}),
                         [](const auto& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------------------------------------
// Triggers

using EngineTrigger = EngineTest;

TEST_F(EngineTrigger, EnterOncePerOverlapOnBothObjects) {
  GameObject *player = nullptr, *enemy = nullptr;
  LoadScene([&] {
    player = Solid("player", {0, 0, 0});
    player->AddComponent<Probe>();  // a second behaviour on the same object hears it too
    enemy = Solid("enemy", {3, 0, 0});
  });
  auto playerProbes = player->GetComponents<Probe>();
  Probe& e = ProbeOf(enemy);
  Collider* playerCol = player->GetComponent<Collider>();
  Collider* enemyCol = enemy->GetComponent<Collider>();

  Run(2);
  ASSERT_TRUE(e.hits.empty());
  enemy->localPosition = {0.5f, 0, 0};
  Run(1);
  EXPECT_EQ(playerProbes[0]->hits, std::vector<Collider*>{enemyCol});
  EXPECT_EQ(playerProbes[1]->hits, std::vector<Collider*>{enemyCol});
  EXPECT_EQ(e.hits, std::vector<Collider*>{playerCol});

  for (int i = 0; i < 20; ++i) {
    // Twenty moves of 0.02 take the enemy down by 0.4 in all. With x apart by 0.5 and y by at most
    // 0.4, the two unit boxes overlap throughout.
    enemy->localPosition.y -= 0.02f;  // driving on while still overlapping
    Run(1);
  }
  EXPECT_EQ(e.hits.size(), 1u) << "staying overlapped is not a new enter";

  // The boxes must be seen apart before a new overlap counts as an enter. From x 3 back to x -0.5
  // gives the second hit for both sides.
  enemy->localPosition = {3, 0, 0};
  Run(2);
  enemy->localPosition = {-0.5f, 0.5f, 0};
  Run(1);
  EXPECT_EQ(playerProbes[0]->hits.size(), 2u);
  EXPECT_EQ(e.hits.size(), 2u);
}

// Each case is a pair far from the others: one side is switched off before they overlap, and
// switched back on while they still do.
TEST_F(EngineTrigger, DisabledOrInactiveTakesNoPartUntilSwitchedBack) {
  struct Case {
    const char* name;
    std::function<void(GameObject*, bool)> set;  // switches the left object on or off
  };
  const std::vector<Case> cases{
      {"control", [](GameObject*, bool) {}},
      {"collider disabled", [](GameObject* o, bool on) { o->GetComponent<Collider>()->enabled = on; }},
      {"object inactive", [](GameObject* o, bool on) { o->SetActive(on); }},
      {"parent inactive", [](GameObject* o, bool on) { o->parent()->SetActive(on); }},
  };
  std::vector<GameObject*> left, right;
  LoadScene([&] {
    for (size_t i = 0; i < cases.size(); ++i) {
      float x = 10.0f * static_cast<float>(i);
      GameObject* holder = Make("holder", {x, 0, 0});
      // The left object sits at the origin of a holder, so the row that switches the parent off
      // has a parent to act on. Pairs are 10 units apart and cannot meet each other.
      left.push_back(Solid(cases[i].name, {0, 0, 0}, holder));
      right.push_back(Solid("partner", {x + 3, 0, 0}));
    }
  });
  Run(1);
  for (size_t i = 0; i < cases.size(); ++i) {
    // Switched off first and moved second, so there is no step in which both sides are on and
    // overlapping. The partner goes from x + 3 to x + 0.5, which overlaps the left box by half a
    // unit.
    cases[i].set(left[i], false);
    right[i]->localPosition.x -= 2.5f;
  }
  Run(3);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    size_t want = i == 0 ? 1 : 0;
    EXPECT_EQ(ProbeOf(left[i]).hits.size(), want);
    EXPECT_EQ(ProbeOf(right[i]).hits.size(), want);
    // The tap falls at the left object's centre x, exactly on the partner's left edge (x + 0.5 -
    // 0.5), so an edge has to count as hit. The control row finds both objects, the others just
    // the partner.
    EXPECT_EQ(NamesUnder(ScreenOf(left[i]->position().x, 0)).size(), want + 1) << "tap test";
  }
  for (size_t i = 0; i < cases.size(); ++i) cases[i].set(left[i], true);
  Run(3);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The control pair has stayed overlapped and keeps its single hit; the others enter now, for
    // the first time. So every row ends at one.
    EXPECT_EQ(ProbeOf(left[i]).hits.size(), 1u);
    EXPECT_EQ(ProbeOf(right[i]).hits.size(), 1u);
  }
}

TEST_F(EngineTrigger, SwitchedOffWhileOverlappingEntersAgainWhenBack) {
  GameObject *player = nullptr, *orb = nullptr;
  LoadScene([&] {
    player = Solid("player", {0, 0, 0});
    orb = Solid("orb", {0.5f, 0, 0});
  });
  Run(2);
  ASSERT_EQ(ProbeOf(orb).hits.size(), 1u);
  // Switching the collider off ends the overlap although nothing has moved. Switching it on again
  // is therefore a new enter, and both sides reach two hits.
  orb->GetComponent<Collider>()->enabled = false;
  Run(2);
  orb->GetComponent<Collider>()->enabled = true;
  Run(2);
  EXPECT_EQ(ProbeOf(orb).hits.size(), 2u);
  EXPECT_EQ(ProbeOf(player).hits.size(), 2u);
}

// Walls and buttons carry no behaviour. A wall that scrolls with its tile meets a car as one
// with a behaviour would; two plain colliders are nobody's business until one of them gains a
// behaviour: from the next frame it hears what it overlaps, as a collider switched on does.
TEST_F(EngineTrigger, PlainCollidersMeetBehavioursAndOneThatGainsABehaviourHearsItsOverlaps) {
  GameObject *tile = nullptr, *wall = nullptr, *car = nullptr, *button = nullptr, *panel = nullptr;
  LoadScene([&] {
    tile = Make("tile", {0, 4, 0});
    wall = Make("wall", {0, 0, 0}, tile);
    wall->AddComponent<Collider>();
    car = Solid("car", {0, 0, 0});
    button = Make("button", {10, 0, 0});
    button->AddComponent<Collider>();
    panel = Make("panel", {10.5f, 0, 0});
    panel->AddComponent<Collider>();
  });
  Collider* wallCol = wall->GetComponent<Collider>();
  Run(2);
  ASSERT_TRUE(ProbeOf(car).hits.empty());
  // The wall starts at world y 4 and follows its tile down by 0.1 a frame. The boxes meet when the
  // centres are about 1 apart, after some 30 frames; the limit of 40 keeps a missing contact from
  // looping for ever, and the check below then fails.
  for (int i = 0; i < 40 && ProbeOf(car).hits.empty(); ++i) {
    tile->localPosition.y -= 0.1f;  // the road scrolls down onto the car
    Run(1);
  }
  EXPECT_EQ(ProbeOf(car).hits, std::vector<Collider*>{wallCol});
  EXPECT_EQ(NamesUnder(ScreenOf(10.25f, 0)).size(), 2u) << "tap test";

  // Button and panel have overlapped since the scene was built, but neither had a behaviour to
  // tell. The probe is added between frames and hears the panel in the very next step.
  Probe& late = button->AddComponent<Probe>();
  Run(1);
  EXPECT_EQ(late.hits, std::vector<Collider*>{panel->GetComponent<Collider>()});
  Run(3);
  EXPECT_EQ(late.hits.size(), 1u) << "staying overlapped is not a new enter";

  Probe& onWall = wall->AddComponent<Probe>();
  Run(1);
  EXPECT_EQ(onWall.hits, std::vector<Collider*>{car->GetComponent<Collider>()});
  EXPECT_EQ(ProbeOf(car).hits, (std::vector<Collider*>{wallCol, wallCol})) << "as a wall switched on again";
}

// A pulsing pick-up or a stretched panel: a new size is not a new overlap, but growing into
// something is.
TEST_F(EngineTrigger, ResizingWhileOverlappingIsNotANewEnter) {
  GameObject *player = nullptr, *orb = nullptr, *wall = nullptr;
  LoadScene([&] {
    player = Solid("player", {0, 0, 0});
    orb = Solid("orb", {0.5f, 0, 0});
    wall = Solid("wall", {1.7f, 0, 0});
  });
  Run(2);
  ASSERT_EQ(ProbeOf(orb).hits.size(), 1u);
  // The orb at x 0.5 spans -0.1 to 1.1 at scale 1.2 and 0.05 to 0.95 at 0.9. Both still overlap
  // the player, which ends at 0.5, and neither reaches the wall, which begins at 1.2.
  for (float scale : {1.2f, 0.9f}) {
    orb->localScale = {scale, scale};
    Run(1);
  }
  // The player now spans -1 to 1, still short of the wall at 1.2.
  player->localScale = {2, 1};
  Run(1);
  EXPECT_EQ(ProbeOf(orb).hits.size(), 1u);
  EXPECT_EQ(ProbeOf(player).hits.size(), 1u);
  EXPECT_TRUE(ProbeOf(wall).hits.empty());

  // At 1.5 the orb spans -0.25 to 1.25 and passes the wall's edge at 1.2, so this growth is a real
  // enter.
  orb->localScale = {1.5f, 1.5f};
  Run(1);
  EXPECT_EQ(ProbeOf(wall).hits, std::vector<Collider*>{orb->GetComponent<Collider>()});
  EXPECT_EQ(ProbeOf(player).hits.size(), 1u);
  // x 1.22 lies in the 0.05 shared by orb and wall and outside the player. Both have the same
  // depth, so the names are sorted before comparing rather than relying on their order.
  auto tapped = NamesUnder(ScreenOf(1.22f, 0));
  std::sort(tapped.begin(), tapped.end());
  EXPECT_EQ(tapped, (std::vector<std::string>{"orb", "wall"})) << "tap sees the new size";
}

TEST_F(EngineTrigger, NothingWhileTheClockStands) {
  GameObject *player = nullptr, *enemy = nullptr;
  LoadScene([&] {
    player = Solid("player", {0, 0, 0});
    enemy = Solid("enemy", {3, 0, 0});
  });
  Run(1);
  Time::setTimeScale(0);
  // Moved into overlap while the scale is 0. The contact is not lost: it is heard once by each
  // side when the clock runs again.
  enemy->localPosition = {0.5f, 0, 0};
  Run(10);
  EXPECT_TRUE(ProbeOf(player).hits.empty());
  EXPECT_TRUE(ProbeOf(enemy).hits.empty());
  Time::setTimeScale(1);
  Run(3);
  EXPECT_EQ(ProbeOf(player).hits.size(), 1u);
  EXPECT_EQ(ProbeOf(enemy).hits.size(), 1u);
}

// Whichever side Box2D reports first: a handler that destroys the other object takes that
// object's call away; one that destroys its own object leaves the other's call alone.
TEST_F(EngineTrigger, HandlerDestroyingAnObjectSkipsOnlyThatObject) {
  // Calls are noted as "self<-other": the probes themselves go with their objects.
  Lines calls;
  auto note = [&calls](Probe& p, Collider& other) {
    calls.push_back(p.gameObject().name + "<-" + other.gameObject().name);
  };
  auto destroyOther = [&](Probe& p, Collider& other) {
    note(p, other);
    eng.Destroy(&other.gameObject());
  };
  auto destroySelf = [&](Probe& p, Collider& other) {
    note(p, other);
    eng.Destroy(&p.gameObject());
  };
  GameObject *k2 = nullptr, *s2 = nullptr;
  LoadScene([&] {
    // Both of this pair destroy the other, so whichever is called first wins and the second call
    // must not happen. The order is left open, and the checks below accept either winner.
    ProbeOf(Solid("k1", {0, 0, 0})).onTrigger = destroyOther;
    ProbeOf(k2 = Solid("k2", {3, 0, 0})).onTrigger = destroyOther;
    GameObject* s1 = Solid("s1", {20, 0, 0});
    ProbeOf(s1).onTrigger = destroySelf;
    // Stands after the destroying probe on the same object. It must stay silent, which the single
    // "s1<-s2" shows; s2, on the other side, is still called.
    s1->AddComponent<Probe>().onTrigger = note;  // after the one that destroys s1
    ProbeOf(s2 = Solid("s2", {23, 0, 0})).onTrigger = destroySelf;
  });
  Run(1);
  k2->localPosition.x = 0.5f;
  s2->localPosition.x = 20.5f;
  Run(1);

  auto called = [&](const std::string& call) { return std::count(calls.begin(), calls.end(), call); };
  EXPECT_EQ(called("k1<-k2") + called("k2<-k1"), 1);
  // Each object is gone exactly when the other's handler ran, so the two sides are compared as
  // booleans instead of naming a winner.
  EXPECT_EQ(eng.Find("k1") == nullptr, called("k2<-k1") == 1);
  EXPECT_EQ(eng.Find("k2") == nullptr, called("k1<-k2") == 1);

  EXPECT_EQ(called("s1<-s2"), 1) << "only the behaviour that destroyed s1";
  EXPECT_EQ(called("s2<-s1"), 1);
  EXPECT_EQ(eng.Find("s1"), nullptr);
  EXPECT_EQ(eng.Find("s2"), nullptr);
}

// A clone made on top of a collider hears that first contact as well: held through its first
// step and delivered after its Start, in the same frame, however the clone came about.
TEST_F(EngineTrigger, CloneBornOverlappingHearsItsFirstContactAfterItsStart) {
  struct Case {
    const char* name;
    std::function<void(GameObject* maker, std::function<void()> clone)> arrange;
  };
  const std::vector<Case> cases{
      {"between frames", {}},
      {"in a frame tick",
       [](GameObject* maker, std::function<void()> clone) {
         maker->GetComponent<Probe>()->onUpdate = [clone](Probe& p) {
           // The maker's Update runs every frame; the count limits it to one clone, as a second
           // would add hits to the other collider.
           if (p.updates == 1) clone();
         };
       }},
      {"in a scene-start hook",
       [this](GameObject*, std::function<void()> clone) {
         Make("starter")->AddComponent<Probe>().onStart = [clone](Probe&) { clone(); };
       }},
      {"in a trigger handler",
       [this](GameObject* maker, std::function<void()> clone) {
         maker->GetComponent<Probe>()->onTrigger = [clone](Probe&, Collider&) { clone(); };
         // Placed right on top of the maker so that the first step gives the maker a trigger, and
         // the clone is made inside that handler. Maker and poke stand at x 20, away from the
         // collider that the clone is meant to meet.
         Solid("poke", maker->localPosition);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    GameObject *other = nullptr, *maker = nullptr;
    std::vector<int64_t> startFrames, hitFrames;
    int64_t made = -1;
    auto t = std::make_shared<engine::Template>();
    t->build = [&] {
      GameObject* o = Solid("clone", {});
      // Solid has added the first probe and this adds a second one, so both behaviours of the
      // clone are checked. Only the first writes to the log, which keeps one Start line and one
      // Trigger line per clone.
      for (Probe* p : {&ProbeOf(o), &o->AddComponent<Probe>()}) {
        p->onStart = [&](Probe&) { startFrames.push_back(Time::frameCount()); };
        p->onTrigger = [&](Probe&, Collider&) { hitFrames.push_back(Time::frameCount()); };
      }
      return o;
    };
    LoadScene([&] {
      other = Solid("other", {0.3f, 0.2f, 0});
      maker = Solid("maker", {20, 0, 0});
      // An empty arrange means the clone is made after the load, between frames. Otherwise the row
      // decides when to call this, and made notes the frame in which that happens.
      if (c.arrange) c.arrange(maker, [&] {
        made = Time::frameCount();
        eng.Instantiate(t, {0, 0, 0});
      });
    });
    if (!c.arrange) {
      made = Time::frameCount();
      eng.Instantiate(t, {0, 0, 0});
    }
    Run(3);
    GameObject* clone = eng.Find("clone");
    ASSERT_NE(clone, nullptr);
    for (Probe* p : clone->GetComponents<Probe>()) {
      EXPECT_EQ(p->hits, std::vector<Collider*>{other->GetComponent<Collider>()});
    }
    EXPECT_EQ(ProbeOf(other).hits, std::vector<Collider*>{clone->GetComponent<Collider>()});
    ASSERT_EQ(startFrames.size(), 2u);
    // Expressed relative to the frame of creation, because the rows create at different moments:
    // from the start hook the clone is made before the first step, from the trigger handler during
    // one, and in either case it is heard in the following frame.
    EXPECT_EQ(hitFrames, (std::vector<int64_t>{made + 1, made + 1})) << "at its first step";
    // A line that is absent gives the log's size as its index. The log is emptied for each case,
    // so positions from an earlier clone cannot satisfy the check.
    auto at = [&](const std::string& line) { return std::find(log.begin(), log.end(), line) - log.begin(); };
    EXPECT_LT(at("clone.Start"), at("clone.Trigger"));
  }
}

// A held contact goes only where an immediate one would have gone.
TEST_F(EngineTrigger, HeldContactSkipsACloneThatNoLongerTakesPart) {
  struct Case {
    const char* name;
    std::function<void(Probe& clone)> onStart;
    std::function<void(Probe& other, Collider& clone)> otherHears;
    bool behaviourOff;
  };
  auto switchOff = [](GameObject& o) { o.GetComponent<Collider>()->enabled = false; };
  const std::vector<Case> cases{
      {"control", {}, {}, false},
      {"its Start switches its collider off", [&](Probe& p) { switchOff(p.gameObject()); }, {}, false},
      {"its Start destroys it", [this](Probe& p) { eng.Destroy(&p.gameObject()); }, {}, false},
      {"its Start makes it inactive", [](Probe& p) { p.gameObject().SetActive(false); }, {}, false},
      {"the other destroys it", {}, [this](Probe&, Collider& c) { eng.Destroy(&c.gameObject()); }, false},
      {"the other switches it off", {}, [](Probe&, Collider& c) { c.enabled = false; }, false},
      {"the other switches itself off", {}, [&](Probe& p, Collider&) { switchOff(p.gameObject()); }, false},
      {"its behaviour is off", {}, {}, true},
  };
  std::vector<GameObject*> others;
  std::vector<int> heard(cases.size(), 0);  // counted outside: some clones are gone by the end
  LoadScene([&] {
    for (size_t i = 0; i < cases.size(); ++i) {
      others.push_back(Solid("other", {10.0f * static_cast<float>(i), 0, 0}));
      if (cases[i].otherHears) ProbeOf(others.back()).onTrigger = cases[i].otherHears;
    }
  });
  // Lets the other objects get through their first frame before any clone exists. They are then
  // called directly at the step, ahead of the clone's Start, which is when the rows with
  // otherHears interfere.
  Run(1);
  for (size_t i = 0; i < cases.size(); ++i) {
    Probe& p = ProbeOf(Solid(cases[i].name, {10.0f * static_cast<float>(i) + 0.3f, 0, 0}));
    if (cases[i].onStart) p.onStart = cases[i].onStart;
    // i is copied, since the loop variable changes, while heard is shared by reference. Counting
    // outside the probe matters as the clones in two of the rows are destroyed before the check.
    p.onTrigger = [&heard, i](Probe&, Collider&) { ++heard[i]; };
    p.enabled = !cases[i].behaviourOff;
  }
  Run(2);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The other side gets its call in every row, whatever becomes of the clone afterwards; only
    // the clone's held call is dropped.
    EXPECT_EQ(ProbeOf(others[i]).hits.size(), 1u) << "the other hears it at the step";
    EXPECT_EQ(heard[i], i == 0 ? 1 : 0);
  }
}

// Nothing tunnels: one frame's move carries a collider right through a thin one, at any frame
// time, and both hear it once. Rows move the fast one, the thin one or both.
struct CrossCase {
  const char* name;
  Vec2 fastFrom, fastTo;
  Vec2 thinFrom, thinTo;
  Vec2 thinSize;
  bool tapFirst = false;  // a tap test syncs the bodies between the move and the step
};

void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.name; }

class EngineTunnel : public EngineTest, public testing::WithParamInterface<std::tuple<CrossCase, double>> {};

std::string TunnelName(const testing::TestParamInfo<std::tuple<CrossCase, double>>& info) {
  // Adding 0.5 rounds to the nearest whole number, so an inexact quotient just below 60 does not
  // become 59. A step of 0.05 gives names such as "Jolt_At20fps".
  const double fps = 1.0 / std::get<1>(info.param);
  return std::string(std::get<0>(info.param).name) + "_At" + std::to_string(static_cast<int>(fps + 0.5)) + "fps";
}

TEST_P(EngineTunnel, CrossingInOneStepTouchesBothOnce) {
  // Named, not a structured binding: clang 14 cannot capture those in a lambda.
  const CrossCase& c = std::get<0>(GetParam());
  const double dt = std::get<1>(GetParam());
  GameObject *fast = nullptr, *thin = nullptr;
  LoadScene([&] {
    fast = Solid("fast", {c.fastFrom.x, c.fastFrom.y, 0});
    fast->GetComponent<Collider>()->size = {0.2f, 0.2f};
    thin = Solid("thin", {c.thinFrom.x, c.thinFrom.y, 0});
    thin->GetComponent<Collider>()->size = c.thinSize;
  });
  // Settles both bodies at their starting places, so that the change below is one move between two
  // steps. Starting apart is a precondition, checked on the next line.
  eng.Step(dt, false);
  ASSERT_TRUE(ProbeOf(fast).hits.empty());
  // The start and end places do not overlap the thin box; only the path does. In "CarThroughWall"
  // the fast box spans 1.4 to 1.6 before and 2.9 to 3.1 after, while the wall spans 2.2 to 2.8. In
  // "HeadOn" the two swap places, so the sweep has to use their relative motion.
  fast->localPosition = {c.fastTo.x, c.fastTo.y, 0};
  thin->localPosition = {c.thinTo.x, c.thinTo.y, 0};
  // The tap makes the engine bring bodies up to date early. The step must still sweep from the
  // place of the last step, or the crossing would be lost.
  if (c.tapFirst) eng.TapTest(ScreenOf(0, 4));
  eng.Step(dt, false);
  EXPECT_EQ(ProbeOf(fast).hits, std::vector<Collider*>{thin->GetComponent<Collider>()});
  EXPECT_EQ(ProbeOf(thin).hits, std::vector<Collider*>{fast->GetComponent<Collider>()});
  for (int i = 0; i < 3; ++i) eng.Step(dt, false);
  EXPECT_EQ(ProbeOf(fast).hits.size(), 1u) << "apart again: nothing more";
}

// Every crossing is combined with every step length, 8 by 4, giving 32 tests. The distance is the
// same whatever the step, so short steps mean enormous speeds: 1.5 units in 1/240 s is 360 units a
// second.
INSTANTIATE_TEST_SUITE_P(
    Engine, EngineTunnel,
    testing::Combine(testing::Values(CrossCase{"CarThroughWall", {1.5f, 0}, {3.0f, 0}, {2.5f, 0}, {2.5f, 0}, {0.6f, 10}},
                                     CrossCase{"Jolt", {0, 0}, {5.45f, 0}, {2.5f, 0}, {2.5f, 0}, {0.6f, 10}},
                                     CrossCase{"FarAcrossAHairline", {-60, 0}, {60, 0}, {0, 0}, {0, 0}, {0.02f, 1}},
                                     CrossCase{"DownThroughAStrip", {0, 3}, {0, -3}, {0, 0}, {0, 0}, {4, 0.1f}},
                                     CrossCase{"Diagonal", {-2, -2}, {2, 2}, {0, 0}, {0, 0}, {0.1f, 0.1f}},
                                     CrossCase{"ThinOneMoves", {0, 0}, {0, 0}, {-3, 0}, {3, 0}, {0.1f, 1}},
                                     CrossCase{"HeadOn", {-1, 0}, {1, 0}, {1, 0}, {-1, 0}, {0.1f, 1}},
                                     CrossCase{"TapBetween", {1.5f, 0}, {3.0f, 0}, {2.5f, 0}, {2.5f, 0}, {0.6f, 10},
                                               true}),
                     testing::Values(1.0 / 240, 1.0 / 60, 0.05, 1.0 / 3)),
    TunnelName);

// A long move touches what it crosses in the order it crosses them; what it stays inside all
// along, or was already touching, is no new enter.
TEST_F(EngineTunnel, LongMoveTouchesEachInTurnAndNothingItStaysIn) {
  // The fixture takes a parameter for the tests above, but this is a plain TEST_F and has none, so
  // GetParam must not be called here.
  GameObject *fast = nullptr, *road = nullptr;
  std::vector<GameObject*> walls;
  LoadScene([&] {
    road = Solid("road", {0, 0, 0});
    road->GetComponent<Collider>()->size = {20, 4};
    fast = Solid("fast", {-4, 0, 0});
    fast->GetComponent<Collider>()->size = {0.2f, 0.2f};
    for (float x : {-3.9f, -1.0f, 0.5f, 2.0f}) {
      walls.push_back(Solid("wall", {x, 0, 0}));
      walls.back()->GetComponent<Collider>()->size = {0.05f, 1};
    }
  });
  Run(1);
  auto colliders = [](std::initializer_list<GameObject*> os) {
    std::vector<Collider*> out;
    for (GameObject* o : os) out.push_back(o->GetComponent<Collider>());
    return out;
  };
  auto& hits = ProbeOf(fast).hits;
  // The fast box spans -4.1 to -3.9 and the first wall -3.925 to -3.875, so they touch before any
  // move. The order of these first two hits is left open; the checks below skip them.
  ASSERT_EQ(hits.size(), 2u) << "the road and the first wall, where it starts";
  const size_t roadHits = ProbeOf(road).hits.size();
  fast->localPosition.x = 4;
  Run(1);
  EXPECT_EQ(std::vector<Collider*>(hits.begin() + 2, hits.end()), colliders({walls[1], walls[2], walls[3]}));
  // On the way back the walls come in reverse, and the first wall now counts as well: the move out
  // to x 4 left it behind, so ending on it again is a new enter.
  fast->localPosition.x = -4;
  Run(1);
  EXPECT_EQ(std::vector<Collider*>(hits.begin() + 2, hits.end()),
            colliders({walls[1], walls[2], walls[3], walls[3], walls[2], walls[1], walls[0]}));
  EXPECT_EQ(ProbeOf(road).hits.size(), roadHits);
}

// A placement is no move: an object put somewhere new, switched back on somewhere new, or
// made there, touches only what is at its new place.
TEST_F(EngineTunnel, PlacementsJumpWithoutSweeping) {
  struct Case {
    const char* name;
    // Each wall is a thin strip at x 0, between the two places, so any sweep would hit it. The
    // parent row gets there by moving the holder to x 6, as 6 - 3 = 3; the last row goes to x
    // 1000000 as an ordinary move, too long to be swept.
    std::function<void(GameObject* holder, GameObject* body)> place;  // from x -3 to x 3
    bool viaOffFrame;  // switched off for a frame first
  };
  const std::vector<Case> cases{
      {"teleported", [](GameObject*, GameObject* b) { b->Teleport({3, 0, 0}); }, false},
      {"parent teleported", [](GameObject* h, GameObject*) { h->Teleport({6, h->localPosition.y, 0}); }, false},
      {"moved while its collider was off",
       [](GameObject*, GameObject* b) {
         b->localPosition.x = 3;
         b->GetComponent<Collider>()->enabled = true;
       },
       true},
      {"moved while inactive",
       [](GameObject*, GameObject* b) {
         b->localPosition.x = 3;
         b->SetActive(true);
       },
       true},
      {"beyond any sweep", [](GameObject*, GameObject* b) { b->localPosition.x = 1e6f; }, false},
  };
  std::vector<GameObject*> holders, bodies, walls;
  LoadScene([&] {
    for (size_t i = 0; i < cases.size(); ++i) {
      float y = 10.0f * static_cast<float>(i);
      holders.push_back(Make("holder", {0, y, 0}));
      bodies.push_back(Solid(cases[i].name, {-3, 0, 0}, holders.back()));
      walls.push_back(Solid("wall", {0, y, 0}));
      walls.back()->GetComponent<Collider>()->size = {0.1f, 1};
    }
  });
  Run(1);
  for (size_t i = 0; i < cases.size(); ++i) {
    if (!cases[i].viaOffFrame) continue;
    // The case name decides how the body is switched off, so a renamed row must keep or avoid the
    // word "inactive" to match what its place function switches back on.
    if (std::string(cases[i].name).find("inactive") != std::string::npos)
      bodies[i]->SetActive(false);
    else
      bodies[i]->GetComponent<Collider>()->enabled = false;
  }
  Run(1);
  for (size_t i = 0; i < cases.size(); ++i) cases[i].place(holders[i], bodies[i]);
  Run(2);
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_TRUE(ProbeOf(bodies[i]).hits.empty());
    EXPECT_TRUE(ProbeOf(walls[i]).hits.empty());
    // Guards against a row passing because nothing moved at all.
    EXPECT_NE(bodies[i]->position().x, -3.0f);
  }

  // A new object's body starts where the object is, not at the origin, and sweeps from there.
  GameObject* made = Solid("made", {3, 0, 0});
  // The wall stands between the origin and the new object at x 3. A body that began at the origin
  // and was then moved into place would sweep across it.
  GameObject* wall = Solid("wall", {1.5f, 0, 0});
  wall->GetComponent<Collider>()->size = {0.1f, 1};
  Run(1);
  EXPECT_TRUE(ProbeOf(wall).hits.empty());
  // An ordinary move this time: the unit box goes from 2.5..3.5 to 0..1 and ends beyond the wall
  // at 1.5, so the single hit comes from the sweep.
  made->localPosition.x = 0.5f;
  Run(1);
  EXPECT_EQ(ProbeOf(wall).hits, std::vector<Collider*>{made->GetComponent<Collider>()});
}

// ---------------------------------------------------------------------------------------------
// Tap ray test

using EngineTap = EngineTest;

TEST_F(EngineTap, EveryEnabledColliderNearestFirst) {
  LoadScene([&] {
    Solid("far", {0, 0, 2});
    Solid("near", {0.2f, 0, -1});
    // Smaller z is nearer. The disabled and the inactive object are nearer than "near", so either
    // would head the list if it were counted.
    Solid("off", {0, 0, -3})->GetComponent<Collider>()->enabled = false;
    Solid("hidden", {0, 0, -2})->SetActive(false);
    Solid("mid", {-0.2f, 0.1f, 0.5f});
    Solid("aside", {3, 0, -5});
  });
  Run(1);
  EXPECT_EQ(NamesUnder(ScreenOf(0, 0)), (std::vector<std::string>{"near", "mid", "far"}));
  EXPECT_EQ(NamesUnder(ScreenOf(3, 0)), std::vector<std::string>{"aside"});
  EXPECT_TRUE(NamesUnder(ScreenOf(-3, 0)).empty());
}

TEST_F(EngineTap, MapsScreenPixelsThroughTheCamera) {
  struct Spot {
    const char* name;
    float x, y;
  };
  LoadScene([&] {
    for (Spot s : {Spot{"origin", 0, 0}, Spot{"upRight", 2, 3}, Spot{"downLeft", -2, -4}})
      Solid(s.name, {s.x, s.y, 0})->GetComponent<Collider>()->size = {0.2f, 0.2f};
  });
  struct Case {
    int w, h;
    Vec2 pixel;  // y grows downwards
    const char* hit;
  };
  // Pixels per unit are the height divided by 10: 128 at 1280 and 192 at 1920. World (2, 3) is
  // therefore (360 + 256, 640 - 384) = (616, 256) on the first screen and (540 + 384, 960 - 576) =
  // (924, 384) on the second, where the old pixel hits nothing. Pixel 400 is 0.31 units right of
  // the centre, outside the origin box's 0.1.
  const Case cases[] = {
      {720, 1280, {360, 640}, "origin"},    {720, 1280, {616, 256}, "upRight"},
      {720, 1280, {104, 1152}, "downLeft"}, {720, 1280, {400, 640}, nullptr},
      {1080, 1920, {540, 960}, "origin"},   {1080, 1920, {924, 384}, "upRight"},
      {1080, 1920, {616, 256}, nullptr},
  };
  Run(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " at " + std::to_string(c.pixel.x) + "," +
                 std::to_string(c.pixel.y));
    // Changed between taps with no frame in between, so the mapping has to read the current size
    // on each call.
    Screen::width = c.w;
    Screen::height = c.h;
    auto names = NamesUnder(c.pixel);
    EXPECT_EQ(names, c.hit ? std::vector<std::string>{c.hit} : std::vector<std::string>{});
  }
}

// The scenes compare objects, not colliders: each collider under the point stands for its own
// object, in the test's order, a child's for the child and a second one for its object again.
TEST_F(EngineTap, ObjectsFollowTheirCollidersInOrder) {
  LoadScene([&] {
    Solid("far", {0, 0, 2});
    GameObject* twice = Solid("twice", {0, 0, 0.5f});
    twice->AddComponent<Collider>().offset = {0.1f, 0};
    // The parent has no collider and so adds no entry of its own.
    Solid("child", {0, 0, -1}, Make("parent", {0, 0, 0}));
    Solid("aside", {3, 0, -5});
  });
  Run(1);
  std::vector<std::string> names;
  for (GameObject* o : eng.TapObjects(ScreenOf(0, 0))) names.push_back(o->name);
  EXPECT_EQ(names, NamesUnder(ScreenOf(0, 0)));
  EXPECT_EQ(names, (std::vector<std::string>{"child", "twice", "twice", "far"}));
  EXPECT_TRUE(eng.TapObjects(ScreenOf(-3, 0)).empty());
}

// The race is paused (no physics step) when the player taps; moves, new objects and switched
// off colliders of this frame must already count.
TEST_F(EngineTap, SeesThisFramesChangesWhilePaused) {
  GameObject* car = nullptr;
  LoadScene([&] { car = Solid("car", {0, 0, 0}); });
  // Paused from the first frame on, so any change seen below can only have reached the tap test
  // through the tap itself.
  Time::setTimeScale(0);
  Run(2);
  car->localPosition = {2, 1, 0};
  EXPECT_EQ(NamesUnder(ScreenOf(2, 1)), std::vector<std::string>{"car"});
  EXPECT_TRUE(NamesUnder(ScreenOf(0, 0)).empty());

  // Made after the last frame and tapped without any step, so the tap must also take in colliders
  // that have never been through a frame.
  Solid("button", {-2, -2, 0});
  EXPECT_EQ(NamesUnder(ScreenOf(-2, -2)), std::vector<std::string>{"button"});

  car->GetComponent<Collider>()->enabled = false;
  EXPECT_TRUE(NamesUnder(ScreenOf(2, 1)).empty());
}

// ---------------------------------------------------------------------------------------------
// Named messages

using EngineMessage = EngineTest;

TEST_F(EngineMessage, RunsOnEveryBehaviourOfThatObjectThatAnswers) {
  int first = 0, second = 0, otherName = 0, otherObject = 0;
  GameObject *car = nullptr, *rival = nullptr;
  LoadScene([&] {
    car = Make("car");
    car->AddComponent<Answerer>("Crash", &first);
    car->AddComponent<Probe>();
    car->AddComponent<Answerer>("Crash", &second);
    car->AddComponent<Answerer>("Refuel", &otherName);
    rival = Make("rival");
    rival->AddComponent<Answerer>("Crash", &otherObject);
  });
  // Sent without running a frame. Both behaviours that registered this name answer, past the probe
  // between them and the one registered under another name.
  car->SendMessage("Crash");
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(otherName, 0);
  EXPECT_EQ(otherObject, 0);
  // A name with no handler is ignored: no counter moves.
  car->SendMessage("Nobody answers this");
  rival->SendMessage("Crash");
  EXPECT_EQ(first + second + otherName, 2);
  EXPECT_EQ(otherObject, 1);
}

// ---------------------------------------------------------------------------------------------
// Scene loading

using EngineScene = EngineTest;

TEST_F(EngineScene, HooksRunAwakeThenStartThenUpdate) {
  auto spawn = std::make_shared<engine::Template>();
  spawn->name = "spawn";
  spawn->build = [&] {
    GameObject* o = Make("spawn");
    o->AddComponent<Probe>(&log);
    return o;
  };
  LoadScene([&] {
    Make("A")->AddComponent<Probe>(&log).onUpdate = [&](Probe&) {
      // Instantiate runs Awake on the spot, so spawn.Awake falls inside A's Update in frame 2.
      // Start waits until frame 3, where it comes before every Update, and the new object's own
      // Update comes last.
      if (Time::frameCount() == 2) eng.Instantiate(spawn, {1, 2, 0});
    };
    Make("B")->AddComponent<Probe>(&log);
  });
  EXPECT_EQ(log, (Lines{"A.Awake", "B.Awake", "A.Start", "B.Start"}));
  log.clear();
  Run(1);
  EXPECT_EQ(log, (Lines{"A.Update", "B.Update"}));
  log.clear();
  Run(2);
  EXPECT_EQ(log, (Lines{"A.Update", "spawn.Awake", "B.Update",                     // frame 2
                        "spawn.Start", "A.Update", "B.Update", "spawn.Update"}));  // frame 3
  Run(5);
  EXPECT_EQ(ProbeOf(eng.Find("spawn")).starts, 1);
  EXPECT_EQ(ProbeOf(eng.Find("A")).starts, 1);
}

TEST_F(EngineScene, LoadDuringAFrameWaitsForItsEndAndKeepsPersistentObjects) {
  int sceneSeenLate = -1;
  GameObject *keeper = nullptr, *doomed = nullptr;
  eng.RegisterScene(1, [&] { Make("fresh")->AddComponent<Probe>(&log); });
  LoadScene([&] {
    Make("loader")->AddComponent<Probe>().onUpdate = [&](Probe&) {
      if (Time::frameCount() == 2) eng.LoadScene(1);
    };
    // Runs after the loader in the same frame, so it reads the scene index once the load has been
    // requested but before it is carried out. In frame 2 it must still see 0.
    Make("late")->AddComponent<Probe>(&log).onUpdate = [&](Probe&) { sceneSeenLate = eng.sceneIndex(); };
    keeper = Make("keeper");
    keeper->AddComponent<Probe>();
    Make("keeperChild", {}, keeper);
    eng.DontDestroyOnLoad(keeper);
    doomed = Make("doomed");
    Make("doomedChild", {}, doomed);
  });
  Ref doomedRef = doomed;
  // A reference held across the scene change. It stays valid because the keeper itself is carried
  // over, not rebuilt; the start count of 1 further down confirms that.
  Probe& keeperProbe = ProbeOf(keeper);
  Run(1);
  log.clear();
  Run(1);
  EXPECT_EQ(sceneSeenLate, 0) << "objects after the caller tick in the old scene";
  // The new scene's Awake and Start run at the end of the frame that asked for it; its first
  // Update comes only in frame 3.
  EXPECT_EQ(log, (Lines{"late.Update", "fresh.Awake", "fresh.Start"}));
  EXPECT_EQ(eng.sceneIndex(), 1);
  EXPECT_FALSE(doomedRef);
  for (const char* gone : {"loader", "late", "doomed", "doomedChild"})
    EXPECT_EQ(eng.Find(gone), nullptr) << gone;
  for (const char* kept : {"keeper", "keeperChild", "fresh"}) EXPECT_NE(eng.Find(kept), nullptr) << kept;
  EXPECT_EQ(eng.liveCount(), 3u);
  Run(1);
  EXPECT_EQ(keeperProbe.starts, 1);
  // One Update for each of frames 1, 2 and 3: the change of scene costs the keeper none.
  EXPECT_EQ(keeperProbe.updates, 3);
}

// A scene whose Start moves straight on to another scene (a splash screen, a restart).
TEST_F(EngineScene, LoadRequestedWhileLoadingWaitsForItsTurn) {
  eng.RegisterScene(2, [&] { Make("home")->AddComponent<Probe>(&log); });
  eng.RegisterScene(1, [&] {
    // Requested while scene 1 is still loading. The load in progress finishes, the later object's
    // Start included, and scene 1 gets a full frame before scene 2 replaces it at the end of frame
    // 2.
    Make("splash")->AddComponent<Probe>(&log).onStart = [&](Probe&) { eng.LoadScene(2); };
    Make("splashLate")->AddComponent<Probe>(&log);
  });
  LoadScene([&] {
    Make("loader")->AddComponent<Probe>().onUpdate = [&](Probe&) {
      if (Time::frameCount() == 1) eng.LoadScene(1);
    };
  });
  Run(3);
  EXPECT_EQ(log,
            (Lines{"splash.Awake", "splashLate.Awake", "splash.Start", "splashLate.Start",  // end of frame 1
                   "splash.Update", "splashLate.Update", "home.Awake", "home.Start",        // frame 2
                   "home.Update"}));
  EXPECT_EQ(eng.sceneIndex(), 2);
  EXPECT_EQ(eng.liveCount(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Sound sources

class EngineAudio : public EngineTest {
 protected:
  struct Event {
    std::string source;
    bool start;
    int64_t frame;
    // Lets whole event lists be compared in one check, with source, kind and frame all having to
    // match.
    bool operator==(const Event&) const = default;
  };
  // Both callbacks capture this fixture, so they are valid as long as it is; the base destructor
  // takes them out again.
  EngineAudio() { engine::Audio::SetListener({Recorder(true), Recorder(false)}); }
  std::function<void(const AudioSource&)> Recorder(bool start) {
    return [this, start](const AudioSource& s) { events.push_back({s.name, start, Time::frameCount()}); };
  }
  static engine::AudioClipRef Clip(double seconds) {
    constexpr int kRate = 8000;
    // The length follows from sample count and rate: 0.5 s at 8000 is 4000 samples. The samples
    // are zeros because the tests look at timing, not at sound.
    std::vector<int16_t> silence(static_cast<size_t>(seconds * kRate), 0);
    return std::make_shared<AudioClip>("tone", std::move(silence), kRate);
  }
  AudioSource& Source(const std::string& name, double clipSeconds) {
    auto& s = Make(name)->AddComponent<AudioSource>(name);
    s.clip = Clip(clipSeconds);
    return s;
  }
  // The first of `frames` frames after which `s` is no longer playing, or kNever.
  int64_t RunUntilSilent(const AudioSource& s, int frames) {
    for (int i = 0; i < frames; ++i) {
      Run(1);
      if (!s.isPlaying()) return Time::frameCount();
    }
    return kNever;
  }
  std::vector<Event> events;
};

// Delays run on real time: the race pauses the clock while the countdown still plays.
TEST_F(EngineAudio, DelayedPlayStartsAfterItsDelayInRealTime) {
  std::vector<AudioSource*> sources;
  LoadScene([&] {
    for (const char* name : {"now", "half", "one"}) sources.push_back(&Source(name, 5));
  });
  Time::setTimeScale(0);
  sources[0]->Play();
  sources[1]->Play(0.5);
  sources[2]->Play(1.0);
  // The undelayed source reports its start from within Play, before any further frame, hence frame
  // 0.
  EXPECT_EQ(events, (std::vector<Event>{{"now", true, 0}}));
  for (int frame = 1; frame <= 70; ++frame) {
    Run(1);
    // A source counts as playing while it is still waiting for its delay. The clips last 5
    // seconds, 300 frames, so none of them ends within the 70 frames watched.
    for (AudioSource* s : sources) ASSERT_TRUE(s->isPlaying()) << s->name << " in frame " << frame;
  }
  EXPECT_EQ(events, (std::vector<Event>{{"now", true, 0}, {"half", true, 30}, {"one", true, 60}}));
}

// A clip can be made when first needed: nothing is made while its source waits, it is made once,
// and it plays as long as the same clip made at once.
TEST_F(EngineAudio, AClipMadeWhenFirstNeededIsMadeOnceAndPlaysItsLength) {
  int made = 0;
  auto late = std::make_shared<AudioClip>("late", 8000, [&made] {
    ++made;
    return std::vector<int16_t>(4000, 0);  // half a second
  });
  AudioSource *lazy = nullptr, *eager = nullptr;
  LoadScene([&] {
    lazy = &Make("lazy")->AddComponent<AudioSource>("lazy");
    lazy->clip = late;
    eager = &Source("eager", 0.5);
  });
  Run(3);
  EXPECT_EQ(made, 0);
  lazy->Play();
  eager->Play();
  for (int frame = 0; frame < 60 && (lazy->isPlaying() || eager->isPlaying()); ++frame) {
    Run(1);
    // The eager source holds a ready-made clip of the same length and acts as the yardstick: the
    // two must fall silent in the same frame. The limit of 60 frames leaves room beyond the 30
    // expected.
    ASSERT_EQ(lazy->isPlaying(), eager->isPlaying()) << "frame " << Time::frameCount();
  }
  EXPECT_FALSE(lazy->isPlaying());
  EXPECT_EQ(made, 1);
  EXPECT_DOUBLE_EQ(late->length(), 0.5);
  // Playing again reuses the samples made the first time.
  lazy->Play();
  EXPECT_EQ(made, 1);
}

TEST_F(EngineAudio, PlaysForTheClipsLengthUnlessLooping) {
  struct Case {
    const char* name;
    double clipSeconds, delay;
    bool loop;
    float pitch;
    int64_t silentAfter;  // frame
  };
  const Case cases[] = {
      {"plain", 0.5, 0, false, 1, 30},
      {"delayed", 0.5, 0.25, false, 1, 45},
      {"high pitch", 0.5, 0, false, 2, 15},
      {"loop", 0.5, 0, true, 1, kNever},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AudioSource* s = nullptr;
    LoadScene([&] { s = &Source(c.name, c.clipSeconds); });
    s->loop = c.loop;
    s->SetPitch(c.pitch);
    // The scene is reloaded for each row but the engine goes on, so the result is measured from
    // here and does not depend on where the last row stopped.
    int64_t from = Time::frameCount();
    s->Play(c.delay);
    int64_t silent = RunUntilSilent(*s, 300);
    // A delay of 0.25 s adds 15 frames to the clip's 30, giving 45; pitch 2 plays it in half the
    // time, 15. The looping source is watched for 300 frames, ten times its clip.
    EXPECT_EQ(silent == kNever ? kNever : silent - from, c.silentAfter);
  }
}

TEST_F(EngineAudio, StopListenerHearsOnlyWhatWasSounding) {
  struct Case {
    const char* name;
    double delay;
    int actAt;  // frame
    std::function<void(AudioSource&)> act;
    int starts, stops;
  };
  auto pause = [](AudioSource& s) { s.Pause(); };
  auto stop = [](AudioSource& s) { s.Stop(); };
  auto pauseThenStop = [](AudioSource& s) {
    s.Pause();
    s.Stop();
  };
  auto stopTwice = [](AudioSource& s) {
    s.Stop();
    s.Stop();
  };
  const std::vector<Case> cases{
      {"pause while playing", 0, 5, pause, 1, 1},      {"stop while playing", 0, 5, stop, 1, 1},
      {"pause before it starts", 1.0, 5, pause, 0, 0}, {"stop before it starts", 1.0, 5, stop, 0, 0},
      {"stop after it ended", 0, 40, stop, 1, 0},      {"pause then stop", 0, 5, pauseThenStop, 1, 1},
      {"stop twice", 0, 5, stopTwice, 1, 1},
  };
  std::vector<AudioSource*> sources;
  LoadScene([&] {
    for (const Case& c : cases) sources.push_back(&Source(c.name, 0.5));
  });
  for (size_t i = 0; i < cases.size(); ++i) sources[i]->Play(cases[i].delay);
  // Runs to frame 120 so that a start cancelled at frame 5, due at frame 60, would still be caught
  // if it happened after all.
  for (int frame = 1; frame <= 120; ++frame) {
    Run(1);
    for (size_t i = 0; i < cases.size(); ++i)
      if (cases[i].actAt == frame) {
        cases[i].act(*sources[i]);
        EXPECT_FALSE(sources[i]->isPlaying()) << cases[i].name;
      }
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto count = [&](bool start) {
      return std::count_if(events.begin(), events.end(),
                           [&](const Event& e) { return e.source == c.name && e.start == start; });
    };
    EXPECT_EQ(count(true), c.starts);
    EXPECT_EQ(count(false), c.stops);
  }
}

}  // namespace
