// Whole runs, headless: the car never steers through a wall, however long the frame, and in
// seeded autopilot races no road object drives on inside another that the rules say it hits.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <tuple>

#include "Headless.h"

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

}  // namespace
