// Whole runs, headless: the car never steers through a wall, however long the frame, and in
// seeded autopilot races no road object drives on inside another that the rules say it hits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Headless.h"
#include "app/Game.h"
#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/Physics.h"

namespace {

using nlohmann::json;
using testing_support::DataDirWith;
using testing_support::FindObject;
using testing_support::RunHeadless;

struct WallCase {
  const char* name;
  const char* script;  // the steering, with sound off the car is at full speed from 10 s
};

void PrintTo(const WallCase& c, std::ostream* os) { *os << c.name; }

class WallRun : public testing::TestWithParam<std::tuple<WallCase, double>> {};

std::string WallName(const testing::TestParamInfo<std::tuple<WallCase, double>>& info) {
  const double fps = 1.0 / std::get<1>(info.param);
  return std::string(std::get<0>(info.param).name) + "_At" + std::to_string(static_cast<int>(fps + 0.5)) + "fps";
}

TEST_P(WallRun, OneLongSidewaysStepEndsInAWallCrash) {
  const auto& [c, dt] = GetParam();
  const json settings = {{"adjflakjdfadfjs.sound", 0}, {"adjflakjdfadfjs.controltype", 1}};
  char step[32];
  std::snprintf(step, sizeof step, "%.17g", dt);
  auto run = RunHeadless({"--scene", "1", "--no-traffic", "--fixed-dt", step, "--seconds", "15",
                          "--trace-every", "1000000"},
                         c.script, DataDirWith(settings));
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_FALSE(run.rows.empty());
  const json& last = run.rows.back();
  EXPECT_TRUE(last["game"]["playerHasCrash"].get<bool>());
  // The wreck is over by 15 s: the car is back in the middle of the road, not out in the scenery.
  const json* car = FindObject(last, "player");
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->at("x").get<double>(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Overlap, WallRun,
    testing::Combine(testing::Values(WallCase{"OneGForATenthRight", "12.0 tilt 1.0\n12.1 tilt 0\n"},
                                     WallCase{"OneGForATenthLeft", "12.0 tilt -1.0\n12.1 tilt 0\n"},
                                     WallCase{"JoltForAFrameRight", "12.0 tilt 10.9\n12.001 tilt 0\n"},
                                     WallCase{"JoltForAFrameLeft", "12.0 tilt -10.9\n12.001 tilt 0\n"}),
                     testing::Values(0.05, 1.0 / 60, 1.0 / 3)),
    WallName);

// What a contact rule says may not go on: a car inside a truck, a traffic car inside another
// at a different height, a petrol can on any car, a truck or another can. Trucks may overlap
// trucks, an orb anything; the player's car knocks traffic cars away in its own time.
enum class Kind { Player, Car, Truck, Petrol, Other };

Kind KindOf(const engine::GameObject& o) {
  if (o.name == "player") return Kind::Player;
  if (o.tag.rfind("enemy", 0) == 0) return Kind::Car;
  if (o.tag == "struck_1" || o.tag == "struck_2") return Kind::Truck;
  if (o.tag == "petrol") return Kind::Petrol;
  return Kind::Other;
}

bool Forbidden(const engine::GameObject& a, const engine::GameObject& b) {
  Kind ka = KindOf(a), kb = KindOf(b);
  if (ka == Kind::Other || kb == Kind::Other) return false;
  if (ka == Kind::Player || kb == Kind::Player)
    return ka == Kind::Truck || kb == Kind::Truck || ka == Kind::Petrol || kb == Kind::Petrol;
  if (ka == Kind::Car && kb == Kind::Car) return a.localPosition.y != b.localPosition.y;
  return ka != Kind::Truck || kb != Kind::Truck;
}

// Boxes that overlap by more than Box2D's skin: these must have been told of each other.
bool Overlap(const engine::Collider& a, const engine::Collider& b) {
  auto half = [](const engine::Collider& c) {
    engine::Vec2 s = c.gameObject().lossyScale();
    return engine::Vec2{0.5f * c.size.x * std::fabs(s.x), 0.5f * c.size.y * std::fabs(s.y)};
  };
  engine::Vec3 pa = a.WorldCenter(), pb = b.WorldCenter();
  engine::Vec2 ha = half(a), hb = half(b);
  constexpr float kTol = 1e-3f;
  return std::fabs(pa.x - pb.x) < ha.x + hb.x - kTol && std::fabs(pa.y - pb.y) < ha.y + hb.y - kTol;
}

// Watches every frame of a run for forbidden overlaps that outlast a frame.
class OverlapWatch {
 public:
  OverlapWatch() {
    engine::Engine::frameWatch = [this](engine::Engine& e) { Frame(e); };
  }
  ~OverlapWatch() { engine::Engine::frameWatch = nullptr; }
  OverlapWatch(const OverlapWatch&) = delete;
  OverlapWatch& operator=(const OverlapWatch&) = delete;
  std::vector<std::string> lasting;
  int frames = 0;

 private:
  void Frame(engine::Engine& e) {
    ++frames;
    std::vector<engine::Collider*> cs;
    for (engine::GameObject* o : e.collidables())
      if (!o->IsDestroyed() && o->activeInHierarchy() && KindOf(*o) != Kind::Other)
        for (engine::Collider* c : o->colliders())
          // The boxes are upright but for the car's tilt in a side hit, which the test leaves out.
          if (c->enabled && c->shape == engine::Collider::Shape::Box && o->rotation() == 0) cs.push_back(c);
    std::vector<std::pair<engine::Ref, engine::Ref>> now;
    for (size_t i = 0; i < cs.size(); ++i)
      for (size_t j = i + 1; j < cs.size(); ++j) {
        engine::GameObject &a = cs[i]->gameObject(), &b = cs[j]->gameObject();
        if (&a == &b || !Forbidden(a, b) || !Overlap(*cs[i], *cs[j])) continue;
        now.emplace_back(&a, &b);
        for (auto& [pa, pb] : before_)
          if (pa == &a && pb == &b && lasting.size() < 10)
            lasting.push_back("frame " + std::to_string(frames) + ": " + a.name + " (" + a.tag + ") at " +
                              std::to_string(a.localPosition.x) + "," + std::to_string(a.localPosition.y) +
                              " inside " + b.name + " (" + b.tag + ") at " + std::to_string(b.localPosition.x) +
                              "," + std::to_string(b.localPosition.y));
      }
    before_ = std::move(now);
  }
  std::vector<std::pair<engine::Ref, engine::Ref>> before_;
};

TEST(OverlapRun, SeededAutopilotRacesLeaveNothingInsideWhatItHits) {
  for (int seed : {1, 2, 3}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    OverlapWatch watch;
    int code = testing_support::RunGame({"--headless", "--no-render", "--data-dir", testing_support::TempDir("seeded"),
                          "--autopilot", "--seed", std::to_string(seed), "--seconds", "90"});
    ASSERT_EQ(code, 0);
    EXPECT_EQ(watch.frames, 90 * 60);
    EXPECT_TRUE(watch.lasting.empty()) << watch.lasting.front();
  }
}

}  // namespace
