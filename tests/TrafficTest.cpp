// The road's traffic in the race scene, on the scene's own templates: how every kind of road
// object takes a contact, how the spawner picks and places them, lane changes, the trucks'
// engines, and the home screen's demo cars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "app/ProcessState.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Input.h"
#include "engine/Object.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "engine/Time.h"
#include "game/CarParams.h"
#include "game/DemoEnemyController.h"
#include "game/EnemyController1.h"
#include "game/GameController.h"
#include "game/GameParams.h"
#include "game/GameRandom.h"
#include "game/PlayerController.h"
#include "game/StartBoxController.h"
#include "scenes/Scenes.h"

namespace {

using engine::AudioSource;
using engine::Collider;
using engine::GameObject;
using engine::Ref;
using engine::Time;
using engine::Vec3;
using Tile = engine::Ref GameController::*;

// One step is a sixtieth of a second, so 60 frames make a second of game time and a rate of 6 a
// second moves an object 0.1 per frame.
constexpr double kDt = 1.0 / 60;
// Just in front of the car, still overlapping it.
constexpr float kAhead = -1.9f;
// Handed in after a case's draws: reading it back next shows that exactly those were used.
constexpr double kSentinel = 0.123;

// The spawner's template indices, by the class each one carries.
constexpr int kPlainCar = 0;      // EnemyController1
constexpr int kLaneChanger = 1;   // EnemyController2
constexpr int kLateChanger = 2;   // EnemyController5
constexpr int kOtherPlain = 3;    // EnemyController4
constexpr int kFeint = 4;         // EnemyController3
// The last of the car templates. The contact test sorts kinds by range, 0 to 5 as cars, 6 and 7 as
// trucks, then the can and the orb, so these indices must stay grouped in this order.
constexpr int kTowardsCar = 5;    // EnemyController6
constexpr int kTruck = 6;         // StruckController1
constexpr int kLaneTruck = 7;     // StruckController2
constexpr int kPetrol = 8;
constexpr int kOrb = 9;

// The race scene with the spawner held back: its last object sits far up the road, so it
// neither clones nor draws until a test lets it go.
class TrafficTest : public testing::Test {
 protected:
  // Builds the whole race scene for each case. State shared across the process is reset and the
  // random generator seeded before the scene loads, so one case's speeds, score or draws don't
  // leak into the next. The listener notes the name of each source that starts, which StartsOf
  // counts later.
  TrafficTest() {
    engine::Audio::Init(false);
    app::ResetProcessState();
    GameRandom::Seed(1);
    engine::Screen::width = 720;
    engine::Screen::height = 1280;
    engine::Audio::SetListener({[this](const AudioSource& s) { started.push_back(s.name); }, {}});
    scenes::RegisterScenes(eng);
    eng.LoadScene(1);
    car = eng.Find("player");
    pc = car->GetComponent<PlayerController>();
    gc = eng.Find("gameController")->GetComponent<GameController>();
    hold = eng.Create("hold");
    // Far over the spawner's limit of 3.2, and a bare object given no component to move it, so it
    // holds the spawner back even while the car drives.
    hold->localPosition.y = 100;
    gc->lastEnemy = hold;
  }
  ~TrafficTest() override {
    // The listener captures this fixture and writes to `started`, which is destroyed before the
    // engine, so it is taken off while both still live.
    engine::Audio::SetListener({});
    app::ResetProcessState();
  }

  void Run(int frames) {
    for (int i = 0; i < frames; ++i) eng.Step(kDt, false);
  }
  // Traffic comes down the screen at the difference of these two speeds, while an orb lying on the
  // road comes at the full car speed. Both are shared statics, so a case that needs a standing
  // road has to do that part before calling this.
  static void Drive() {
    CarParams::speed = CarParams::MAX_SPEED;
    CarParams::ENEMY_SPEED = 12;
  }
  // With `lastEnemy` empty the spawner starts over: its next turn makes a single plain car at y
  // 6.5 instead of a pair above the last object.
  void ReleaseSpawner() {
    eng.Destroy(hold.get());
    gc->lastEnemy = Ref{};
  }
  // Keeps the car out of the way of objects driven past or through it.
  void CarIntangible() { car->GetComponent<Collider>()->enabled = false; }

  // Scripts the random values a case expects to be drawn, in order, with the sentinel behind them.
  // Code that draws too few leaves one of its own values next, and code that draws too many has
  // eaten the sentinel, so UsedExactly fails both ways.
  static void Draws(std::deque<double> v) {
    v.push_back(kSentinel);
    GameRandom::Script(std::move(v));
  }
  // Takes a draw itself, so ask it once per script. The sentinel is narrowed to float first,
  // because 0.123 as a double would not equal the float drawn.
  static bool UsedExactly() { return GameRandom::Value() == static_cast<float>(kSentinel); }

  // A clone of template k as the spawner makes it; `told` is whether Referrer ran.
  GameObject* Clone(int k, Vec3 at, bool told = true) {
    GameObject* o = eng.Instantiate(gc->enemys[static_cast<size_t>(k)], at);
    // Referrer hands the object the controller and the player's car. Without it an object still
    // drives and leaves the road, but pays no points and starts no lane change, which the pass and
    // trigger cases check with `told` false.
    if (told) Road(o)->Referrer(gc, car);
    return o;
  }
  // All ten templates are reached through this one type, orb, can and trucks included. Callers use
  // the result unchecked, so a new template must carry it too.
  static EnemyController1* Road(GameObject* o) { return o->GetComponent<EnemyController1>(); }
  // A collider with a tag and nothing else: a wall, or another object's tag without its rules.
  GameObject* Solid(const std::string& tag, Vec3 at) {
    // An empty tag still gets a readable object name; the tag itself stays empty, which is what
    // the untagged contact rows need.
    GameObject* o = eng.Create(tag.empty() ? "untagged" : tag);
    o->tag = tag;
    o->localPosition = at;
    o->AddComponent<Collider>().size = {0.5f, 1.0f};
    return o;
  }
  // Objects marked destroyed are left out, so a count taken straight after a Destroy, before the
  // next frame, is already right.
  std::vector<GameObject*> Live(const std::string& name) const {
    std::vector<GameObject*> out;
    for (GameObject* o : eng.objects())
      if (o->name == name && !o->IsDestroyed()) out.push_back(o);
    return out;
  }
  int LiveCount(const std::string& name) const { return static_cast<int>(Live(name).size()); }
  // The spawner's objects still on the road, in the order they were made.
  std::vector<GameObject*> RoadObjects() const {
    std::vector<GameObject*> out;
    // The name must start with "enemy" and the object must carry the road component, which keeps
    // bare colliders from Solid with an enemy tag out of the list.
    for (GameObject* o : eng.objects())
      if (!o->IsDestroyed() && o->name.rfind("enemy", 0) == 0 && Road(o)) out.push_back(o);
    return out;
  }
  int StartsOf(const std::string& name) const {
    return static_cast<int>(std::count(started.begin(), started.end(), name));
  }

