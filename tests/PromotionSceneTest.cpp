// Cross-promotion in whole headless runs that talk to a real server on 127.0.0.1: the icons of
// the exit confirmation and the pause layer, the promotion view over the home scene, the back
// key, the store links, and the scenes' outside hooks.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Headless.h"
#include "TestServer.h"
#include "engine/Engine.h"
#include "engine/Time.h"
#include "game/HomeController.h"

namespace {

using nlohmann::json;
using testing_support::EventsIn;
using testing_support::IsActive;
using testing_support::Names;
using testing_support::Obj;
using testing_support::RowAtReal;
using RunResult = testing_support::Run;
using testing_support::RunHeadless;
using Strings = std::vector<std::string>;

// Into the race (the start button at 1 s, the race from about 1.5 s) and paused at 16 s.
constexpr const char* kToPause = "1 tapobj startBt\n16 back\n";

// Runs the whole app against one local server shared by the suite. Play writes a promotion
// document into the server's folder and starts a headless run that fetches it, and the other
// helpers pick icons, ad calls and log lines out of the run's trace rows. The server's request
// counts carry on from test to test, so a test compares them with a count taken before its own
// runs.
class PromotionScenes : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new std::string(testing_support::TempDir("promo-files"));
    server = new testing_support::TestServer(*dir);
    testing_support::WritePng(*dir + "/inter.png", 480, 800, 0xc83c5a);
    testing_support::WritePng(*dir + "/icon1.png", 192, 192, 0x28a0dc);
    testing_support::WritePng(*dir + "/icon2.png", 192, 192, 0xf0b428);
    testing_support::WritePng(*dir + "/icon3.png", 192, 192, 0x5ac85a);
  }
  // Torn down in the reverse order of setup: the server was built from the folder's name, so it
  // goes first.
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    delete dir;
  }
  // A fatal failure in SetUp keeps the test body from running, so no test reaches for a server
  // that did not start.
  void SetUp() override { ASSERT_TRUE(server && server->ok()) << "no test server"; }

  // One app entry of the document. The JSON is joined as plain text with no escaping, so neither
  // argument may hold a quote or a backslash.
  static std::string App(const std::string& package, const std::string& file) {
    return R"({"packageName": ")" + package + R"(", "imgUrl": ")" + server->At("/files/" + file) + R"("})";
  }
  // Promotion switched on, with the view's large picture and all three icons, each backed by a
  // picture written in SetUpTestSuite.
  static std::string FullDocument() {
    return R"({"promotionEnabled": 1, "promotionApps": {"interstitial": )" + App("com.velmora.skyhopper", "inter.png") +
           R"(, "icon1": )" + App("com.velmora.one", "icon1.png") + R"(, "icon2": )" +
           App("com.velmora.two", "icon2.png") + R"(, "icon3": )" + App("com.velmora.three", "icon3.png") + "}}";
  }
  // Serves the document and runs the home scene for `seconds` with the script.
  static RunResult Play(const std::string& document, double seconds, const std::string& script) {
    // Counts on through the whole suite, so every call serves its document under a name of its
    // own: doc1.json, doc2.json and so on.
    static int n = 0;
    const std::string name = "doc" + std::to_string(++n) + ".json";
    // The temporary stream is closed at the end of this statement, so the document is complete on
    // disk before the run asks for it.
    std::ofstream(*dir + "/" + name) << document;
    return RunHeadless({"--scene", "0", "--seconds", std::to_string(seconds), "--app-data-url",
                        server->At("/files/" + name)},
                       script);
  }
  // The icons visible in a row, always in the order 1, 2, 3, so a result can be compared with a
  // plain list. With their common parent hidden the answer is empty.
  static Strings Icons(const json& row) {
    Strings out;
    if (!IsActive(row, "promotionComponents")) return out;
    for (const char* b : {"icon1Bt", "icon2Bt", "icon3Bt"})
      if (IsActive(row, b)) out.push_back(b);
    return out;
  }
  // The ad calls between two times, without the "sdk" event and those whose names begin with
  // "load". What is left shows when a banner was put up or taken down.
  static Strings Ads(const RunResult& run, double from, double to) {
    Strings out;
    for (const std::string& a : Names(EventsIn(run, "ad", from, to)))
      if (a != "sdk" && a.rfind("load", 0) != 0) out.push_back(a);
    return out;
  }
  // Events without a "log" field read as "" here and so match no level.
  static std::vector<json> Logged(const RunResult& run, const std::string& level) {
    std::vector<json> out;
    for (auto& r : run.rows)
      for (auto& e : r["events"])
        if (e.value("log", "") == level) out.push_back(e);
    return out;
  }

  static inline std::string* dir = nullptr;
  static inline testing_support::TestServer* server = nullptr;
};

