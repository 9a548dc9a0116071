// A rewarded video closed through the house ad before its end, in both scenes: no coins, no
// notice, and the button comes back once the next video has loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Headless.h"

namespace {

using nlohmann::json;
using testing_support::DataDirWith;
using testing_support::FindObject;
using testing_support::IsActive;
using testing_support::RowAtReal;
using testing_support::RunHeadless;
using testing_support::SavedSettings;
using namespace testing_support::saved_keys;

TEST(RewardedHouseAd, ClosedBeforeItsEndGrantsAndShowsNothingInEitherScene) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string script;  // opens the reward layer and starts the video at `shown`
    double shown, end;
  } cases[] = {
      {"home, close button", {"--scene", "0"}, "0.5 tapobj addCoinBt\n1 tapobj rewardVideoBt\n2.5 tapobj adCloseBt\n", 1.2,
       4},
      {"home, back key", {"--scene", "0"}, "0.5 tapobj addCoinBt\n1 tapobj rewardVideoBt\n2.5 back\n", 1.2, 4},
      // The pause first shows the interstitial the race loaded; it is closed before the video.
      {"race, close button",
       {"--scene", "1", "--no-traffic"},
       "12 back\n12.5 tapobj adCloseBt\n13 tapobj addCoinBt\n13.5 tapobj rewardVideoBt\n15 tapobj adCloseBt\n",
       13.7,
       16.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string data = DataDirWith({{kCoin, 10}, {kRated, 1}});
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--ads", "latency=0.2,length=5", "--seconds", std::to_string(c.end)});
    auto run = RunHeadless(args, c.script, data);
    ASSERT_FALSE(run.rows.empty());
    const json& up = RowAtReal(run, c.shown);
    ASSERT_TRUE(IsActive(up, "adCloseBt"));
    ASSERT_TRUE(IsActive(up, "adCountdown"));
    for (const json& r : run.rows) {
      if (r["real"].get<double>() < c.shown) continue;
      EXPECT_FALSE(IsActive(r, "noticeObj")) << r["frame"];
      EXPECT_FALSE(IsActive(r, "rewardNoticeObj")) << r["frame"];
      EXPECT_EQ(r["game"]["coin"], 10) << r["frame"];
    }
    const json& last = run.rows.back();
    EXPECT_FALSE(IsActive(last, "houseAd"));
    EXPECT_TRUE(IsActive(last, "rewardLayer"));
    // The service loaded the next video at the close: the button is live again.
    EXPECT_TRUE(FindObject(last, "rewardVideoBt")->at("collider").get<bool>());
    EXPECT_EQ(SavedSettings(data)[kCoin], 10);
  }
}

}  // namespace