  engine::Engine eng;
  GameObject* car = nullptr;
  PlayerController* pc = nullptr;
  GameController* gc = nullptr;
  Ref hold;
  std::vector<std::string> started;
};

// ---------------------------------------------------------------------------------------------
// Contacts, one row per tag of the other collider and one column per kind of road object

enum class Reacts { Stays, Explodes, ExplodesForNothing, Removed };

struct ContactRow {
  const char* name;
  const char* tag;
  float dy;  // the other's y above the road object's
  // What each kind of road object does when it meets `tag`. Explodes pays 50, ExplodesForNothing
  // leaves the score alone, and Removed takes the object away with no explosion.
  Reacts car, truck, petrol, orb;
};

void PrintTo(const ContactRow& r, std::ostream* os) { *os << r.name; }

// The other collider comes onto a road object that has had its first frame, or already stands
// where the road object is cloned (the spawner's clone on a car still there).
enum class Meeting { Later, AtBirth };

// WithParamInterface adds the parameter alone; TestWithParam would bring in a second testing::Test
// beside the one TrafficTest already has.
class TrafficContact : public TrafficTest, public testing::WithParamInterface<std::tuple<ContactRow, Meeting>> {};

// Each row runs against all ten templates in turn, in one scene. The Wall row, for example,
// expects templates 0 to 5 to explode for 50 points, trucks 6 and 7 to explode for nothing, can 8
// to vanish without a boom and orb 9 to stay.
TEST_P(TrafficContact, EveryKindOfRoadObjectReactsToTheTagByItsRow) {
  const auto& [r, meeting] = GetParam();
  // Clear of the car, the walls and every lane-change height.
  const Vec3 at{0.4f, 5.0f, -2};
  for (int k = 0; k < 10; ++k) {
    SCOPED_TRACE("template " + std::to_string(k));
    GameParams::score = 0;
    const Reacts want = k <= kTowardsCar ? r.car : k <= kLaneTruck ? r.truck : k == kPetrol ? r.petrol : r.orb;
    // A Ref turns empty once its object is destroyed, so `!o` below tells whether the road object
    // went, without touching freed memory.
    Ref o, other;
    if (meeting == Meeting::Later) {
      o = Clone(k, at);
      Run(1);
      other = Solid(r.tag, {at.x + 0.2f, at.y + r.dy, -2});
    } else {
      other = Solid(r.tag, {at.x + 0.2f, at.y + r.dy, -2});
      Run(1);
      o = Clone(k, at);
    }
    Run(1);
    const bool boom = want == Reacts::Explodes || want == Reacts::ExplodesForNothing;
    EXPECT_EQ(!o, want != Reacts::Stays);
    if (o) {
      // Nothing drives here, so a survivor must stand exactly where it was put; a contact that
      // pushed it would show.
      EXPECT_EQ(o->localPosition, at);
    }
    auto booms = Live("boom");
    ASSERT_EQ(booms.size(), boom ? 1u : 0u);
    if (boom) {
      EXPECT_FLOAT_EQ(booms[0]->localPosition.x, at.x);
      EXPECT_FLOAT_EQ(booms[0]->localPosition.y, at.y);
    }
    EXPECT_EQ(GameParams::score, want == Reacts::Explodes ? 50 : 0);
    // Clears this template's explosion and both objects and gives the engine a frame, because the
    // next template uses the same spot and expects to find its own boom and no other.
    for (GameObject* b : booms) eng.Destroy(b);
    if (o) eng.Destroy(o.get());
    eng.Destroy(other.get());
    Run(1);
  }
}

// Single letters keep the table below in columns, in the order car, truck, petrol, orb.
constexpr Reacts S = Reacts::Stays, X = Reacts::Explodes, N = Reacts::ExplodesForNothing, R = Reacts::Removed;

// gtest wants a distinct name for each case, and both meetings share the row's name, so the second
// gets a suffix: Wall and Wall_AtBirth.
std::string ContactName(const testing::TestParamInfo<std::tuple<ContactRow, Meeting>>& info) {
  return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) == Meeting::AtBirth ? "_AtBirth" : "");
}

INSTANTIATE_TEST_SUITE_P(Traffic, TrafficContact,
                         testing::Combine(testing::Values(ContactRow{"Wall", "wall", 0.3f, X, N, R, S},
                                                          ContactRow{"TruckAhead", "struck_1", 0.3f, X, S, R, S},
                                                          ContactRow{"TruckBehind", "struck_2", -0.3f, X, S, R, S},
                                                          ContactRow{"Petrol", "petrol", 0.3f, S, S, R, S},
                                                          ContactRow{"Orb", "orb", 0.3f, S, S, S, S},
                                                          ContactRow{"CarInFront", "enemy_normal", 0.5f, X, S, R, S},
                                                          ContactRow{"BareEnemyTagInFront", "enemy", 0.5f, X, S, R, S},
                                                          ContactRow{"CarBehind", "enemy_hard", -0.5f, S, S, R, S},
                                                          ContactRow{"CarLevel", "enemy_medium", 0, S, S, R, S},
                                                          ContactRow{"TagOnlyContainingEnemy", "my_enemy", 0.5f, S, S, R, S},
                                                          ContactRow{"PlayersCar", "Player", 0.3f, S, S, R, S},
                                                          ContactRow{"Untagged", "", 0.3f, S, S, R, S}),
                                          testing::Values(Meeting::Later, Meeting::AtBirth)),
                         ContactName);

using TrafficStartBox = TrafficTest;

TEST_F(TrafficStartBox, IgnoresEveryContact) {
  Ref box = eng.Find("startBox");
  ASSERT_TRUE(box);
  auto* sb = box->GetComponent<StartBoxController>();
  ASSERT_NE(sb, nullptr);
  const Vec3 at = box->localPosition;
  for (const char* tag : {"wall", "struck_1", "struck_2", "petrol", "orb", "enemy_normal", "Player", ""}) {
    SCOPED_TRACE(tag);
    GameObject* other = Solid(tag, {at.x, at.y + 0.3f, -2});
    // The handler is called by hand, so the result doesn't depend on the two colliders really
    // overlapping. The box must neither go, move, explode nor pay.
    sb->OnTriggerEnter(*other->GetComponent<Collider>());
    eng.Destroy(other);
    Run(1);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->localPosition, at);
    EXPECT_EQ(LiveCount("boom"), 0);
    EXPECT_EQ(GameParams::score, 0);
  }
}

// What the player's car does with each kind, brought onto it from up the road.
enum class CarGets { Crash, Refuel, SideHit, Graze };

struct CarContactCase {
  const char* name;
  int k;
  CarGets what;
};

class TrafficCarContact : public TrafficTest, public testing::WithParamInterface<CarContactCase> {};