// One run passes through home three times: at the start, after the first race at 17 s, and after
// the second at 38 s. Only the second visit may show the promotion view.
TEST_F(PromotionScenes, HomeRacePauseAndHomeAgainWithTheViewShownOnce) {
  const Strings all = {"icon1Bt", "icon2Bt", "icon3Bt"};
  // Sibling tests download the same picture from the same server.
  const int downloadsBefore = server->Count("/files/inter.png");
  auto run = Play(FullDocument(), 42,
                  std::string(kToPause) +
                      "17 tapobj exitBt\n"       // home again: the view slides in
                      "18 tapobj addCoinBt\n"    // above the picture, under the view: nothing
                      "19 back\n"                // closes the view, and only that
                      "20 back\n21 back\n"       // the exit confirmation with its icons, open and shut
                      "22 tapobj startBt\n37 back\n38 tapobj exitBt\n");  // a third home: no view
  ASSERT_EQ(run.exitCode, 0);
  EXPECT_TRUE(Logged(run, "error").empty());
  EXPECT_TRUE(Logged(run, "warn").empty());

  // The first home start comes before the pictures: no view.
  EXPECT_FALSE(IsActive(RowAtReal(run, 0.9), "promotionView"));
  const json& paused = RowAtReal(run, 16.1);
  ASSERT_EQ(paused["scene"], 1);
  EXPECT_EQ(Icons(paused), all);
  // The button carries the downloaded picture, not one of the app's own.
  EXPECT_EQ(Obj(paused, "icon2").value("sprite", ""), "promotionIcon2");

  // About one frame after the tap on exit the view is open but its picture still waits off screen;
  // by 17.5 s it has slid to the middle, x = 0.
  const json& opened = RowAtReal(run, 17.02);
  ASSERT_EQ(opened["scene"], 0);
  ASSERT_TRUE(IsActive(opened, "promotionView"));
  EXPECT_GT(Obj(opened, "interAd").value("x", 0.0), 2.8);  // beyond the right edge
  EXPECT_EQ(Obj(RowAtReal(run, 17.5), "interAd").value("x", 1.0), 0.0);
  EXPECT_EQ(Ads(run, 17, 17.05), (Strings{"destroyBanner"}));
  EXPECT_TRUE(IsActive(RowAtReal(run, 18.9), "promotionView"));
  // The window opens at 17.5 s to leave out the click on the exit button at 17 s.
  EXPECT_EQ(Names(EventsIn(run, "click", 17.5, 18.9)), Strings{});  // add-coin selected nothing
  EXPECT_FALSE(IsActive(RowAtReal(run, 18.9), "rewardLayer"));

  // The back key closes the view through the same handler as its close button, and the banner
  // returns. The exit confirmation staying shut shows that the key press went no further.
  EXPECT_EQ(Names(EventsIn(run, "click", 18.9, 19.1)), (Strings{"OnCloseClick"}));
  EXPECT_EQ(Ads(run, 18.9, 19.1), (Strings{"showAdmobBanner"}));
  const json& closed = RowAtReal(run, 19.1);
  EXPECT_FALSE(IsActive(closed, "promotionView"));
  EXPECT_FALSE(IsActive(closed, "exitDialog"));

  const json& exitDialog = RowAtReal(run, 20.1);
  ASSERT_TRUE(IsActive(exitDialog, "exitDialog"));
  EXPECT_EQ(Icons(exitDialog), all);
  EXPECT_FALSE(IsActive(RowAtReal(run, 21.1), "exitDialog"));

  // Half a second after the return home, as long as the slide was given above, there is still no
  // view.
  const json& third = RowAtReal(run, 38.5);
  ASSERT_EQ(third["scene"], 0);
  EXPECT_FALSE(IsActive(third, "promotionView"));
  int views = 0;
  for (auto& e : EventsIn(run, "appdata"))
    if (e == "view") ++views;
  EXPECT_EQ(views, 1);
  EXPECT_EQ(server->Count("/files/inter.png"), downloadsBefore + 1);  // one download per run of the app
}

