// Contacts on the road, in the race scene itself: the car's crashes, side hits and petrol
// pickups, and the traffic car's score line, removal band and explosions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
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
#include "game/EnemyController1.h"
#include "game/GameController.h"
#include "game/GameParams.h"
#include "game/PlayerController.h"
#include "scenes/Scenes.h"

namespace {

using engine::AudioSource;
using engine::Collider;
using engine::GameObject;
using engine::Ref;
using engine::SpriteRenderer;
using engine::Time;
using engine::Vec3;
using Frames = std::vector<int64_t>;

constexpr double kDt = 1.0 / 60;
constexpr float kCarY = -2.5f;
// Just in front of the car, still overlapping it.
constexpr float kAhead = -1.9f;
// The wreck stays for 2.5 s and pushes and recoveries last 0.5 s each, in frames.
constexpr int kWreck = 150;
constexpr int kPush = 30;

// Keeps still and ignores its own contacts: stands in for orbs and petrol cans, and shows
// exactly what the car's handler does to the object it hits.
class Parked : public EnemyController1 {
 public:
  void Update() override {}
  void OnTriggerEnter(Collider& /*other*/) override {}
};

// The race scene with no spawner traffic. With the sound on, the start sequence leaves the car
// alone for a while: it first blinks after five seconds and first writes the speed after nine.
class ContactTest : public testing::Test {
 protected:
  ContactTest() {
    engine::Audio::Init(false);
    app::ResetProcessState();
    engine::Screen::width = 720;
    engine::Screen::height = 1280;
    engine::Audio::SetListener(
        {[this](const AudioSource& s) { started.emplace_back(s.name, Time::frameCount()); }, {}});
    scenes::RegisterScenes(eng);
    eng.LoadScene(1);
    car = eng.Find("player");
    pc = car->GetComponent<PlayerController>();
    gc = eng.Find("gameController")->GetComponent<GameController>();
    gc->enemys.clear();
  }
  ~ContactTest() override {
    engine::Audio::SetListener({});
    app::ResetProcessState();
  }

  void Run(int frames) {
    for (int i = 0; i < frames; ++i) eng.Step(kDt, false);
  }
  // Full speed with the traffic going, as once the start is over.
  static void Drive() {
    CarParams::speed = CarParams::MAX_SPEED;
    CarParams::ENEMY_SPEED = 12;
  }
  GameObject* Solid(const std::string& tag, Vec3 at) {
    GameObject* o = eng.Create(tag.empty() ? "untagged" : tag);
    o->tag = tag;
    o->localPosition = at;
    o->AddComponent<Collider>().size = {0.5f, 1.0f};
    return o;
  }
  // A road object as the spawner makes it; `told` is whether its Referrer ran.
  template <class B = EnemyController1>
  B& Road(const std::string& tag, Vec3 at, bool told = true) {
    auto& b = Solid(tag, at)->AddComponent<B>();
    b.boomTemplate = pc->boomTemplate;
    if (told) b.Referrer(gc, car);
    return b;
  }
  // Crashes into a wall on the car's left; the wall goes again, as walls scroll by.
  void CrashIntoWall() {
    GameObject* wall = Solid("wall", {car->localPosition.x - 0.3f, kCarY, -2});
    Run(1);
    eng.Destroy(wall);
  }
  // Frames until the car is back from a crash.
  int RunUntilBack() {
    int n = 0;
    for (; !ColliderOn() && n < 400; ++n) Run(1);
    return n;
  }

  Frames StartsOf(const std::string& name) const {
    Frames out;
    for (const auto& [n, f] : started)
      if (n == name) out.push_back(f);
    return out;
  }
  bool ColliderOn() const { return car->GetComponent<Collider>()->enabled; }
  bool CarDrawn() const { return car->GetComponent<SpriteRenderer>()->enabled; }
  bool ShadowDrawn() const { return pc->playerShadow->GetComponent<SpriteRenderer>()->enabled; }
  int LiveCount(const std::string& name) const {
    return static_cast<int>(std::count_if(eng.objects().begin(), eng.objects().end(), [&](GameObject* o) {
      return o->name == name && !o->IsDestroyed();
    }));
  }