// Each kind gets its first frame well up the road at y 5, is then set onto the car at kAhead, and
// one more frame lets the contact happen. The clock stands at 100 seconds before it, as the
// side-hit branch shows, so the times below are read against that.
TEST_P(TrafficCarContact, CrashRefuelOrSideHitByKind) {
  const CarContactCase& c = GetParam();
  Drive();
  Ref o = Clone(c.k, {0.3f, 5.0f, -2});
  Run(1);
  o->localPosition = {0.3f, kAhead, -2};
  Run(1);
  switch (c.what) {
    case CarGets::Crash: {
      EXPECT_TRUE(GameParams::playerHasCrash);
      // Five seconds off the 100. The explosion stands at the car's x of 0, not at the truck's
      // 0.3.
      EXPECT_EQ(GameParams::seconds, 95);
      EXPECT_EQ(CarParams::speed, 0);
      EXPECT_FALSE(car->GetComponent<Collider>()->enabled);
      auto booms = Live("boom");
      ASSERT_EQ(booms.size(), 1u);
      EXPECT_FLOAT_EQ(booms[0]->localPosition.x, 0);
      EXPECT_FLOAT_EQ(booms[0]->localPosition.y, car->localPosition.y);
      // The truck drives on: the car is no wall to it.
      EXPECT_TRUE(o);
      EXPECT_EQ(GameParams::score, 0);
      break;
    }
    case CarGets::Refuel:
      // The can adds 7 seconds to the 100 and pays 1000 points, shown with leading zeros to six
      // digits. The text that pops up takes the can's x and y, but z -3.
      EXPECT_EQ(GameParams::seconds, 107);
      EXPECT_EQ(pc->timeText->text(), "107");
      EXPECT_EQ(GameParams::score, 1000);
      EXPECT_EQ(pc->scoreText->text(), "001000");
      EXPECT_FALSE(o);
      EXPECT_EQ(StartsOf("petrolImpactSound"), 1);
      ASSERT_TRUE(pc->petrolText->activeSelf());
      EXPECT_EQ(pc->petrolText->localPosition, (Vec3{0.3f, kAhead, -3}));
      EXPECT_FALSE(pc->isImpact);
      EXPECT_FALSE(GameParams::playerHasCrash);
      break;
    case CarGets::SideHit:
    case CarGets::Graze: {
      EXPECT_TRUE(pc->isImpact);
      ASSERT_TRUE(o);
      EXPECT_TRUE(Road(o.get())->inImpact());
      EXPECT_EQ(car->localRotation, -30);  // the car is left of the object
      EXPECT_FALSE(GameParams::playerHasCrash);
      EXPECT_EQ(GameParams::seconds, 100);
      const bool graze = c.what == CarGets::Graze;
      EXPECT_EQ(StartsOf("impactSound"), graze ? 0 : 1);
      // A traffic car is knocked away to the right; an orb stays in its place on the road,
      // which soon takes it off the bottom.
      Run(graze ? 10 : 30);
      ASSERT_TRUE(o);
      // The knock carries a traffic car 0.7 to the right, from 0.3 to 1.0, and is over within its
      // 30 frames. The orb is looked at after 10, while it is still on the road.
      if (graze)
        EXPECT_FLOAT_EQ(o->localPosition.x, 0.3f);
      else
        EXPECT_NEAR(o->localPosition.x, 1.0f, 1e-4);
      // The orb gets two more frames, 12 in all, before `bakeSound` is counted, which must have
      // started once for either kind.
      Run(graze ? 2 : 0);
      EXPECT_EQ(StartsOf("bakeSound"), 1);
      EXPECT_EQ(GameParams::score, 0);
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Traffic, TrafficCarContact,
                         testing::Values(CarContactCase{"Truck", kTruck, CarGets::Crash},
                                         CarContactCase{"LaneChangingTruck", kLaneTruck, CarGets::Crash},
                                         CarContactCase{"PetrolCan", kPetrol, CarGets::Refuel},
                                         CarContactCase{"PlainCar", kPlainCar, CarGets::SideHit},
                                         CarContactCase{"OtherPlainCar", kOtherPlain, CarGets::SideHit},
                                         CarContactCase{"LaneChanger", kLaneChanger, CarGets::SideHit},
                                         CarContactCase{"Feint", kFeint, CarGets::SideHit},
                                         CarContactCase{"LateChanger", kLateChanger, CarGets::SideHit},
                                         CarContactCase{"TowardsTheCar", kTowardsCar, CarGets::SideHit},
                                         CarContactCase{"Orb", kOrb, CarGets::Graze}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two real road objects brought together: the lower one is further down the road. Either both
// have had a frame and the upper one steps onto the lower, or one is cloned onto the other.
enum class Cloned { Neither, Upper, Lower };

// `dy` is how far the upper object stands over the lower one. `lowerGoes` and `upperGoes` tell
// which of them is gone a frame after they meet, and `booms` how many explosions that leaves.
struct MeetCase {
  const char* name;
  int lower, upper;
  float dy;
  bool lowerGoes, upperGoes;
  int booms;
  Cloned cloned = Cloned::Neither;
};

void PrintTo(const MeetCase& c, std::ostream* os) { *os << c.name; }

class TrafficMeet : public TrafficTest, public testing::WithParamInterface<MeetCase> {};

TEST_P(TrafficMeet, OnlyTheRulesOfEachKindDecide) {
  const MeetCase& c = GetParam();
  Ref lower, upper;
  if (c.cloned == Cloned::Neither) {
    lower = Clone(c.lower, {0.4f, 5.0f, -2});
    // In the first frame the two are 1.3 apart across the road, too far to touch. Moving the upper
    // one to x 0.5 then leaves 0.1 between them, so they meet as objects that have each had a
    // frame.
    upper = Clone(c.upper, {-0.9f, 5.0f + c.dy, -2});
    Run(1);
    upper->localPosition.x = 0.5f;
  } else {
    const Vec3 lowerAt{0.4f, 5.0f, -2}, upperAt{0.5f, 5.0f + c.dy, -2};
    // The object already on the road gets its frame first; then the other appears on top of it,
    // and the single frame after that has to settle both.
    if (c.cloned == Cloned::Upper) {
      lower = Clone(c.lower, lowerAt);
      Run(1);
      upper = Clone(c.upper, upperAt);
    } else {
      upper = Clone(c.upper, upperAt);
      Run(1);
      lower = Clone(c.lower, lowerAt);
    }
  }
  Run(1);
  EXPECT_EQ(!lower, c.lowerGoes);
  EXPECT_EQ(!upper, c.upperGoes);
  EXPECT_EQ(LiveCount("boom"), c.booms);
  // An exploding car pays its 50 whoever caused it; a can gives nothing to anyone.
  EXPECT_EQ(GameParams::score, 50 * c.booms);
}

// Two plain cars 0.6 apart show the rule: the lower has an enemy in front and explodes for 50, the
// upper has one behind and drives on, whichever of them was cloned last. A truck destroys a car
// from either side and stays. A can vanishes under a car, a truck or another can with no
// explosion, and an orb changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Traffic, TrafficMeet,
    testing::Values(MeetCase{"CarBehindCar", kPlainCar, kOtherPlain, 0.6f, true, false, 1},
                    MeetCase{"LaneChangerBehindFeint", kLaneChanger, kFeint, 0.6f, true, false, 1},
                    MeetCase{"TowardsTheCarBehindLateChanger", kTowardsCar, kLateChanger, 0.6f, true, false, 1},
                    MeetCase{"CarsLevel", kPlainCar, kLaneChanger, 0, false, false, 0},
                    MeetCase{"CarBehindTruck", kOtherPlain, kTruck, 0.8f, true, false, 1},
                    MeetCase{"TruckBehindCar", kLaneTruck, kLateChanger, 0.8f, false, true, 1},
                    MeetCase{"TwoTrucks", kTruck, kLaneTruck, 1.0f, false, false, 0},
                    MeetCase{"CarOnPetrol", kPetrol, kPlainCar, 0.3f, true, false, 0},
                    MeetCase{"TruckOnPetrol", kTruck, kPetrol, 0.3f, false, true, 0},
                    MeetCase{"TwoPetrolCans", kPetrol, kPetrol, 0.2f, true, true, 0},
                    MeetCase{"OrbAndPetrol", kOrb, kPetrol, 0.2f, false, false, 0},
                    MeetCase{"CarOverOrb", kOrb, kFeint, 0.3f, false, false, 0},
                    MeetCase{"TruckOverOrb", kOrb, kTruck, 0.3f, false, false, 0},
                    // The spawner's clone lands on what is still there.
                    MeetCase{"CarClonedBehindTruck", kPlainCar, kTruck, 0.8f, true, false, 1, Cloned::Lower},
                    MeetCase{"CarClonedAheadOfTruck", kTruck, kPlainCar, 0.8f, false, true, 1, Cloned::Upper},
                    MeetCase{"CarClonedBehindCar", kPlainCar, kOtherPlain, 0.6f, true, false, 1, Cloned::Lower},
                    MeetCase{"CarClonedAheadOfCar", kOtherPlain, kPlainCar, 0.6f, true, false, 1, Cloned::Upper},
                    MeetCase{"CarClonedLevelWithCar", kLaneChanger, kPlainCar, 0, false, false, 0, Cloned::Upper},
                    MeetCase{"TruckClonedOnTruck", kTruck, kLaneTruck, 1.0f, false, false, 0, Cloned::Upper},
                    MeetCase{"TruckClonedOnCar", kPlainCar, kLaneTruck, 0.8f, true, false, 1, Cloned::Upper},
                    MeetCase{"PetrolClonedOnCar", kPetrol, kPlainCar, 0.3f, true, false, 0, Cloned::Lower},
                    MeetCase{"PetrolClonedOnTruck", kTruck, kPetrol, 0.3f, false, true, 0, Cloned::Upper},
                    MeetCase{"CarClonedOnPetrol", kPetrol, kFeint, 0.3f, true, false, 0, Cloned::Upper},
                    MeetCase{"OrbClonedUnderCar", kOrb, kPlainCar, 0.3f, false, false, 0, Cloned::Lower},
                    MeetCase{"PetrolClonedOnOrb", kOrb, kPetrol, 0.2f, false, false, 0, Cloned::Upper}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Side hits on real traffic

using TrafficSideHit = TrafficTest;

// Compares a touched orb with an untouched twin frame by frame, so the orb's path needs no numbers
// of its own: if the contact pushed it, or made it leave a frame early, the two would differ.
TEST_F(TrafficSideHit, OrbSlowsAndPushesTheCarButStaysOnTheRoad) {
  Drive();
  Ref orb = Clone(kOrb, {0.2f, 5.0f, -2});
  // Its twin, which nothing touches, shows where the road alone takes it.
  Ref twin = Clone(kOrb, {0.2f, 5.0f, -2});
  // Without its collider the twin touches neither the car nor the orb it starts on top of.
  twin->GetComponent<Collider>()->enabled = false;
  Run(1);
  orb->localPosition.y = twin->localPosition.y = kAhead;
  Run(1);
  EXPECT_TRUE(pc->isImpact);
  EXPECT_TRUE(Road(orb.get())->inImpact());
  EXPECT_FLOAT_EQ(CarParams::speed, CarParams::MAX_SPEED * 0.65f);
  // It lies on the road, which runs fast past the car: it soon leaves at the bottom, with its twin.
  for (int n = 0; n < 30; ++n) {
    ASSERT_EQ(!orb, !twin) << n;
    // The orb must last through the first ten rounds, or the comparison with its twin could pass
    // having compared next to nothing.
    ASSERT_TRUE(orb || n >= 10) << n;
    if (orb) {
      ASSERT_EQ(orb->localPosition, twin->localPosition) << n;
    }
    Run(1);
  }
  // The car starts at x 0, left of the orb at 0.2, so the push takes it to the left.
  EXPECT_FLOAT_EQ(car->localPosition.x, -0.85f);
  EXPECT_EQ(StartsOf("impactSound"), 0);
  EXPECT_EQ(StartsOf("bakeSound"), 1);
  EXPECT_EQ(GameParams::score, 0);
  EXPECT_FALSE(GameParams::playerHasCrash);
}

TEST_F(TrafficSideHit, CarKnockedIntoTheWallExplodesAndPays50) {
  // The slowed car and the traffic keep about level, so passing pays nothing here.
  Drive();
  // Near the right wall of the wide road, which the knock takes the car through.
  car->localPosition.x = 1.2f;
  // It stands 0.3 right of the car, so the knock goes to the right. The usual 0.7 would end at
  // 2.2, well beyond 1.65, the furthest right a lane change may go.
  Ref o = Clone(kPlainCar, {1.5f, 5.0f, -2});
  Run(1);
  o->localPosition.y = kAhead;
  int frames = 0;
  // Stops at the frame the Ref empties, so `frames` tells when the car went; the limit of 30 ends
  // the loop if it doesn't reach the wall.
  for (; o && frames < 30; ++frames) Run(1);
  EXPECT_FALSE(o);
  EXPECT_GT(frames, 1);  // the knock, not the first touch, took it there
  EXPECT_EQ(LiveCount("boom"), 1);
  EXPECT_EQ(GameParams::score, 50);
  EXPECT_EQ(StartsOf("impactSound"), 1);
  EXPECT_FALSE(GameParams::playerHasCrash);
  EXPECT_EQ(GameParams::seconds, 100);
}

TEST_F(TrafficSideHit, HitStopsALaneChangeWhereTheKnockTakesIt) {
  Drive();
  gc->maptail = gc->one2;
  // From the left edge of the wide road to the right, at 2.2 a second, 1.9 to go.
  Draws({1});
  // At -0.6 it counts as near the left edge, so a single draw settles the move: 1 gives the
  // longest distance, 1.9, which would end at 1.3.
  Ref o = Clone(kLaneChanger, {-0.6f, 2.0f, -2});
  // Ten frames take it a third of a unit or so along. It has to be still left of the car at x 0,
  // or the knock would send it to the right.
  Run(10);
  ASSERT_TRUE(UsedExactly());
  ASSERT_TRUE(Road(o.get())->hasMoveLeftRight());
  const float before = o->localPosition.x;
  ASSERT_GT(before, -0.4f);
  ASSERT_LT(before, 0);
  // Onto the car; the car is right of it, so it is knocked 0.7 to the left.
  o->localPosition.y = kAhead;
  Run(1);
  ASSERT_TRUE(Road(o.get())->inImpact());
  Run(50);
  ASSERT_TRUE(o);
  // The knock replaces the lane change: it ends 0.7 left of where the hit found it, not at 1.3.
  EXPECT_NEAR(o->localPosition.x, before - 0.7f, 1e-3);
  // Half a second more shows that the stopped change isn't picked up again once the knock is over.
  Run(30);
  ASSERT_TRUE(o);
  EXPECT_NEAR(o->localPosition.x, before - 0.7f, 1e-3);
}

// ---------------------------------------------------------------------------------------------
// Points for passing

struct PassCase {
  const char* name;
  int k;
  int points;
  bool liesOnRoad;  // moves with the road, not with the traffic
};

class TrafficPass : public TrafficTest, public testing::WithParamInterface<PassCase> {};

// Runs the same drive twice, told of the player and not. From -3.3 the object comes down past the
// score line and off the bottom. The score is compared after every frame, which catches a payment
// that comes early, late or twice.
TEST_P(TrafficPass, DrivesDownAndPaysOnceAtTheScoreLineOnlyWhenToldOfThePlayer) {
  const PassCase& c = GetParam();
  CarIntangible();
  Drive();
  // An orb lies on the road and comes at the full car speed; the other kinds drive along it, so
  // the traffic's own speed is taken off.
  const float perFrame = (c.liesOnRoad ? CarParams::speed : CarParams::speed - CarParams::ENEMY_SPEED) * kDt;
  for (bool told : {true, false}) {
    SCOPED_TRACE(told);
    const int before = GameParams::score;
    Ref o = Clone(c.k, {0.9f, -3.3f, -2}, told);
    bool passed = false;
    int frames = 0;
    for (; o && frames < 100; ++frames) {
      // The y before the frame decides: an object at or below the line when a frame begins has
      // been paid by the end of it, so `passed` is set before Run and then stays set.
      const float y = o->localPosition.y;
      if (y <= CarParams::Y_TO_ADD_SCORE) passed = true;
      Run(1);
      ASSERT_EQ(GameParams::score - before, passed && told ? c.points : 0) << frames;
      if (o) {
        ASSERT_NEAR(o->localPosition.y, y - perFrame, 1e-5) << frames;
      }
    }
    EXPECT_FALSE(o);  // gone below the band
    EXPECT_TRUE(passed);
  }
}

INSTANTIATE_TEST_SUITE_P(Traffic, TrafficPass,
                         testing::Values(PassCase{"PlainCar", kPlainCar, 50, false},
                                         PassCase{"OtherPlainCar", kOtherPlain, 50, false},
                                         PassCase{"LaneChanger", kLaneChanger, 50, false},
                                         PassCase{"Feint", kFeint, 50, false},
                                         PassCase{"LateChanger", kLateChanger, 50, false},
                                         PassCase{"TowardsTheCar", kTowardsCar, 50, false},
                                         PassCase{"Truck", kTruck, 100, false},
                                         PassCase{"LaneChangingTruck", kLaneTruck, 100, false},
                                         PassCase{"PetrolCan", kPetrol, 0, false}, PassCase{"Orb", kOrb, 0, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The spawner

struct RoadCase {
  const char* name;
  // A pointer to member, so that a table can name a road tile before any GameController exists;
  // `gc->*tile` looks it up in the running scene.
  Tile tile;
  float xmin, xmax;
};

// Where the spawner may put an object across each road. The narrow range lies inside the wide one,
// so an x from the middle could fit both; draws of 0 and 1 tell them apart.
constexpr float kWideMin = -0.95f, kWideMax = 1.5f, kNarrowMin = -0.57f, kNarrowMax = 1.45f;

const RoadCase kSpawnRoads[] = {
    {"one1", &GameController::one1, kWideMin, kWideMax},
    {"one2", &GameController::one2, kWideMin, kWideMax},
    {"four2one", &GameController::four2one, kWideMin, kWideMax},
    {"two1", &GameController::two1, kNarrowMin, kNarrowMax},
    {"two2", &GameController::two2, kNarrowMin, kNarrowMax},
    {"three1", &GameController::three1, kNarrowMin, kNarrowMax},
    {"four2", &GameController::four2, kNarrowMin, kNarrowMax},
    {"one2two", &GameController::one2two, kNarrowMin, kNarrowMax},
    {"two2three", &GameController::two2three, kNarrowMin, kNarrowMax},
    {"three2four", &GameController::three2four, kNarrowMin, kNarrowMax},
};

using TrafficSpawner = TrafficTest;

TEST_F(TrafficSpawner, FirstObjectIsAPlainCarHighUpAnywhereAcrossTheRoad) {
  ReleaseSpawner();
  for (const RoadCase& r : kSpawnRoads) {
    for (double v : {0.0, 0.5, 1.0}) {
      SCOPED_TRACE(std::string(r.name) + " " + std::to_string(v));
      gc->maptail = gc->*r.tile;
      Draws({v});
      gc->GenEnemy();
      EXPECT_TRUE(UsedExactly());
      auto objs = RoadObjects();
      ASSERT_EQ(objs.size(), 1u);
      EXPECT_EQ(gc->lastEnemy, objs[0]);
      EXPECT_EQ(objs[0]->name, "enemy0");
      EXPECT_NEAR(objs[0]->localPosition.x, r.xmin + (r.xmax - r.xmin) * static_cast<float>(v), 1e-5);
      EXPECT_EQ(objs[0]->localPosition.y, 6.5f);
      EXPECT_EQ(objs[0]->localPosition.z, -2);
      // This empties `lastEnemy` too, so the next round again begins on a road that has no last
      // object.
      eng.Destroy(objs[0]);
    }
  }
}

TEST_F(TrafficSpawner, RaceStartsWithOneCarAndStartsOverOnceTheLastIsGone) {
  ReleaseSpawner();
  Run(1);
  auto objs = RoadObjects();
  ASSERT_EQ(objs.size(), 1u);
  Ref first = objs[0];
  EXPECT_EQ(first->name, "enemy0");
  EXPECT_EQ(first->localPosition.y, 6.5f);
  EXPECT_GE(first->localPosition.x, kWideMin);
  EXPECT_LE(first->localPosition.x, kWideMax);
  // Standing, the road brings nothing more.
  Run(120);
  // Two seconds on a standing road leave the car at 6.5, above the 3.2 at which the spawner would
  // go on.
  EXPECT_EQ(RoadObjects().size(), 1u);
  EXPECT_EQ(first->localPosition.y, 6.5f);
  // It was told of the player: it pays once passed. Put there, not driven through the car.
  first->Teleport({first->localPosition.x, -3.6f, first->localPosition.z});
  Run(1);
  EXPECT_EQ(GameParams::score, 50);
  // With the road cleared the spawner's last object is gone too, so the very next frame has to
  // begin afresh with a single plain car.
  for (GameObject* o : RoadObjects()) eng.Destroy(o);
  Run(1);
  objs = RoadObjects();
  ASSERT_EQ(objs.size(), 1u);
  EXPECT_EQ(objs[0]->name, "enemy0");
  EXPECT_EQ(objs[0]->localPosition.y, 6.5f);
}

TEST_F(TrafficSpawner, NothingWhileTheLastObjectIsAbove32) {
  // A hundredth over the limit. The script holds the sentinel alone, so one stray draw would be
  // noticed even if no object came of it.
  hold->localPosition.y = 3.21f;
  Draws({});
  gc->GenEnemy();
  EXPECT_TRUE(RoadObjects().empty());
  EXPECT_TRUE(UsedExactly());
}

struct PairCase {
  const char* name;
  Tile tile;
  float lastY;
  std::deque<double> draws;  // g1, g2, x1, the first pick's, x2, the second pick's
  const char* first;
  float x1, y1;
  const char* second;
  float x2, y2;
};

class TrafficPair : public TrafficTest, public testing::WithParamInterface<PairCase> {};

// Follow ClosestOnTheWideRoad: the last object is at 3.2, and draws 0 and 0 give the smallest
// gaps, 3.0 and 1.5, so the pair stands at 6.2 and 7.7. The next 0 puts the first at x -0.95 and
// three more choose template 0; then 1 puts the second at 1.5, and 0, 0, 0.9 choose template 3.
// Both gaps are drawn before either object, so another order of draws would upset the rows.
TEST_P(TrafficPair, FirstAboveTheLastSecondAboveTheFirstDrawnInOrder) {
  const PairCase& c = GetParam();
  gc->maptail = gc->*c.tile;
  hold->localPosition.y = c.lastY;
  Draws(c.draws);
  gc->GenEnemy();
  EXPECT_TRUE(UsedExactly());
  auto objs = RoadObjects();
  ASSERT_EQ(objs.size(), 2u);
  EXPECT_EQ(objs[0]->name, c.first);
  EXPECT_NEAR(objs[0]->localPosition.x, c.x1, 1e-5);
  EXPECT_NEAR(objs[0]->localPosition.y, c.y1, 1e-5);
  EXPECT_EQ(objs[1]->name, c.second);
  EXPECT_NEAR(objs[1]->localPosition.x, c.x2, 1e-5);
  EXPECT_NEAR(objs[1]->localPosition.y, c.y2, 1e-5);
  EXPECT_EQ(objs[0]->localPosition.z, -2);
  EXPECT_EQ(objs[1]->localPosition.z, -2);
  EXPECT_EQ(gc->lastEnemy, objs[1]);
  // Each of the two picks counts once towards the next petrol can.
  EXPECT_EQ(gc->numNeedToPetrol, 2);
}

// Draws of 1 give the widest gaps, 3.2 and 2.0: from -1.0 the narrow road's pair lands at 2.2 and
// 4.2. Its x draws, 0.5 and 0.25, give 0.44 and -0.065 in the range from -0.57 to 1.45. The first
// row's last object at exactly 3.2 shows that the limit itself already lets the spawner go.
INSTANTIATE_TEST_SUITE_P(
    Traffic, TrafficPair,
    testing::Values(
        // Normal cars by the quota rule: a 0 takes it, the coin picks the variant.
        PairCase{"ClosestOnTheWideRoad", &GameController::one2, 3.2f, {0, 0, 0, 0, 0, 0, 1, 0, 0, 0.9},
                 "enemy0", kWideMin, 6.2f, "enemy3", kWideMax, 7.7f},
        // A medium car by its quota rule, then a hard one by the weighted pick.
        PairCase{"FurthestOnTheNarrowRoad", &GameController::two1, -1.0f,
                 {1, 1, 0.5, 0.9, 0.1, 0.6, 0.25, 0.9, 0.9, 0.8, 0.7},
                 "enemy4", 0.44f, 2.2f, "enemy5", -0.065f, 4.2f},
        PairCase{"TransitionIntoStageZeroIsWide", &GameController::four2one, 0.0f,
                 {0.5, 0.5, 1, 0.5, 0, 0.4, 0, 0.5, 0, 0.6},
                 "enemy0", kWideMax, 3.1f, "enemy3", kWideMin, 4.85f}),
    [](const auto& info) { return std::string(info.param.name); });

class TrafficSpawnerFlow : public TrafficTest, public testing::WithParamInterface<int> {};

TEST_P(TrafficSpawnerFlow, WhileDrivingPairsComeEachTimeTheUpperOneIsDownTo32) {
  // The fixture has already seeded with 1 and loaded the scene; seeding again here gives each case
  // its own stream of picks.
  GameRandom::Seed(static_cast<uint32_t>(GetParam()));
  ReleaseSpawner();
  CarIntangible();
  Drive();
  // Handles, not addresses: a wreck's memory may be reused by the next clone.
  std::vector<Ref> seen;
  Ref last;
  float lastY = 0;
  int pairs = 0;
  // Four seconds: well before the start sequence would touch the speeds.
  for (int f = 0; f < 240; ++f) {
    Run(1);
    std::vector<GameObject*> fresh;
    for (GameObject* o : RoadObjects())
      if (std::none_of(seen.begin(), seen.end(), [o](const Ref& r) { return r == o; })) {
        // What hasn't been seen before was made in this frame, so `fresh` holds this turn's clones
        // in the order they were made.
        seen.emplace_back(o);
        fresh.push_back(o);
      }
    SCOPED_TRACE(f);
    // The spawner runs before the road objects move, so the last one was where the previous
    // frame left it.
    if (f == 0 || !last) {
      // Either the race has just begun or the last object has gone, and both bring one plain car.
      ASSERT_EQ(fresh.size(), 1u);
      EXPECT_EQ(fresh[0]->name, "enemy0");
      EXPECT_EQ(fresh[0]->localPosition.y, 6.5f);
    } else if (lastY > 3.2f) {
      ASSERT_TRUE(fresh.empty());
    } else {
      ASSERT_EQ(fresh.size(), 2u);
      ++pairs;
      // Clones haven't moved yet in the frame that makes them, so the drawn gaps can be read
      // straight from their positions; the slack of 1e-5 is for float rounding.
      const float g1 = fresh[0]->localPosition.y - lastY, g2 = fresh[1]->localPosition.y - fresh[0]->localPosition.y;
      EXPECT_GE(g1, 3.0f - 1e-5f);
      EXPECT_LE(g1, 3.2f + 1e-5f);
      EXPECT_GE(g2, 1.5f - 1e-5f);
      EXPECT_LE(g2, 2.0f + 1e-5f);
      for (GameObject* o : fresh) {
        EXPECT_GE(o->localPosition.x, kWideMin);
        EXPECT_LE(o->localPosition.x, kWideMax);
      }
    }
    for (GameObject* o : fresh) EXPECT_EQ(o->localPosition.z, -2);
    last = gc->lastEnemy;
    if (last) lastY = last->localPosition.y;
  }
  // Guards against a run in which hardly anything spawned and the checks above had little to look
  // at.
  EXPECT_GE(pairs, 3);
}

INSTANTIATE_TEST_SUITE_P(Traffic, TrafficSpawnerFlow, testing::Values(1, 2, 3));

// One pick: the counters before, the draws it takes, what it returns and the counters after.
// Quotas of the first round: 4 normal, 2 medium or hard, a petrol can after 42 other picks.
struct PickCase {
  const char* name;
  int normal, mediumHard, sincePetrol;
  std::deque<double> draws;
  int pick;
  int normalAfter, mediumHardAfter, sincePetrolAfter;
};

class TrafficPick : public TrafficTest, public testing::WithParamInterface<PickCase> {};

// A can that is due comes first and takes no draw. Otherwise two draws try the normal quota and
// the medium-or-hard one; each rule takes the pick at 0.8 or less while its quota is open, and one
// more draw chooses the variant. If neither does, a third draw goes through the round's weights,
// and a fourth chooses the variant unless an orb came up.
TEST_P(TrafficPick, QuotasFirstThenTheWeightedPick) {
  const PickCase& c = GetParam();
  gc->roundParams = GameParams::round0[0];
  gc->normalNum = c.normal;
  gc->mediumAndHardNum = c.mediumHard;
  gc->numNeedToPetrol = c.sincePetrol;
  Draws(c.draws);
  EXPECT_EQ(gc->RandomEnemy(), c.pick);
  EXPECT_TRUE(UsedExactly());
  EXPECT_EQ(gc->normalNum, c.normalAfter);
  EXPECT_EQ(gc->mediumAndHardNum, c.mediumHardAfter);
  EXPECT_EQ(gc->numNeedToPetrol, c.sincePetrolAfter);
}

// In the weighted pick a car adds one to its own group and sets the other group's count to 0 if
// that was full: from 4 and 2, a normal car leaves 5 and 0, a medium one 0 and 3. A truck or an
// orb clears both full counts. The quota rules differ: a medium or hard car clears a full normal
// count, but NormalRuleAtItsLimit leaves the full 2 alone. Counts under their quota stay.
INSTANTIATE_TEST_SUITE_P(
    Traffic, TrafficPick,
    testing::Values(
        PickCase{"PetrolCanWhenDue", 0, 0, 42, {}, 8, 0, 0, 0},
        PickCase{"PetrolCounterOverTheSpacing", 1, 1, 50, {}, 8, 1, 1, 0},
        PickCase{"NormalRuleAtItsLimit", 0, 2, 0, {0.8, 1, 0.49}, 0, 1, 2, 1},
        PickCase{"NormalRuleSecondVariant", 3, 0, 41, {0, 0, 0.5}, 3, 4, 0, 42},
        PickCase{"FullNormalQuotaGoesToMediumHard", 4, 0, 0, {0, 0.8, 0}, 1, 0, 1, 1},
        PickCase{"MediumHardRuleLeavesAnOpenNormalQuota", 2, 1, 0, {0.81, 0, 0.5}, 4, 2, 2, 1},
        PickCase{"MediumHardRuleHardCar", 4, 0, 0, {0.5, 0.3, 0.25}, 2, 0, 1, 1},
        PickCase{"MediumHardRuleLastOfFour", 0, 1, 0, {0.9, 0.8, 1}, 5, 0, 2, 1},
        PickCase{"WeightedNormalResetsAFullMediumHardCount", 4, 2, 0, {0, 0, 0.37, 0.3}, 0, 5, 0, 1},
        PickCase{"WeightedNormalLeavesAnOpenQuota", 4, 1, 0, {0, 0.9, 0.1, 0.6}, 3, 5, 1, 1},
        PickCase{"WeightedMedium", 4, 2, 0, {0, 0, 0.3701, 0.2}, 1, 0, 3, 1},
        PickCase{"WeightedMediumLeavesAnOpenNormalQuota", 1, 2, 0, {0.9, 0.9, 0.6, 0.7}, 4, 1, 3, 1},
        PickCase{"WeightedHard", 4, 2, 0, {0, 0, 0.7, 0.1}, 2, 0, 3, 1},
        PickCase{"WeightedHardSecondVariant", 4, 2, 0, {0, 0, 0.75, 0.9}, 5, 0, 3, 1},
        PickCase{"WeightedTruckResetsFullCounts", 4, 2, 0, {0, 0, 0.9, 0.4}, 6, 0, 0, 1},
        PickCase{"WeightedTruckAtTheOrbsEdge", 4, 2, 0, {0, 0, 0.97, 0.6}, 7, 0, 0, 1},
        PickCase{"WeightedTruckLeavesOpenQuotas", 3, 1, 0, {0.9, 0.9, 0.85, 0}, 6, 3, 1, 1},
        PickCase{"OrbJustAboveTheTrucks", 4, 2, 0, {0, 0, 0.9701}, 9, 0, 0, 1},
        PickCase{"OrbAtTheTopLeavesOpenQuotas", 1, 1, 0, {0.9, 0.9, 1}, 9, 1, 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrafficSpawner, PetrolShareOfTheWeightedPickComesBeforeTheOrb) {
  // The shares are normal, medium, hard, truck, petrol and orb. They add up to 0.97 with the
  // trucks, 0.99 with petrol and 1 with the orb, so 0.96 is a truck, 0.98 a can and 0.995 an orb.
  gc->roundParams = RoundParams(0.37f, 0.25f, 0.20f, 0.15f, 0.02f, 0.01f, 4, 2, 42);
  for (auto [c, pick] : {std::pair{0.96, 6}, {0.98, 8}, {0.995, 9}}) {
    SCOPED_TRACE(c);
    // The pick before cleared both counts, so they are set full again; then the draws 0 and 0 pass
    // over the quota rules and the third draw decides.
    gc->normalNum = 4;
    gc->mediumAndHardNum = 2;
    Draws(pick == 6 ? std::deque<double>{0, 0, c, 0} : std::deque<double>{0, 0, c});
    EXPECT_EQ(gc->RandomEnemy(), pick);
    EXPECT_TRUE(UsedExactly());
    EXPECT_EQ(gc->normalNum, 0);
    EXPECT_EQ(gc->mediumAndHardNum, 0);
  }
}

TEST_F(TrafficSpawner, OrbExactlyAbove097InEveryRound) {
  std::vector<RoundParams> rows(GameParams::round0.begin(), GameParams::round0.end());
  rows.insert(rows.end(), GameParams::round1.begin(), GameParams::round1.end());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    gc->roundParams = rows[i];
    // One value on each side of the edge: 0.97 still belongs to the trucks and takes a variant
    // draw, 0.9701 is the orb and takes none. A row whose shares before the orb add up to anything
    // else fails here.
    for (auto [c, pick] : {std::pair{0.97, 6}, {0.9701, 9}}) {
      gc->normalNum = rows[i].normalNum;
      gc->mediumAndHardNum = rows[i].mediumHardNum;
      gc->numNeedToPetrol = 0;
      Draws(pick == 9 ? std::deque<double>{0, 0, c} : std::deque<double>{0, 0, c, 0});
      EXPECT_EQ(gc->RandomEnemy(), pick) << c;
      EXPECT_TRUE(UsedExactly());
    }
  }
}

TEST_F(TrafficSpawner, PetrolCanAfterEachRoundsSpacingWhateverTheDraws) {
  std::vector<RoundParams> rows(GameParams::round0.begin(), GameParams::round0.end());
  rows.insert(rows.end(), GameParams::round1.begin(), GameParams::round1.end());
  for (uint32_t seed : {1u, 7u, 42u, 1234u}) {
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("seed " + std::to_string(seed) + " row " + std::to_string(i));
      // Real draws instead of a script, so the weighted pick comes up with many values and would
      // show a can out of turn.
      GameRandom::Seed(seed);
      gc->roundParams = rows[i];
      gc->normalNum = gc->mediumAndHardNum = 0;
      // Starting the counter at the full spacing makes a can due at once, so each cycle begins
      // with one and then needs exactly that many other picks. A spacing of 42 means one can in
      // every 43.
      gc->numNeedToPetrol = rows[i].numNeedToPetrol;
      for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_EQ(gc->RandomEnemy(), kPetrol) << cycle;
        for (int n = 1; n <= rows[i].numNeedToPetrol; ++n) ASSERT_NE(gc->RandomEnemy(), kPetrol) << n;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The two lane-change services

struct ServiceCase {
  const char* name;
  Tile tile;
  float x;
  std::deque<double> draws;
  // `value` is the distance to move, `minX` and `maxX` the road's bounds. The distance isn't cut
  // to them: a move of -1.9 from 0 comes back whole although the bound is -1.15.
  float value, minX, maxX;
};

class TrafficSwerve : public TrafficTest, public testing::WithParamInterface<ServiceCase> {};

TEST_P(TrafficSwerve, AwayFromANearEdgeElseEitherWay) {
  const ServiceCase& c = GetParam();
  gc->maptail = gc->*c.tile;
  Draws(c.draws);
  auto r = gc->TargetDistanceMove(c.x);
  EXPECT_TRUE(UsedExactly());
  EXPECT_NEAR(r.value, c.value, 1e-5);
  EXPECT_EQ(r.minX, c.minX);
  EXPECT_EQ(r.maxX, c.maxX);
}

INSTANTIATE_TEST_SUITE_P(
    Traffic, TrafficSwerve,
    testing::Values(
        ServiceCase{"WideLeftEdgeGoesRight", &GameController::one1, -0.48f, {0}, 0.75f, -1.11f, 1.65f},
        ServiceCase{"WideLeftEdgeFurthest", &GameController::one2, -1.0f, {1}, 1.9f, -1.11f, 1.65f},
        ServiceCase{"WideRightEdgeGoesLeft", &GameController::one2, 1.02f, {0}, -1.9f, -1.11f, 1.65f},
        ServiceCase{"WideRightEdgeNearest", &GameController::one1, 1.5f, {1}, -0.75f, -1.11f, 1.65f},
        ServiceCase{"WideMiddleRight", &GameController::one1, 0, {0.4, 0}, 0.75f, -1.15f, 1.65f},
        ServiceCase{"WideMiddleLeft", &GameController::one2, 0, {0.6, 1}, -1.9f, -1.15f, 1.65f},
        ServiceCase{"WideJustRightOfTheLeftEdge", &GameController::one1, -0.47f, {0.6, 0.5}, -1.325f, -1.15f, 1.65f},
        ServiceCase{"WideJustLeftOfTheRightEdge", &GameController::one2, 1.01f, {0.2, 0.5}, 1.325f, -1.15f, 1.65f},
        ServiceCase{"NarrowLeftEdgeGoesRight", &GameController::two1, -0.16f, {0}, 0.8f, -0.65f, 1.52f},
        ServiceCase{"NarrowLeftEdgeFurthest", &GameController::three2, -0.48f, {1}, 1.42f, -0.65f, 1.52f},
        ServiceCase{"NarrowRightEdgeGoesLeft", &GameController::four1, 1.08f, {0}, -1.42f, -0.65f, 1.52f},
        ServiceCase{"NarrowRightEdgeNearest", &GameController::two2, 1.3f, {1}, -0.8f, -0.65f, 1.52f},
        ServiceCase{"NarrowMiddleRight", &GameController::one2two, 0, {0.1, 0.5}, 1.11f, -0.65f, 1.52f},
        ServiceCase{"NarrowMiddleLeft", &GameController::two2three, 1.07f, {0.9, 1}, -1.42f, -0.65f, 1.52f},
        // Wide for spawning, narrow for lane changes: -0.3 is an edge here, not the middle.
        ServiceCase{"TransitionIntoStageZeroIsNarrow", &GameController::four2one, -0.3f, {0}, 0.8f, -0.65f, 1.52f},
        ServiceCase{"TransitionMiddle", &GameController::four2one, 0.5f, {0.9, 0}, -0.8f, -0.65f, 1.52f}),
    [](const auto& info) { return std::string(info.param.name); });

class TrafficDistance : public TrafficTest, public testing::WithParamInterface<ServiceCase> {};

// Unlike the swerve above, the distance carries no side and x plays no part: at an edge or in the
// middle it takes one draw, and the wide road's lower bound is -1.11 in each row.
TEST_P(TrafficDistance, OneDrawAndTheRoadsBoundsWhateverTheX) {
  const ServiceCase& c = GetParam();
  gc->maptail = gc->*c.tile;
  Draws(c.draws);
  auto r = gc->DistanceAndRange(c.x);
  EXPECT_TRUE(UsedExactly());
  EXPECT_NEAR(r.value, c.value, 1e-5);
  EXPECT_EQ(r.minX, c.minX);
  EXPECT_EQ(r.maxX, c.maxX);
}

INSTANTIATE_TEST_SUITE_P(
    Traffic, TrafficDistance,
    testing::Values(ServiceCase{"WideNearest", &GameController::one1, 0, {0}, 0.75f, -1.11f, 1.65f},
                    ServiceCase{"WideFurthestFromTheLeft", &GameController::one2, -1.0f, {1}, 1.9f, -1.11f, 1.65f},
                    ServiceCase{"WideMiddleOfTheRangeFromTheRight", &GameController::one2, 1.5f, {0.5}, 1.325f, -1.11f,
                                1.65f},
                    ServiceCase{"NarrowNearest", &GameController::two1, 0, {0}, 0.8f, -0.65f, 1.52f},
                    ServiceCase{"NarrowFurthest", &GameController::three2four, 1.3f, {1}, 1.42f, -0.65f, 1.52f},
                    ServiceCase{"TransitionIntoStageZeroIsNarrow", &GameController::four2one, -0.5f, {0.5}, 1.11f,
                                -0.65f, 1.52f}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Lane changes

struct TriggerCase {
  const char* name;
  int k;
  float above;  // the player's y plus this
};

class TrafficLaneTrigger : public TrafficTest, public testing::WithParamInterface<TriggerCase> {};

TEST_P(TrafficLaneTrigger, StartsAtItsHeightAboveThePlayerAndOnlyWhenToldOfIt) {
  const TriggerCase& c = GetParam();
  CarIntangible();
  const float line = car->localPosition.y + c.above;
  // Clones an object at a height, runs some frames, asks whether a lane change began, and clears
  // the road for the next check. A failed ASSERT in here leaves this lambda, not the whole test.
  auto check = [&](float y, bool told, int frames, bool changes) {
    Ref o = Clone(c.k, {0.4f, y, -2}, told);
    Run(frames);
    ASSERT_TRUE(o);
    EXPECT_EQ(Road(o.get())->hasMoveLeftRight(), changes);
    if (!changes) {
      EXPECT_EQ(o->localPosition.x, 0.4f);
    }
    eng.Destroy(o.get());
    Run(1);
  };
  {
    SCOPED_TRACE("just above the line");
    // Nothing drives yet, so the object stays a hundredth above its line for all 30 frames.
    check(line + 0.01f, true, 30, false);
  }
  {
    SCOPED_TRACE("on the line, in its first frame");
    check(line, true, 1, true);
  }
  {
    SCOPED_TRACE("not told of the player");
    // A whole unit below the line, where a told object would have begun at once; what is missing
    // is Referrer.
    check(line - 1, false, 30, false);
  }
  {
    // The check looks at the y after this frame's move.
    SCOPED_TRACE("coming down onto the line");
    Drive();
    // It begins 0.05 over the line, so one frame's move, a sixtieth of the speed difference, has
    // to cover that. Drive comes last because the checks above need a standing road.
    check(line + 0.05f, true, 1, true);
  }
}

INSTANTIATE_TEST_SUITE_P(Traffic, TrafficLaneTrigger,
                         testing::Values(TriggerCase{"LaneChanger", kLaneChanger, 4.5f},
                                         TriggerCase{"Feint", kFeint, 5},
                                         TriggerCase{"LateChanger", kLateChanger, 3.8f},
                                         TriggerCase{"TowardsTheCar", kTowardsCar, 3.8f},
                                         TriggerCase{"LaneChangingTruck", kLaneTruck, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

struct PathCase {
  const char* name;
  int k;
  Tile tile;
  float carX, x0;
  std::deque<double> draws;
  float target;
  // The pace as seconds for one unit across: 1 / 2.2 means 2.2 units a second, 0.5 means 2.
  double secondsPerUnit;
  bool andBack;
};

class TrafficLanePath : public TrafficTest, public testing::WithParamInterface<PathCase> {};

TEST_P(TrafficLanePath, SlidesToItsTargetAtItsPaceAndChangesOnce) {
  const PathCase& c = GetParam();
  CarIntangible();
  car->localPosition.x = c.carX;
  gc->maptail = gc->*c.tile;
  Draws(c.draws);
  // Below every trigger height; nothing moves down the road, so only x changes.
  const float y = 1.0f;
  Ref o = Clone(c.k, {c.x0, y, -2});
  Run(1);
  ASSERT_TRUE(UsedExactly());
  ASSERT_TRUE(Road(o.get())->hasMoveLeftRight());
  // The change began in the frame just run, so this is its start time, with x still at x0. The
  // duration follows from the distance left after the bounds: -0.6 to 0.15 at 2.2 a second takes
  // about 0.34 seconds.
  const double t0 = Time::time();
  const double T = std::fabs(c.target - c.x0) * c.secondsPerUnit;
  double backFrom = -1;  // game time the way back began
  // The x an even slide should have reached at time t. For a feint it keeps in `backFrom` the
  // first frame at which the way out was over, since the way back is timed from that frame and not
  // from the exact end. It must therefore be called with times that go forward.
  auto expected = [&](double t) -> float {
    // A car already at its bound has no way to go; without this the slide would divide 0 by 0.
    if (T == 0) return c.target;
    if (!c.andBack || t < t0 + T - Time::kEpsilon) {
      double s = std::min(1.0, (t - t0) / T);
      return c.x0 + (c.target - c.x0) * static_cast<float>(s);
    }
    if (backFrom < 0) backFrom = t;
    double s = std::min(1.0, (t - backFrom) / T);
    return c.target + (c.x0 - c.target) * static_cast<float>(s);
  };
  EXPECT_FLOAT_EQ(o->localPosition.x, expected(t0));
  // Long enough for both ways of a feint or the one way of the others. The extra tenth of a second
  // also covers a return that begins up to a frame late.
  const double end = t0 + (c.andBack ? 2 : 1) * T + 0.1;
  while (Time::time() < end) {
    Run(1);
    ASSERT_TRUE(o);
    ASSERT_NEAR(o->localPosition.x, expected(Time::time()), 1e-5) << Time::time() - t0;
    ASSERT_EQ(o->localPosition.y, y);
  }
  // A feint comes back to exactly where it started.
  if (c.andBack)
    EXPECT_EQ(o->localPosition.x, c.x0);
  else
    EXPECT_FLOAT_EQ(o->localPosition.x, c.target);
  // Still below its trigger height, it never starts a second change.
  const float settled = o->localPosition.x;
  Run(60);
  EXPECT_EQ(o->localPosition.x, settled);
}

// The draws ask for a distance and the bounds then cut the target. From 1.0, draws 0.2 and 1 ask
// for 1.9 to the right, that is 2.9, and the lane changer stops at 1.65. The truck from the same
// place stops at 1.58, 0.07 short of the bound; on the narrow road 0.2 less 0.8 is -0.6, which
// becomes -0.58.
INSTANTIATE_TEST_SUITE_P(
    Traffic, TrafficLanePath,
    testing::Values(
        PathCase{"LaneChangerFromTheLeftEdge", kLaneChanger, &GameController::one2, 0, -0.6f, {0}, 0.15f, 1 / 2.2,
                 false},
        PathCase{"LaneChangerHeldAtTheRightBound", kLaneChanger, &GameController::one1, 0, 1.0f, {0.2, 1}, 1.65f,
                 1 / 2.2, false},
        PathCase{"FeintOutAndBack", kFeint, &GameController::one2, 0, 1.2f, {0}, -0.7f, 0.5, true},
        PathCase{"FeintHeldAtTheNarrowLeftBound", kFeint, &GameController::two1, 0, 0, {0.9, 1}, -0.65f, 0.5, true},
        PathCase{"LateChangerOnTheNarrowRoad", kLateChanger, &GameController::three1, 0, -0.3f, {1}, 1.12f, 0.5, false},
        PathCase{"LateChangerHeldAtTheWideMiddlesLowerBound", kLateChanger, &GameController::one1, 0, -0.4f, {0.9, 1},
                 -1.15f, 0.5, false},
        PathCase{"TowardsTheCarFromItsLeft", kTowardsCar, &GameController::one2, 0, -0.5f, {0}, 0.25f, 0.5, false},
        PathCase{"TowardsTheCarLevelGoesLeftToTheBound", kTowardsCar, &GameController::one2, 0, 0, {1}, -1.11f, 0.5,
                 false},
        PathCase{"TowardsTheCarFromItsRight", kTowardsCar, &GameController::two2, 0, 0.5f, {0}, -0.3f, 0.5, false},
        PathCase{"TowardsTheCarHeldAtTheNarrowRightBound", kTowardsCar, &GameController::four1, 1.4f, 0.6f, {1}, 1.52f,
                 0.5, false},
        PathCase{"TowardsTheCarAlreadyAtTheBound", kTowardsCar, &GameController::one1, 1.8f, 1.65f, {0.5}, 1.65f, 0.5,
                 false},
        PathCase{"TruckFromTheLeftEdge", kLaneTruck, &GameController::one2, 0, -0.6f, {0}, 0.15f, 1 / 1.5, false},
        PathCase{"TruckKeepsClearOfTheRightBound", kLaneTruck, &GameController::one1, 0, 1.0f, {0.2, 1}, 1.58f, 1 / 1.5,
                 false},
        PathCase{"TruckKeepsClearOfTheNarrowLeftBound", kLaneTruck, &GameController::two1, 0, 0.2f, {0.9, 0}, -0.58f,
                 1 / 1.5, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct StopCase {
  const char* name;
  int k;
  float x0;
  std::deque<double> draws;
  float target;
  int hitAfter;  // frames into the change
};

class TrafficLaneStop : public TrafficTest, public testing::WithParamInterface<StopCase> {};

TEST_P(TrafficLaneStop, HitMidChangeStopsItWhereItIs) {
  const StopCase& c = GetParam();
  CarIntangible();
  gc->maptail = gc->one2;
  Draws(c.draws);
  Ref o = Clone(c.k, {c.x0, 1.0f, -2});
  // This lands inside the change: a feint of 1.9 at 2 a second takes 0.95 seconds, or 57 frames,
  // each way, so 20 frames is on the way out and 80 on the way back.
  Run(c.hitAfter);
  ASSERT_TRUE(UsedExactly());
  const float x = o->localPosition.x;
  // Really on the way somewhere.
  ASSERT_NE(x, c.x0);
  ASSERT_NE(x, c.target);
  // Sets the flag directly, without a contact, so no knock moves the object and a standing x shows
  // that the change itself has stopped.
  Road(o.get())->inImpact(true);
  // 150 frames are 2.5 seconds, longer than the longest of these changes, a feint's 1.9 out and
  // back, so one that carried on would show.
  for (int n = 0; n < 150; ++n) {
    Run(1);
    ASSERT_EQ(o->localPosition.x, x) << n;
  }
  EXPECT_TRUE(Road(o.get())->hasMoveLeftRight());
}

INSTANTIATE_TEST_SUITE_P(Traffic, TrafficLaneStop,
                         testing::Values(StopCase{"LaneChanger", kLaneChanger, -0.6f, {1}, 1.3f, 20},
                                         StopCase{"FeintOnItsWayOut", kFeint, 1.2f, {0}, -0.7f, 20},
                                         StopCase{"FeintOnItsWayBack", kFeint, 1.2f, {0}, -0.7f, 80},
                                         StopCase{"LateChanger", kLateChanger, -0.6f, {1}, 1.3f, 30},
                                         StopCase{"TowardsTheCar", kTowardsCar, -0.5f, {1}, 1.4f, 30},
                                         StopCase{"LaneChangingTruck", kLaneTruck, -0.6f, {1}, 1.3f, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The truck's engine

struct EngineCase {
  const char* name;
  int k;
  bool sound;
};

class TrafficTruckEngine : public TrafficTest, public testing::WithParamInterface<EngineCase> {};

TEST_P(TrafficTruckEngine, HumsBetweenMinus5And3WhileTheRaceRuns) {
  const EngineCase& c = GetParam();
  GameParams::sound = c.sound;
  CarIntangible();
  Drive();
  // Starts just above the upper edge, so the case sees the silence before the band, the band
  // itself and the silence below it until the truck leaves the road.
  Ref o = Clone(c.k, {0.3f, 3.55f, -2});
  int frames = 0;
  for (; frames < 200; ++frames) {
    // The engine is judged by the y before the frame's move, so the switches at 3 and -5 can be
    // checked to the exact frame.
    const float y = o->localPosition.y;
    // A pause in the middle of the band.
    const bool paused = frames >= 50 && frames < 60;
    Time::setTimeScale(paused ? 0 : 1);
    Run(1);
    if (!o) break;
    const bool hum = c.sound && !paused && y >= -5 && y <= 3;
    ASSERT_EQ(o->GetComponent<AudioSource>()->isPlaying(), hum) << frames << " at y " << y;
  }
  // The time scale is shared state, so it goes back to normal whichever way the loop ended.
  Time::setTimeScale(1);
  EXPECT_FALSE(o);
  EXPECT_LT(frames, 200);
  // Into the band, and again after the pause.
  EXPECT_EQ(StartsOf("engine"), c.sound ? 2 : 0);
}

using TrafficTruckEngineBand = TrafficTest;

TEST_F(TrafficTruckEngineBand, BothEdgesAreInside) {
  CarIntangible();
  for (int k : {kTruck, kLaneTruck}) {
    for (auto [y, hum] : {std::pair{3.0f, true}, {3.01f, false}, {-5.0f, true}, {-5.01f, false}}) {
      SCOPED_TRACE(std::to_string(k) + " at " + std::to_string(y));
      // Nothing drives, so the truck is judged at exactly this y: 3 and -5 hum, a hundredth
      // outside either doesn't.
      Ref o = Clone(k, {0.3f, y, -2});
      Run(1);
      EXPECT_EQ(o->GetComponent<AudioSource>()->isPlaying(), hum);
      eng.Destroy(o.get());
      Run(1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Traffic, TrafficTruckEngine,
                         testing::Values(EngineCase{"TruckSoundOn", kTruck, true},
                                         EngineCase{"TruckSoundOff", kTruck, false},
                                         EngineCase{"LaneChangingTruckSoundOn", kLaneTruck, true},
                                         EngineCase{"LaneChangingTruckSoundOff", kLaneTruck, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The home screen's demo cars

struct DemoCase {
  const char* name;
  float speed, enemySpeed, y;
  bool goesAtOnce;
};

class TrafficDemo : public TrafficTest, public testing::WithParamInterface<DemoCase> {};

TEST_P(TrafficDemo, DrivesByTheSharedSpeedsAndGoesOutsideTheBand) {
  const DemoCase& c = GetParam();
  GameObject* demo = eng.Create("demoCar");
  demo->localPosition = {0.5f, c.y, -2};
  demo->AddComponent<DemoEnemyController>();
  Ref o = demo;
  CarParams::speed = c.speed;
  CarParams::ENEMY_SPEED = c.enemySpeed;
  // The same rule as for traffic: 18 against 12 moves a demo car down 0.1 a frame, 0 against 12
  // moves it up 0.2.
  const float step = -(c.speed - c.enemySpeed) * static_cast<float>(kDt);
  float y = c.y;
  for (int n = 0; n < 180; ++n) {
    // Taken from the y before the frame, so a car that steps out of the band goes in the frame
    // after: from -6.49 it moves to about -6.59 and is gone one frame later.
    const bool outside = y <= -6.5f || y >= 10;
    Run(1);
    ASSERT_EQ(!o, outside) << n;
    if (!o) break;
    y += step;
    ASSERT_NEAR(o->localPosition.y, y, 1e-4) << n;
  }
  // A y still at its start means the loop ended in the first frame, before any move was added.
  if (c.goesAtOnce) {
    EXPECT_EQ(y, c.y);
  }
  // With equal speeds nothing moves the car, so it must have stood through all 180 frames.
  if (c.speed == c.enemySpeed) {
    EXPECT_TRUE(o);
  }
}

INSTANTIATE_TEST_SUITE_P(Traffic, TrafficDemo,
                         testing::Values(DemoCase{"SlidesDownAfterAFastRace", 18, 12, 0, false},
                                         DemoCase{"FasterAfterALaterCycle", 21, 12, 3, false},
                                         DemoCase{"ClimbsWhenTheCarStood", 0, 12, 0, false},
                                         DemoCase{"StandsBeforeAnyRace", 0, 0, 2, false},
                                         DemoCase{"GoneAtTheBottom", 18, 12, -6.5f, true},
                                         DemoCase{"GoneAtTheTop", 0, 12, 10, true},
                                         DemoCase{"JustInsideTheBottom", 18, 12, -6.49f, false},
                                         DemoCase{"JustInsideTheTop", 0, 12, 9.99f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