// Both runs share one data folder, so a picture kept by the first would show up as a missing
// request in the second or as an extra file.
TEST_F(PromotionScenes, EachStartOfTheAppDownloadsThePicturesAgainAndStoresNothing) {
  const std::string doc = R"({"promotionEnabled": 1, "promotionApps": {"icon1": )" + App("com.velmora.one", "icon1.png") + "}}";
  const int before = server->Count("/files/icon1.png");
  testing_support::WriteFile(*dir + "/twice.json", doc);
  const std::string data = testing_support::DataDirWith(json::object());
  for (int run = 0; run < 2; ++run)
    RunHeadless({"--scene", "0", "--seconds", "0.5", "--app-data-url", server->At("/files/twice.json")}, "", data);
  EXPECT_EQ(server->Count("/files/icon1.png"), before + 2);
  Strings files;
  for (const auto& f : std::filesystem::directory_iterator(data)) files.push_back(f.path().filename());
  EXPECT_EQ(files, Strings{"settings.json"});
}

// Each document is played once through both scenes, and the exit confirmation and the pause layer
// must show the same icons.
TEST_F(PromotionScenes, IconsShowWhatTheDocumentAndThePicturesAllowInBothScenes) {
  struct Case {
    const char* name;
    std::string document;
    Strings icons;
  };
  // In the first case icon1 has no picture address and icon3 names a file that does not exist,
  // which leaves icon2. The "promotion off" case names a good picture, so only the switch can keep
  // its icon away.
  const std::vector<Case> cases = {
      {"only the second picture", R"({"promotionEnabled": 1, "promotionApps": {"icon1": {"packageName": "a.b"},
          "icon2": )" + App("com.velmora.two", "icon2.png") + R"(, "icon3": )" + App("com.velmora.three", "gone.png") + "}}",
       {"icon2Bt"}},
      {"no picture", R"({"promotionEnabled": 1, "promotionApps": {"icon1": )" + App("com.velmora.one", "gone.png") + "}}",
       {}},
      {"promotion off", R"({"promotionEnabled": 0, "promotionApps": {"icon1": )" + App("com.velmora.one", "icon1.png") + "}}",
       {}},
      {"no server", "not json", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The exit confirmation, then the race's pause layer.
    auto run = Play(c.document, 16.2, "0.5 back\n0.7 back\n1 tapobj startBt\n16 back\n");
    // Read between the back key at 0.5 s, which opens the confirmation, and the one at 0.7 s,
    // which shuts it before the start button is tapped.
    const json& home = RowAtReal(run, 0.55);
    ASSERT_TRUE(IsActive(home, "exitDialog"));
    EXPECT_EQ(Icons(home), c.icons);
    const json& pause = RowAtReal(run, 16.1);
    ASSERT_TRUE(IsActive(pause, "pauseLayer"));
    EXPECT_EQ(Icons(pause), c.icons);
  }
}

// The reward layer is closed once by its button and once by the back key, and the icons must
// return both times. The second run repeats the closing after game over, where they must not.
TEST_F(PromotionScenes, TheRewardLayerHidesTheRaceIconsAndGameOverKeepsThemAway) {
  auto run = Play(FullDocument(), 22,
                  std::string(kToPause) + "16.5 tapobj addCoinBt\n17 tapobj rewardCloseBt\n17.5 tapobj addCoinBt\n"
                                          "18 back\n");
  const Strings all = {"icon1Bt", "icon2Bt", "icon3Bt"};
  EXPECT_EQ(Icons(RowAtReal(run, 16.1)), all);
  EXPECT_TRUE(IsActive(RowAtReal(run, 16.6), "rewardLayer"));
  EXPECT_EQ(Icons(RowAtReal(run, 16.6)), Strings{});
  EXPECT_EQ(Icons(RowAtReal(run, 17.1)), all);
  EXPECT_EQ(Icons(RowAtReal(run, 18.1)), all);  // back closes the layer the same way

  // Into the wall until the petrol runs out: the game-over layer never shows them.
  auto over = Play(FullDocument(), 60,
                   "1 tapobj startBt\n2 press 700 640\n54 release 700 640\n58 tapobj addCoinBt\n59 tapobj rewardCloseBt\n");
  // Read after the touch ends at 54 s and before the reward layer is opened at 58 s.
  const json& end = RowAtReal(over, 57.5);
  ASSERT_TRUE(end["game"].value("isGameOver", false)) << end["game"].dump();
  EXPECT_TRUE(IsActive(end, "pauseLayer"));
  EXPECT_EQ(Icons(end), Strings{});
  EXPECT_TRUE(IsActive(RowAtReal(over, 58.1), "rewardLayer"));
  EXPECT_EQ(Icons(RowAtReal(over, 59.1)), Strings{});
}

