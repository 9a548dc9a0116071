// Saves that fail in a whole game: the player is told on the home, the log says it once, and
// what failed to save gets another try when the game goes to the background or ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Headless.h"
#include "engine/Engine.h"
#include "engine/Log.h"
#include "engine/Time.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::IsActive;
using testing_support::Obj;
using testing_support::RunHeadless;
using testing_support::SavedSettings;
using testing_support::TempDir;
using namespace testing_support::saved_keys;

const char* kFailureLine = "Settings: cannot save";

// A data folder that cannot be made: its parent is a file.
struct BlockedFolder {
  BlockedFolder() {
    std::ofstream(blocker) << "a file where the folder should be";
  }
  void Unblock() const {
    std::error_code ec;
    fs::remove(blocker, ec);
  }
  const std::string root = TempDir("blocked");
  const std::string blocker = root + "/blocker";
  const std::string data = blocker + "/data";
};

// Watches the log for save failures; `onFirst` runs when the first one is written.
class FailureLines {
 public:
  explicit FailureLines(std::function<void()> onFirst = {}) : onFirst_(std::move(onFirst)) {
    id_ = engine::Log::AddListener([this](engine::LogLevel, const std::string& text) {
      if (text.rfind(kFailureLine, 0) != 0) return;
      if (count_++ == 0 && onFirst_) onFirst_();
    });
  }
  ~FailureLines() { engine::Log::RemoveListener(id_); }
  int count() const { return count_; }

 private:
  std::function<void()> onFirst_;
  int id_ = 0;
  int count_ = 0;
};

// Watch a video for coins at 1 s, close the layer, switch the sound off and on: four saves.
const std::string kCoinsAndSound =
    "0.5 tapobj addCoinBt\n1 tapobj rewardVideoBt\n4 tapobj rewardCloseBt\n5 tapobj soundBt\n6 tapobj soundBt\n";
const std::vector<std::string> kHomeArgs = {"--scene", "0", "--seconds", "8", "--ads",
                                            "latency=0.2,length=1,autoclose=1,reward=10"};

TEST(SaveFailure, TheHomeSaysOnceARunThatProgressCannotBeSavedAndTheLogSaysItOnce) {
  BlockedFolder folder;
  FailureLines lines;
  auto run = RunHeadless(kHomeArgs, kCoinsAndSound, folder.data);
  ASSERT_EQ(run.exitCode, 0);
  ASSERT_FALSE(run.rows.empty());

  // Each time the notice's text changes, with the time it showed.
  std::vector<std::pair<double, json>> shown;
  std::string last;
  for (const json& row : run.rows) {
    if (!IsActive(row, "noticeObj")) {
      last.clear();
      continue;
    }
    const json& text = Obj(row, "noticeText");
    if (text.value("text", "") != last) shown.emplace_back(row["real"].get<double>(), text);
    last = text.value("text", "");
  }
  ASSERT_FALSE(shown.empty());
  const json& notice = shown.back().second;
  const std::string text = notice.value("text", "");
  EXPECT_EQ(text.rfind("Progress cannot be saved in ", 0), 0u) << text;
  // It names the folder (the home part may read as ~).
  EXPECT_NE(text.find("blocker/data"), std::string::npos) << text;
  testing_support::ExpectColor(notice, {1, 133 / 255.0, 133 / 255.0, 1});
  // Right after the grant, not at the sound switch's saves, which fail too.
  EXPECT_GT(shown.back().first, 2.0);
  EXPECT_LT(shown.back().first, 4.0);
  for (const auto& [at, n] : shown) EXPECT_LT(at, 4.0) << n;
  EXPECT_EQ(run.rows.back()["game"]["coin"], 10);

  EXPECT_EQ(lines.count(), 1) << "one line for a run of failing saves";
  EXPECT_FALSE(fs::exists(folder.data));
}

TEST(SaveFailure, CoinsThatFailedToSaveAreSavedWhenTheGameGoesToTheBackgroundOrEnds) {
  struct Case {
    const char* name;
    const char* extra;      // script lines after the grant
    std::optional<double> savedBy;  // real time the file is there by, while the game runs
  } cases[] = {
      {"ends", "", std::nullopt},
      {"background", "3 background\n", 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BlockedFolder folder;
    // The folder can be made again right after the first failure: a card put back, space freed.
    FailureLines lines([&folder] { folder.Unblock(); });
    std::optional<double> firstSeen;
    engine::Engine::frameWatch = [&](engine::Engine&) {
      if (!firstSeen && fs::exists(folder.data + "/settings.json")) firstSeen = engine::Time::realtime();
    };
    auto run = RunHeadless({"--scene", "0", "--seconds", "5", "--ads", "latency=0.2,length=1,autoclose=1,reward=10"},
                           std::string("0.5 tapobj addCoinBt\n1 tapobj rewardVideoBt\n") + c.extra, folder.data);
    engine::Engine::frameWatch = nullptr;
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(lines.count(), 1);
    EXPECT_EQ(SavedSettings(folder.data)[kCoin], 10);  // 5 to start with, 5 for the video
    if (c.savedBy) {
      ASSERT_TRUE(firstSeen.has_value());
      EXPECT_LE(*firstSeen, *c.savedBy + 0.05);
    } else {
      EXPECT_FALSE(firstSeen.has_value()) << "nothing saved it before the end";
    }
  }
}

}  // namespace