  engine::Engine eng;
  GameObject* car = nullptr;
  PlayerController* pc = nullptr;
  GameController* gc = nullptr;
  std::vector<std::pair<std::string, int64_t>> started;
};

// ---------------------------------------------------------------------------------------------
// Crashes

struct CrashCase {
  const char* tag;
  int secondsBefore, secondsAfter;
  const char* timeShown;
  float x;  // where the car is when it crashes
};

class ContactCrash : public ContactTest, public testing::WithParamInterface<CrashCase> {};

TEST_P(ContactCrash, BlowsUpStandsHiddenAndComesBackInTheMiddle) {
  const CrashCase& c = GetParam();
  GameParams::seconds = c.secondsBefore;
  Drive();
  car->localPosition.x = c.x;
  car->localRotation = 30;  // as in a push
  pc->runSound->Play();
  // Trucks carry a road-object behaviour; their tag still makes it a crash, not a side hit.
  Vec3 at{c.x + 0.3f, kCarY, -2};
  GameObject* obstacle = std::string(c.tag) == "wall" ? Solid(c.tag, at) : &Road<Parked>(c.tag, at).gameObject();
  Run(1);
  const int64_t crash = Time::frameCount();
  EXPECT_TRUE(GameParams::playerHasCrash);
  EXPECT_EQ(GameParams::seconds, c.secondsAfter);
  EXPECT_EQ(pc->timeText->text(), c.timeShown);
  EXPECT_EQ(StartsOf("boomSound"), Frames{crash});
  EXPECT_EQ(CarParams::speed, 0);
  EXPECT_FALSE(pc->runSound->isPlaying());
  Ref boom = eng.Find("boom");
  ASSERT_TRUE(boom);
  EXPECT_FLOAT_EQ(boom->localPosition.x, c.x);
  EXPECT_FLOAT_EQ(boom->localPosition.y, kCarY);
  eng.Destroy(obstacle);

  for (int n = 0; n < kWreck - 1; ++n) {
    SCOPED_TRACE(n);
    ASSERT_FALSE(CarDrawn());
    ASSERT_FALSE(ShadowDrawn());
    ASSERT_FALSE(ColliderOn());
    ASSERT_EQ(CarParams::speed, 0);
    ASSERT_FLOAT_EQ(car->localPosition.x, c.x);
    // The explosion lies where it happened; the standing car doesn't scroll it away.
    if (n < 60) {
      ASSERT_TRUE(boom);
      ASSERT_FLOAT_EQ(boom->localPosition.y, kCarY);
    } else {
      ASSERT_FALSE(boom);
    }
    Run(1);
  }
  Run(1);
  EXPECT_EQ(Time::frameCount(), crash + kWreck);
  EXPECT_EQ(car->localPosition.x, 0);
  EXPECT_FLOAT_EQ(car->localPosition.y, kCarY);
  EXPECT_EQ(car->localRotation, 0);
  EXPECT_TRUE(ColliderOn());
  EXPECT_TRUE(CarDrawn());
  EXPECT_TRUE(ShadowDrawn());
  EXPECT_TRUE(pc->runSound->isPlaying());
  // A fresh five-second ramp from standstill.
  EXPECT_EQ(CarParams::speed, 0);
  const double t0 = Time::time();
  Run(60);
  EXPECT_NEAR(CarParams::speed, CarParams::MAX_SPEED * (Time::time() - t0) / 5, 1e-4);
  EXPECT_EQ(StartsOf("boomSound").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Contact, ContactCrash,
                         testing::Values(CrashCase{"wall", 100, 95, "095", 0.6f},
                                         CrashCase{"struck_1", 8, 3, "003", -0.4f},
                                         CrashCase{"struck_2", 3, 0, "000", 0.0f}));

using ContactWreck = ContactTest;

TEST_F(ContactWreck, CrashDuringTheRampEndsItWithoutFullSpeed) {
  CrashIntoWall();
  ASSERT_EQ(RunUntilBack(), kWreck);
  Run(60);
  ASSERT_GT(CarParams::speed, 3);
  CrashIntoWall();
  for (int n = 0; n < kWreck - 1; ++n) {
    ASSERT_FALSE(ColliderOn()) << n;
    ASSERT_EQ(CarParams::speed, 0) << n;
    Run(1);
  }
  Run(1);
  EXPECT_TRUE(ColliderOn());
  EXPECT_EQ(CarParams::speed, 0);
}

TEST_F(ContactWreck, CrashDuringAPushLetsThePushRunOutButNotTheRecovery) {
  Drive();
  Road("enemy_normal", {0.3f, kAhead, -2});
  Run(10);
  ASSERT_TRUE(pc->isImpact);
  CrashIntoWall();
  for (int n = 0; n < kWreck - 1; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(CarParams::speed, 0);
    // The push does not look at the collider and still takes the car to its end.
    if (n >= kPush - 10) {
      ASSERT_FALSE(pc->isImpact);
      ASSERT_FLOAT_EQ(car->localPosition.x, -0.85f);
    }
    Run(1);
  }
  Run(1);
  EXPECT_TRUE(ColliderOn());
  EXPECT_EQ(car->localPosition.x, 0);
  EXPECT_EQ(car->localRotation, 0);
}

// ---------------------------------------------------------------------------------------------
// Side hits

struct SideHitCase {
  const char* name;
  const char* tag;
  float x;     // of the object; the car is at 0
  float side;  // -1 when the car is right of the object
  bool orb;
};

class ContactSideHit : public ContactTest, public testing::WithParamInterface<SideHitCase> {};

TEST_P(ContactSideHit, PushesSlowsKnocksAndRecovers) {
  const SideHitCase& c = GetParam();
  Drive();
  // The knock is measured against a twin that moves with the road as the object does but that
  // nothing touches.
  auto place = [&](Vec3 at) -> EnemyController1& {
    return c.orb ? static_cast<EnemyController1&>(Road<Parked>(c.tag, at)) : Road(c.tag, at);
  };
  EnemyController1& hit = place({c.x, kAhead, -2});
  GameObject& twin = place({c.x, kAhead, -2}).gameObject();
  twin.GetComponent<Collider>()->enabled = false;
  GameObject& obj = hit.gameObject();
  auto knock = [&] { return obj.localPosition - twin.localPosition; };

  // A finger on the right half all along: steering is off only while the car is pushed.
  engine::Input::SetTouches({{700, 640}});
  Run(1);
  const int64_t hitFrame = Time::frameCount();
  const float target = CarParams::MAX_SPEED * 0.65f;
  const float dest = c.side * -0.85f;
  const Vec3 delta = c.orb ? Vec3{} : Vec3{c.side * 0.7f, 0.7f, 0};
  EXPECT_EQ(car->localRotation, c.side * -30);
  EXPECT_TRUE(hit.inImpact());
  EXPECT_EQ(pc->speedText->text(), "260 km/h");
  for (int n = 0; n < kPush; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(pc->isImpact);
    ASSERT_FLOAT_EQ(CarParams::speed, target);
    ASSERT_NEAR(car->localPosition.x, dest * static_cast<float>(n) / kPush, 1e-5);
    float share = static_cast<float>(n + 1) / kPush;
    ASSERT_NEAR(knock().x, delta.x * share, 1e-4);
    ASSERT_NEAR(knock().y, delta.y * share, 1e-4);
    Run(1);
  }
  EXPECT_FALSE(pc->isImpact);
  EXPECT_FLOAT_EQ(car->localPosition.x, dest);
  EXPECT_EQ(car->localRotation, 0);
  for (int n = 0; n < kPush; ++n) {
    SCOPED_TRACE(n);
    ASSERT_NEAR(CarParams::speed, target + (CarParams::MAX_SPEED - target) * static_cast<float>(n) / kPush, 1e-4);
    Run(1);
    if (n == 0) {
      ASSERT_GT(car->localPosition.x, dest + 0.02f);  // steering is back
      engine::Input::Reset();
    }
  }
  EXPECT_EQ(CarParams::speed, CarParams::MAX_SPEED);
  EXPECT_EQ(pc->speedText->text(), "400 km/h");
  EXPECT_NEAR(knock().x, delta.x, 1e-4);
  EXPECT_NEAR(knock().y, delta.y, 1e-4);
  EXPECT_EQ(StartsOf("impactSound"), c.orb ? Frames{} : Frames{hitFrame});
  EXPECT_EQ(StartsOf("bakeSound"), Frames{hitFrame + 12});

  // Apart by now; brought back onto the car it is hit no second time.
  const float x = car->localPosition.x;
  obj.localPosition = {x, kAhead, -2};
  Run(20);
  EXPECT_FALSE(pc->isImpact);
  EXPECT_EQ(car->localRotation, 0);
  EXPECT_EQ(car->localPosition.x, x);
  EXPECT_EQ(CarParams::speed, CarParams::MAX_SPEED);
  EXPECT_EQ(StartsOf("impactSound").size(), c.orb ? 0u : 1u);
  EXPECT_EQ(StartsOf("bakeSound").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Contact, ContactSideHit,
                         testing::Values(SideHitCase{"TrafficOnTheRight", "enemy_normal", 0.3f, 1, false},
                                         SideHitCase{"TrafficOnTheLeft", "enemy_hard", -0.3f, -1, false},
                                         SideHitCase{"TrafficLevelWithTheCar", "enemy_medium", 0, 1, false},
                                         SideHitCase{"RoadObjectWithAnotherTag", "", 0.3f, 1, false},
                                         SideHitCase{"OrbOnTheRight", "orb", 0.2f, 1, true},
                                         SideHitCase{"OrbOnTheLeft", "orb", -0.2f, -1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

using ContactRamp = ContactTest;

TEST_F(ContactRamp, SideHitDuringTheRampLeavesBothWritingAndBothEndAtFullSpeed) {
  // The ramp after a crash is the quickest one to reach.
  CrashIntoWall();
  ASSERT_EQ(RunUntilBack(), kWreck);
  const double t0 = Time::time();
  auto ramp = [&] { return CarParams::MAX_SPEED * std::min(1.0, (Time::time() - t0) / 5); };
  Run(60);
  Road("enemy_normal", {0.3f, kAhead, -2});
  Run(1);
  // While the car is pushed only the ramp writes the speed; it goes on from where it was.
  for (int n = 0; n < kPush; ++n) {
    ASSERT_TRUE(pc->isImpact) << n;
    ASSERT_NEAR(CarParams::speed, ramp(), 1e-4) << n;
    Run(1);
  }
  // Both write during the recovery; once it is over the ramp carries on alone.
  Run(kPush + 1);
  ASSERT_LT(CarParams::speed, 17);
  while (Time::Before(t0 + 5)) {
    ASSERT_NEAR(CarParams::speed, ramp(), 1e-4) << Time::time() - t0;
    Run(1);
  }
  EXPECT_EQ(CarParams::speed, CarParams::MAX_SPEED);
  EXPECT_EQ(pc->speedText->text(), "400 km/h");
  Run(5);
  EXPECT_EQ(CarParams::speed, CarParams::MAX_SPEED);
}

// ---------------------------------------------------------------------------------------------
// Petrol and things the car ignores

using ContactPetrol = ContactTest;

TEST_F(ContactPetrol, RefuelsScoresAndShowsTheLabelAtTheCan) {
  Drive();
  Road<Parked>("petrol", {0.25f, -2.0f, -2});
  Run(1);
  const int64_t pickup = Time::frameCount();
  EXPECT_EQ(GameParams::seconds, 107);
  EXPECT_EQ(pc->timeText->text(), "107");
  EXPECT_EQ(GameParams::score, 1000);
  EXPECT_EQ(pc->scoreText->text(), "001000");
  EXPECT_EQ(StartsOf("petrolImpactSound"), Frames{pickup});
  ASSERT_TRUE(pc->petrolText->activeSelf());
  EXPECT_EQ(pc->petrolText->localPosition, (Vec3{0.25f, -2.0f, -3}));
  // No push, no slowing down.
  EXPECT_FALSE(pc->isImpact);
  EXPECT_EQ(CarParams::speed, CarParams::MAX_SPEED);
  EXPECT_FALSE(GameParams::playerHasCrash);
  Run(17);
  EXPECT_TRUE(pc->petrolText->activeSelf());
  Run(1);
  EXPECT_FALSE(pc->petrolText->activeSelf());
  EXPECT_EQ(car->localRotation, 0);
  EXPECT_TRUE(StartsOf("impactSound").empty());
  EXPECT_TRUE(StartsOf("bakeSound").empty());
}

TEST_F(ContactPetrol, SecondCanMovesTheLabelWhichStillGoesWithTheFirst) {
  Drive();
  Road<Parked>("petrol", {0.25f, -2.0f, -2});
  Run(1);
  const int64_t first = Time::frameCount();
  Run(5);
  Road<Parked>("petrol", {-0.2f, -2.8f, -2});
  Run(1);
  EXPECT_EQ(StartsOf("petrolImpactSound"), (Frames{first, first + 6}));
  EXPECT_EQ(GameParams::seconds, 114);
  EXPECT_EQ(pc->scoreText->text(), "002000");
  ASSERT_TRUE(pc->petrolText->activeSelf());
  EXPECT_EQ(pc->petrolText->localPosition, (Vec3{-0.2f, -2.8f, -3}));
  Run(11);
  EXPECT_TRUE(pc->petrolText->activeSelf());
  for (int n = 0; n < 12; ++n) {
    Run(1);
    ASSERT_FALSE(pc->petrolText->activeSelf()) << n;
  }
}

TEST_F(ContactTest, ObjectWithoutRoadBehaviourIsIgnoredWhateverItsTag) {
  Drive();
  for (const char* tag : {"scenery", "enemy_ghost", "orb", ""}) {
    SCOPED_TRACE(tag);
    Solid(tag, {0.1f, kAhead, -2});
    Run(15);
    EXPECT_FALSE(pc->isImpact);
    EXPECT_EQ(car->localRotation, 0);
    EXPECT_EQ(car->localPosition.x, 0);
    EXPECT_EQ(CarParams::speed, CarParams::MAX_SPEED);
    EXPECT_EQ(GameParams::seconds, 100);
    EXPECT_EQ(GameParams::score, 0);
    EXPECT_FALSE(GameParams::playerHasCrash);
    EXPECT_TRUE(ColliderOn());
  }
  EXPECT_TRUE(StartsOf("impactSound").empty());
  EXPECT_TRUE(StartsOf("bakeSound").empty());
  EXPECT_TRUE(StartsOf("boomSound").empty());
}

// ---------------------------------------------------------------------------------------------
// The traffic car's own rules

struct BandCase {
  float y;
  int points;
  bool removed;
};

class ContactTrafficBand : public ContactTest, public testing::WithParamInterface<BandCase> {};

TEST_P(ContactTrafficBand, ScoresOncePassedAndLeavesOutsideTheBand) {
  const BandCase& c = GetParam();
  Ref o = &Road("enemy_normal", {0.9f, c.y, -2}).gameObject();
  Run(1);
  EXPECT_EQ(GameParams::score, c.points);
  EXPECT_EQ(!o, c.removed);
  Run(2);
  EXPECT_EQ(GameParams::score, c.points);
  EXPECT_EQ(pc->scoreText->text(), c.points ? "000050" : "000000");
}

INSTANTIATE_TEST_SUITE_P(Contact, ContactTrafficBand,
                         testing::Values(BandCase{-3.59f, 0, false}, BandCase{-3.6f, 50, false},
                                         BandCase{-6.49f, 50, false}, BandCase{-6.5f, 50, true},
                                         BandCase{9.99f, 0, false}, BandCase{10, 0, true}));

struct ExplodeCase {
  const char* name;
  const char* tag;  // of what touches the car
  float dy;         // its y above the car's
  bool explodes;
};

class ContactTrafficExplodes : public ContactTest, public testing::WithParamInterface<ExplodeCase> {};

TEST_P(ContactTrafficExplodes, OnWallsTrucksAndTheCarInFront) {
  const ExplodeCase& c = GetParam();
  const Vec3 at{0.9f, 1.0f, -2};
  Ref o = &Road("enemy_normal", at).gameObject();
  Run(1);
  Solid(c.tag, {at.x + 0.2f, at.y + c.dy, -2});
  Run(1);
  EXPECT_EQ(!o, c.explodes);
  EXPECT_EQ(GameParams::score, c.explodes ? 50 : 0);
  GameObject* boom = eng.Find("boom");
  ASSERT_EQ(boom != nullptr, c.explodes);
  if (boom) {
    EXPECT_FLOAT_EQ(boom->localPosition.x, at.x);
    EXPECT_FLOAT_EQ(boom->localPosition.y, at.y);
  }
}

INSTANTIATE_TEST_SUITE_P(Contact, ContactTrafficExplodes,
                         testing::Values(ExplodeCase{"Wall", "wall", 0.3f, true},
                                         ExplodeCase{"TruckAhead", "struck_1", 0.3f, true},
                                         ExplodeCase{"TruckBehind", "struck_2", -0.3f, true},
                                         ExplodeCase{"CarAhead", "enemy_normal", 0.5f, true},
                                         ExplodeCase{"CarAheadBareTag", "enemy", 0.5f, true},
                                         ExplodeCase{"CarBehind", "enemy_normal", -0.5f, false},
                                         ExplodeCase{"CarLevel", "enemy_normal", 0, false},
                                         ExplodeCase{"TagOnlyContainsEnemy", "my_enemy", 0.5f, false},
                                         ExplodeCase{"Petrol", "petrol", 0.3f, false},
                                         ExplodeCase{"Orb", "orb", 0.3f, false},
                                         ExplodeCase{"PlayersCar", "Player", 0.3f, false}),
                         [](const auto& info) { return std::string(info.param.name); });

using ContactTraffic = ContactTest;

TEST_F(ContactTraffic, PointsAtMostOnceAndOnlyWhenToldOfThePlayer) {
  Road("enemy_normal", {0.9f, -4.0f, -2});
  Road("enemy_normal", {-0.9f, -4.0f, -2}, false);
  Road("enemy_normal", {-0.9f, 1.0f, -2}, false);
  Run(1);
  EXPECT_EQ(GameParams::score, 50);
  // The one that scored, and one that never could, both explode.
  Solid("wall", {1.1f, -4.0f, -2});
  Solid("wall", {-1.1f, 1.0f, -2});
  Run(1);
  EXPECT_EQ(LiveCount("boom"), 2);
  EXPECT_EQ(LiveCount("enemy_normal"), 1);
  EXPECT_EQ(GameParams::score, 50);
}

TEST_F(ContactTraffic, ExplosionScrollsWithTheRoadAndGoesAfterASecond) {
  Drive();
  Ref o = &Road("enemy_normal", {0.9f, 3.0f, -2}).gameObject();
  Run(1);
  const float y = o->localPosition.y;
  Solid("wall", {1.1f, y, -2});
  Run(1);
  ASSERT_FALSE(o);
  Ref boom = eng.Find("boom");
  ASSERT_TRUE(boom);
  // The road moves at the car's speed, not at the traffic's.
  for (int n = 0; n < 60; ++n) {
    ASSERT_TRUE(boom) << n;
    ASSERT_NEAR(boom->localPosition.y, y - CarParams::MAX_SPEED * kDt * (n + 1), 1e-4) << n;
    Run(1);
  }
  EXPECT_FALSE(boom);
}

}  // namespace