// Taps one icon in the exit confirmation and another in the pause layer. The "click" in the name
// is the button sound: the handler is still traced as a click event, but no sound may be played.
TEST_F(PromotionScenes, AnIconOpensItsAppsStorePageWithoutAClick) {
  auto run = Play(FullDocument(), 17, "0.5 back\n0.7 tapobj icon2Bt\n1 back\n1.2 tapobj startBt\n16 back\n"
                                      "16.5 tapobj icon3Bt\n");
  EXPECT_EQ(Names(EventsIn(run, "click", 0.6, 0.8)), (Strings{"OnPromotionIcon2Click"}));
  Strings opened;
  for (auto& r : run.rows)
    for (auto& e : r["events"])
      if (e.contains("ok")) opened.push_back(e["url"].get<std::string>() + (e["ok"] ? "" : " (failed)"));
  EXPECT_EQ(opened, (Strings{"market://details?id=com.velmora.two (failed)",
                             "https://play.google.com/store/apps/details?id=com.velmora.two",
                             "market://details?id=com.velmora.three (failed)",
                             "https://play.google.com/store/apps/details?id=com.velmora.three"}));
  EXPECT_TRUE(EventsIn(run, "sound", 0.6, 0.8).empty());
  EXPECT_TRUE(EventsIn(run, "sound", 16.4, 16.6).empty());
}

TEST_F(PromotionScenes, OnHideGameLocksTheHomeMenuUntilItIsShownAgain) {
  // An outside caller hides the game at 0.5 s and shows it at 2.5 s.
  engine::Engine::frameWatch = [](engine::Engine& e) {
    const double t = engine::Time::realtime();
    if (e.sceneIndex() != 0) return;
    auto* home = e.Find("homeController");
    auto* hc = home ? home->GetComponent<HomeController>() : nullptr;
    if (!hc) return;
    // Frames are 1/60 s apart, so just one falls inside each window: frame 30 at 0.5 s and frame
    // 150 at 2.5 s. Each call is thus made once, which the two log lines checked at the end rely
    // on.
    if (t > 0.49 && t < 0.51) hc->OnHideGame(false);
    if (t > 2.49 && t < 2.51) hc->OnHideGame(true);
  };
  auto run = Play("{}", 3.5, "1 tapobj soundBt\n1.5 tapobj rateBt\n2 tapobj addCoinBt\n3 tapobj soundBt\n");
  // The hook is static and would otherwise stay set for the runs of later tests.
  engine::Engine::frameWatch = nullptr;
  const json& hidden = RowAtReal(run, 1.0);
  // The default of true makes a row without the "collider" field fail instead of passing
  // unnoticed.
  for (const char* b : {"startBt", "rateBt", "tiltBt", "touchBt", "soundBt", "addCoinBt"})
    EXPECT_FALSE(Obj(hidden, b).value("collider", true)) << b;
  // The taps at 1, 1.5 and 2 s fall in the hidden time and must do nothing; the one at 3 s shows
  // that the menu answers again.
  EXPECT_EQ(Names(EventsIn(run, "click", 0.9, 2.4)), Strings{});
  EXPECT_EQ(Names(EventsIn(run, "click", 2.9, 3.1)), (Strings{"OnSoundClick"}));
  std::vector<json> lines = Logged(run, "info");
  Strings said;
  for (auto& l : lines)
    if (l["text"].get<std::string>().rfind("Is game showing?", 0) == 0) said.push_back(l["text"]);
  EXPECT_EQ(said, (Strings{"Is game showing? False", "Is game showing? True"}));
}

}  // namespace
