// Recorded runs played back headless: the same trace, frame for frame, with no network, no ad
// timers and no window; bad recordings are refused before anything runs.
#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "GameBinary.h"
#include "Headless.h"
#include "TestServer.h"
#include "app/Game.h"
#include "app/Recording.h"
#include "engine/Engine.h"
#include "engine/Input.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using testing_support::TempDir;

struct Played {
  int exitCode = 0;
  std::string err;
  std::vector<json> rows;
};

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Runs the game in this process with a trace of its own.
Played Play(std::vector<std::string> args) {
  const std::string trace = TempDir("replay-trace") + "/trace.jsonl";
  args.insert(args.end(), {"--trace", trace});
  Played p;
  testing::internal::CaptureStderr();
  p.exitCode = testing_support::RunGame(args);
  p.err = testing::internal::GetCapturedStderr();
  for (const std::string& l : Lines(trace))
    if (!l.empty()) p.rows.push_back(json::parse(l));
  return p;
}

std::string Script(const std::string& text) {
  std::string path = TempDir("replay-script") + "/script.txt";
  Write(path, text);
  return path;
}

// The runner's own lines on stderr, without the game's log.
std::vector<std::string> RunnerLines(const std::string& err) {
  std::vector<std::string> out;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("laneblaze: ", 0) == 0) out.push_back(line);
  return out;
}

// No trace field is wall-clock: real time, dt and all are the recorded steps, so rows match whole.
void ExpectSameRows(const std::vector<json>& recorded, const std::vector<json>& replayed, size_t count) {
  ASSERT_GE(recorded.size(), count);
  ASSERT_EQ(replayed.size(), count);
  for (size_t i = 0; i < count; ++i) {
    if (recorded[i] == replayed[i]) continue;
    for (auto& [key, value] : recorded[i].items())
      EXPECT_EQ(value, replayed[i].value(key, json())) << "row " << i << ", field " << key;
    return;
  }
}

// What a folder holds: names, sizes and times, to see that nothing touched it.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> Listing(const fs::path& dir) {
  std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> out;
  std::error_code ec;
  for (auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file()) out[e.path().string()] = {e.file_size(), e.last_write_time()};
  return out;
}

// The replays' own folders go under TMPDIR: while one lives, under a folder of the caller's, so
// that replays run by other tests at the same time (ctest -j) are not counted.
class OwnTmpDir {
 public:
  explicit OwnTmpDir(const std::string& dir) : dir_(dir) {
    if (const char* t = std::getenv("TMPDIR")) old_ = t;
    setenv("TMPDIR", dir.c_str(), 1);
  }
  ~OwnTmpDir() {
    if (old_)
      setenv("TMPDIR", old_->c_str(), 1);
    else
      unsetenv("TMPDIR");
  }
  OwnTmpDir(const OwnTmpDir&) = delete;
  OwnTmpDir& operator=(const OwnTmpDir&) = delete;
  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::optional<std::string> old_;
};

std::vector<std::string> ReplayFolders(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("laneblaze-replay-", 0) == 0) out.push_back(e.path().string());
  return out;
}

TEST(Replay, AWindowRunReplaysFrameForFrame) {
  // Home: the sound button; the race (its house ad closed): steer both ways, by key too, pause
  // (another house ad, closed), a key shows the focus ring, resume, steer on.
  const std::string script = Script(
      "0.3 tapobj soundBt\n1 tapobj startBt\n2 tapobj adCloseBt\n5.5 hold 600 1000 0.7\n6.5 hold 150 1000 0.5\n"
      "7.1 key right down\n7.7 key right up\n8 back\n8.6 tapobj adCloseBt\n8.8 key down down\n8.85 key down up\n"
      "9.2 tapobj continueBt\n9.7 hold 600 1000 0.4\n");
  const std::string data = testing_support::DataDirWith({{"adjflakjdfadfjs.rated", 1}});
  const std::string rec = TempDir("replay-window") + "/run.lbrec";
  const std::string app = "http://127.0.0.1:" + std::to_string(testing_support::RefusedPort()) + "/appdata";
  Played window = Play({"--script", script, "--record", rec, "--data-dir", data, "--seconds", "10.5",
                        "--app-data-url", app});
  ASSERT_EQ(window.exitCode, 0) << window.err;
  ASSERT_GT(window.rows.size(), 100u);

  // Real frame times, and a run that did what the script says.
  std::set<double> steps;
  bool raced = false, paused = false, resumed = false;
  for (const json& r : window.rows) {
    steps.insert(r["dt"].get<double>());
    raced |= r["scene"] == 1;
    paused |= raced && r["timeScale"] == 0;
    resumed |= paused && r["timeScale"] == 1;
  }
  EXPECT_GT(steps.size(), 10u);
  EXPECT_TRUE(raced && paused && resumed);
  // The keys came through the window's own events: one steered, one showed the focus ring
  // (until the tap on continue). Frames may be long here: only what follows whatever their length.
  auto at = [&](double t) -> const json& {
    for (const json& r : window.rows)
      if (r["real"].get<double>() >= t) return r;
    return window.rows.back();
  };
  EXPECT_GT(testing_support::Obj(at(7.7), "player").value("x", 0.0),
            testing_support::Obj(at(7.1), "player").value("x", 0.0) + 0.03);
  bool ring = false;
  for (const json& r : window.rows) ring |= r["focus"] == "continueBt";
  EXPECT_TRUE(ring);
  EXPECT_EQ(window.rows.back()["focus"], nullptr);

  // Every window run leaves its last run in the data folder, under the one name.
  EXPECT_NO_THROW(app::RecordingReader(data + "/last-run.lbrec"));
  EXPECT_FALSE(app::RecordingReader(data + "/last-run.lbrec").cut());
  for (auto& e : fs::directory_iterator(data))
    EXPECT_FALSE(e.path().filename().string().rfind("last-run-", 0) == 0) << e.path();

  const auto before = Listing(data);
  OwnTmpDir tmp(TempDir("replay-tmp"));
  const auto foldersBefore = ReplayFolders(tmp.dir());
  for (const std::string& file : {rec, data + "/last-run.lbrec"}) {
    bool inFolder = false;  // the replay's data folder is there while it runs
    engine::Engine::frameWatch = [&](engine::Engine&) { inFolder = inFolder || !ReplayFolders(tmp.dir()).empty(); };
    Played replay = Play({"--replay", file});
    engine::Engine::frameWatch = nullptr;
    EXPECT_TRUE(inFolder);
    EXPECT_EQ(replay.exitCode, 0) << replay.err;
    EXPECT_TRUE(RunnerLines(replay.err).empty()) << replay.err;
    ExpectSameRows(window.rows, replay.rows, window.rows.size());
  }
  EXPECT_EQ(Listing(data), before);  // the recorded run's folder
  EXPECT_EQ(ReplayFolders(tmp.dir()), foldersBefore);  // the replay's own folder is gone
}

// A run by pad and keys alone: the menus through the focus ring, steering by stick, d-pad and
// keys, pauses by Start and P, a crash's rumble, and the pad pulled out mid-race.
TEST(Replay, AControllerRunReplaysFrameForFrame) {
  auto tap = [](double t, const std::string& line) {
    return std::to_string(t) + " " + line + " down\n" + std::to_string(t + 0.1) + " " + line + " up\n";
  };
  const std::string script = "0.1 pad attach\n" + tap(0.3, "pad dpdown") + tap(0.5, "pad dpup") + tap(0.8, "pad a") +
                             tap(3, "pad start") + tap(3.5, "pad a") + "6 axis leftx 0.8\n7 axis leftx 0\n" +
                             tap(7.5, "key left") + "9 pad dpright down\n12 pad dpright up\n" + tap(13, "key p") +
                             tap(13.5, "key return") + "14 axis leftx -0.6\n15 pad detach\n";
  const std::string rec = TempDir("replay-pad") + "/run.lbrec";
  Played first = Play({"--headless", "--no-render", "--seconds", "16", "--record", rec, "--data-dir",
                       testing_support::DataDirWith({{"adjflakjdfadfjs.rated", 1}, {"adjflakjdfadfjs.sound", 0}}),
                       "--script", Script(script)});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  // The run went where the script meant it to.
  std::set<std::string> focus;
  bool rumble = false, pausedAtEnd = first.rows.back()["timeScale"] == 0;
  for (const json& r : first.rows) {
    if (!r["focus"].is_null()) focus.insert(r["focus"]);
    for (const json& e : r["events"]) rumble |= e.contains("rumble");
  }
  EXPECT_EQ(focus, (std::set<std::string>{"startBt", "rateBt", "continueBt"}));
  EXPECT_TRUE(rumble);
  EXPECT_TRUE(pausedAtEnd);  // the steering pad went
  auto scaleAt = [&](double t) {
    for (const json& r : first.rows)
      if (r["real"].get<double>() >= t) return r["timeScale"].get<double>();
    return -1.0;
  };
  EXPECT_EQ(scaleAt(3.3), 0);  // Start paused, A went on, as did P and return
  EXPECT_EQ(scaleAt(4), 1);
  EXPECT_EQ(scaleAt(13.3), 0);
  EXPECT_EQ(scaleAt(14), 1);

  Played replay = Play({"--replay", rec, "--no-render"});
  EXPECT_EQ(replay.exitCode, 0) << replay.err;
  EXPECT_TRUE(RunnerLines(replay.err).empty()) << replay.err;
  ExpectSameRows(first.rows, replay.rows, first.rows.size());
}

TEST(Replay, HttpOutcomesComeFromTheRecordingNotTheNetwork) {
  const std::string files = TempDir("replay-promo");
  for (const char* f : {"icon1.png", "icon2.png", "icon3.png", "interstitial.png"})
    fs::copy_file(fs::path(LB_ASSETS_DIR) / "../tests/data/promo" / f, fs::path(files) / f);
  auto server = std::make_unique<testing_support::TestServer>(files);
  ASSERT_TRUE(server->ok());
  auto app = [&](const char* package, const char* file) {
    return json{{"packageName", package}, {"imgUrl", server->At(std::string("/files/") + file)}};
  };
  json doc = {{"promotionEnabled", 1},
              {"promotionApps",
               {{"interstitial", app("com.velmora.skyhopper", "interstitial.png")},
                {"icon1", app("com.velmora.one", "icon1.png")},
                {"icon2", app("com.velmora.two", "icon2.png")},
                {"icon3", app("com.velmora.three", "missing.png")}}}};
  Write(files + "/doc.json", doc.dump());
  const std::string rec = TempDir("replay-http") + "/run.lbrec";
  Played first = Play({"--headless", "--no-render", "--scene", "0", "--seconds", "17", "--record", rec,
                       "--app-data-url", server->At("/files/doc.json"), "--data-dir", TempDir("replay-http-data"),
                       "--script", Script("1 tapobj startBt\n16 back\n")});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const int docs = server->Count("/files/doc.json"), pictures = server->Count("/files/icon2.png");
  ASSERT_GE(docs, 1);
  ASSERT_GE(pictures, 1);
  EXPECT_EQ(testing_support::Obj(first.rows.back(), "icon2").value("sprite", ""), "promotionIcon2");

  // The same server still up: not one request reaches it. Then none at all.
  Played replay = Play({"--replay", rec, "--no-render"});
  EXPECT_EQ(replay.exitCode, 0) << replay.err;
  EXPECT_TRUE(RunnerLines(replay.err).empty()) << replay.err;
  ExpectSameRows(first.rows, replay.rows, first.rows.size());
  EXPECT_EQ(server->Count("/files/doc.json"), docs);
  EXPECT_EQ(server->Count("/files/icon2.png"), pictures);
  server.reset();
  Played offline = Play({"--replay", rec, "--no-render"});
  ExpectSameRows(first.rows, offline.rows, first.rows.size());
}

TEST(Replay, AdCallbacksRunInTheFramesTheRecordingGives) {
  const std::string dir = TempDir("replay-ads"), rec = dir + "/run.lbrec";
  Played first = Play({"--headless", "--no-render", "--scene", "0", "--seconds", "19", "--record", rec, "--ads",
                       "latency=0.2,length=1,autoclose=1", "--data-dir",
                       testing_support::DataDirWith({{"adjflakjdfadfjs.rated", 1}}), "--script",
                       Script("1 tapobj startBt\n14 back\n15.5 tapobj addCoinBt\n16.5 tapobj rewardVideoBt\n")});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  auto frameOf = [](const std::vector<json>& rows, const std::string& call) -> int64_t {
    for (const json& r : rows)
      for (const json& e : r["events"])
        if (e.value("call", "") == call) return r["frame"].get<int64_t>();
    return -1;
  };
  ASSERT_GT(frameOf(first.rows, "RewardedAd.Reward"), 0);  // an ad loaded, showed and paid
  Played replay = Play({"--replay", rec, "--no-render"});
  EXPECT_EQ(replay.exitCode, 0) << replay.err;
  ExpectSameRows(first.rows, replay.rows, first.rows.size());

  // The initialisation's posted completion (it shows the banner), moved ten frames on in the
  // recording, runs ten frames later in the replay: the recording decides, not the SDK's timer.
  std::vector<std::string> lines = Lines(rec);
  int64_t ranAt = -1;
  for (std::string& l : lines) {
    json j = json::parse(l);
    if (j.contains("ad") && j["ad"] == json::array({0})) {
      ranAt = j["f"];
      j.erase("ad");
      l = j.dump();
    }
  }
  ASSERT_GT(ranAt, 0);
  for (std::string& l : lines) {
    json j = json::parse(l);
    if (j.value("f", int64_t{-1}) == ranAt + 10) {
      j["ad"] = json::array({0});
      l = j.dump();
    }
  }
  std::string moved;
  for (auto& l : lines) moved += l + "\n";
  Write(dir + "/moved.lbrec", moved);
  Played later = Play({"--replay", dir + "/moved.lbrec", "--no-render"});
  const int64_t banner = frameOf(first.rows, "BannerView.Create");
  ASSERT_EQ(banner, ranAt);
  EXPECT_EQ(frameOf(later.rows, "BannerView.Create"), banner + 10);
}

// The first race's hint says what the device has; a replay on another machine says the same.
TEST(Replay, TheDeviceFactsComeFromTheRecording) {
  const std::string dir = TempDir("replay-device"), rec = dir + "/run.lbrec";
  engine::Input::SetHasTouchScreen(true);
  Played first = Play({"--headless", "--no-render", "--scene", "1", "--no-traffic", "--seconds", "1", "--record", rec,
                       "--data-dir", TempDir("replay-device-data")});
  engine::Input::SetHasTouchScreen(false);
  ASSERT_EQ(first.exitCode, 0) << first.err;
  Played replay = Play({"--replay", rec, "--no-render"});
  EXPECT_EQ(replay.exitCode, 0) << replay.err;
  ExpectSameRows(first.rows, replay.rows, first.rows.size());
  ASSERT_FALSE(replay.rows.empty());
  const json* text = testing_support::FindObject(replay.rows.back(), "steerHintText");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->at("text"), "Hold left or right to steer");
  EXPECT_FALSE(engine::Input::HasTouchScreen());  // put back after the replay
}

TEST(Replay, BadRecordingsAreRefusedAndACutOneReplaysUpToItsCut) {
  const std::string dir = TempDir("replay-bad"), rec = dir + "/run.lbrec";
  Played first = Play({"--headless", "--no-render", "--scene", "1", "--seconds", "2", "--record", rec, "--data-dir",
                       TempDir("replay-bad-data"), "--script", Script("0.5 hold 600 1000 1\n")});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::vector<std::string> lines = Lines(rec);
  ASSERT_GT(lines.size(), 100u);
  auto join = [&](std::vector<std::string> ls) {
    std::string out;
    for (auto& l : ls) out += l + "\n";
    return out;
  };
  json firstLine = json::parse(lines[0]);
  firstLine["build"] = "0.9 (commit 0123456789ab)";
  std::vector<std::string> otherBuild = lines, damaged = lines, oldFormat = lines;
  otherBuild[0] = firstLine.dump();
  damaged[50] = damaged[50].substr(0, damaged[50].size() / 2);
  json format = json::parse(lines[0]);
  format["format"] = 2;
  oldFormat[0] = format.dump();
  struct Case {
    std::string what;
    std::string bytes;
  } cases[] = {
      {"another build", join(otherBuild)},
      {"another format", join(oldFormat)},
      {"not a recording", "frame 1: left\nframe 2: right\n"},
      {"a trace, not a recording", "{\"frame\":1}\n"},
      {"an empty file", ""},
      {"a damaged line in the middle", join(damaged)},
      {"a header cut short", lines[0] + "\n" + lines[1].substr(0, 20)},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  // Numbers past what a frame count or a request number can be: each refused, none read past
  // the largest 64-bit integer (the sanitizer build stops on that).
  ASSERT_TRUE(json::parse(lines.back()).contains("end"));
  auto withRequest = [&](const json& n) {
    std::vector<std::string> ls = lines;
    json frame = json::parse(ls[50]);
    frame["http"] = json::array(
        {{{"n", n}, {"url", "http://127.0.0.1:9/appdata"}, {"k", "connection"}, {"st", 0}, {"body", ""}, {"err", "x"}}});
    ls[50] = frame.dump();
    return ls;
  };
  Write(dir + "/request.lbrec", join(withRequest(7)));
  EXPECT_NO_THROW(app::RecordingReader(dir + "/request.lbrec")) << "a request number in range reads";
  for (const char* number : {"18446744073709551615", "9223372036854775808", "-1", "1e30"}) {
    const json value = json::parse(number);
    std::vector<std::string> badFrame = lines, badEnd = lines, badRequest = withRequest(value);
    json frame = json::parse(lines[50]);
    frame["f"] = value;
    badFrame[50] = frame.dump();
    badEnd.back() = json{{"end", value}}.dump();
    all.push_back({std::string("a frame number of ") + number, join(badFrame)});
    all.push_back({std::string("an end of ") + number, join(badEnd)});
    all.push_back({std::string("a request number of ") + number, join(badRequest)});
  }
  for (const Case& c : all) {
    Write(dir + "/bad.lbrec", c.bytes);
    Played p = Play({"--replay", dir + "/bad.lbrec"});
    EXPECT_EQ(p.exitCode, 2) << c.what;
    EXPECT_TRUE(p.rows.empty()) << c.what;
    EXPECT_EQ(RunnerLines(p.err).size(), 1u) << c.what << ": " << p.err;
  }

  // Cut inside its 80th frame, as by a crash: 79 whole frames replay, and it says so.
  std::vector<std::string> cut(lines.begin(), lines.begin() + 81);
  Write(dir + "/cut.lbrec", join(cut) + lines[81].substr(0, lines[81].size() - 3));
  Played p = Play({"--replay", dir + "/cut.lbrec", "--no-render"});
  EXPECT_EQ(p.exitCode, 0);
  ASSERT_EQ(RunnerLines(p.err).size(), 1u) << p.err;
  EXPECT_NE(RunnerLines(p.err)[0].find("cut off after frame 79"), std::string::npos) << p.err;
  ExpectSameRows(first.rows, p.rows, 79);
}

TEST(Replay, TheSettingsFileIsTheRecordedOneAndThePlayersFolderIsLeftAlone) {
  const std::string data = testing_support::DataDirWith(
      {{"adjflakjdfadfjs.coin", 77}, {"adjflakjdfadfjs.rated", 1}, {"adjflakjdfadfjs.bestScore", 5}});
  const std::string rec = TempDir("replay-settings") + "/run.lbrec";
  Played first = Play({"--headless", "--no-render", "--scene", "0", "--seconds", "8", "--record", rec, "--data-dir",
                       data, "--script", Script("0.5 tapobj soundBt\n1 tapobj startBt\n")});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  ASSERT_EQ(first.rows.back()["game"]["coin"], 77);
  const json saved = testing_support::SavedSettings(data);

  // The player's own folder (SDL's pref path under this HOME) sees nothing of a replay.
  char* pref = SDL_GetPrefPath("Velmora", "LaneBlaze");
  ASSERT_NE(pref, nullptr);
  const fs::path player = pref;
  SDL_free(pref);
  const auto untouched = Listing(player);
  Played replay = Play({"--replay", rec, "--no-render"});
  ExpectSameRows(first.rows, replay.rows, first.rows.size());
  EXPECT_EQ(Listing(player), untouched);

  // --data-dir gets the recorded file, over what was there, and ends as the recorded run did.
  const std::string other = testing_support::DataDirWith({{"adjflakjdfadfjs.coin", 3}});
  Played into = Play({"--replay", rec, "--no-render", "--data-dir", other});
  ExpectSameRows(first.rows, into.rows, first.rows.size());
  EXPECT_EQ(testing_support::SavedSettings(other), saved);
}

// The header keeps these bytes for the whole run: they must not hold the read's upper bound.
TEST(Replay, TheRecordedSettingsFileHoldsItsBytesAndNoMore) {
  EXPECT_EQ(app::ReadSettingsFile(TempDir("replay-read-none")), std::nullopt);
  for (std::size_t size : {std::size_t{0}, std::size_t{27}, std::size_t{200'003}}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>("{\"k\": 1}\n\0"[i % 10]);
    const std::string dir = TempDir("replay-read");
    std::ofstream(dir + "/settings.json", std::ios::binary) << bytes;
    auto got = app::ReadSettingsFile(dir);
    ASSERT_TRUE(got.has_value()) << size;
    EXPECT_EQ(*got, bytes) << size;
    EXPECT_LT(got->capacity(), size + 4096) << size;
  }
}

TEST(Replay, TwoWindowGamesAtOnceEachKeepAWholeRecording) {
  const std::string data = testing_support::DataDirWith({{"adjflakjdfadfjs.rated", 1}});
  const std::string app = "http://127.0.0.1:" + std::to_string(testing_support::RefusedPort()) + "/appdata";
  const std::string cache = TempDir("replay-two-cache");
  std::vector<pid_t> games;
  for (int i = 0; i < 2; ++i) {
    const char* argv[] = {LB_GAME_BINARY, "--data-dir", data.c_str(), "--seconds", "2", "--cache-dir", cache.c_str(),
                          "--app-data-url", app.c_str(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, LB_GAME_BINARY, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    games.push_back(pid);
  }
  for (pid_t pid : games) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Each wrote its own file, so the one kept is whole, whichever came last.
  app::RecordingReader last(data + "/last-run.lbrec");
  EXPECT_FALSE(last.cut());
  EXPECT_GT(last.frames(), 30);
  for (auto& e : fs::directory_iterator(data))
    EXPECT_FALSE(e.path().filename().string().rfind("last-run-", 0) == 0) << e.path();
}

// Two runs told to record into one file: the second refuses before it starts, and leaves the
// first one's recording as it is.
TEST(Replay, ARunDoesNotRecordIntoAFileAnotherRunIsRecording) {
  const std::string rec = TempDir("replay-lock") + "/run.lbrec";
  const std::string theirs = "{\"laneblaze\":\"recording\"}\nanother run's frames\n";
  Write(rec, theirs);
  const std::vector<std::string> args = {"--headless", "--no-render", "--frames", "3", "--record", rec,
                                         "--data-dir", TempDir("replay-lock-data")};
  int held = ::open(rec.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
  auto busy = testing_support::RunGameBinary(args);
  EXPECT_EQ(busy.exitCode, 2) << busy.err;
  EXPECT_EQ(RunnerLines(busy.err).size(), 1u) << busy.err;
  EXPECT_EQ(busy.err.find("laneblaze: "), 0u) << "before anything runs: " << busy.err;
  ::close(held);
  std::ifstream in(rec, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), theirs);

  auto free = testing_support::RunGameBinary(args);
  EXPECT_EQ(free.exitCode, 0) << free.err;
  app::RecordingReader reader(rec);
  EXPECT_FALSE(reader.cut());
  EXPECT_EQ(reader.frames(), 3);
}

// A FIFO planted as the settings file: a recording run reads it for its header without waiting
// on it, and records a run without one, as the store sets it aside.
TEST(Replay, ARecordingRunDoesNotWaitOnAFifoForItsSettingsFile) {
  const std::string data = TempDir("replay-fifo-data"), rec = TempDir("replay-fifo") + "/run.lbrec";
  ASSERT_EQ(::mkfifo((data + "/settings.json").c_str(), 0600), 0);
  auto run = testing_support::RunGameBinary({"--headless", "--no-render", "--frames", "3", "--record", rec,
                                             "--data-dir", data, "--cache-dir", TempDir("replay-fifo-cache")},
                                            60);
  ASSERT_FALSE(run.hung) << "the run blocked on the FIFO";
  EXPECT_EQ(run.exitCode, 0) << run.err;
  app::RecordingReader reader(rec);
  EXPECT_EQ(reader.header().settingsFile, std::nullopt);
  EXPECT_EQ(reader.frames(), 3);
}

// A run killed while it records leaves what it wrote, which replays up to its last whole frame.
TEST(Replay, AKilledRunLeavesItsRecordingCut) {
  const std::string dir = TempDir("replay-killed"), rec = dir + "/run.lbrec";
  const std::string data = TempDir("replay-killed-data"), cache = TempDir("replay-killed-cache");
  const char* argv[] = {LB_GAME_BINARY, "--headless", "--no-render", "--scene", "1", "--seconds", "100000",
                        "--record", rec.c_str(), "--data-dir", data.c_str(), "--cache-dir", cache.c_str(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, LB_GAME_BINARY, nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Lines(rec).size() < 100 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_GE(Lines(rec).size(), 100u);
  app::RecordingReader reader(rec);
  EXPECT_TRUE(reader.cut());
  EXPECT_GE(reader.frames(), 97);
  Played p = Play({"--replay", rec, "--no-render"});
  EXPECT_EQ(p.exitCode, 0) << p.err;
  EXPECT_EQ(static_cast<int64_t>(p.rows.size()), reader.frames());
}

TEST(Replay, EachWindowGameDealsItsOwnTraffic) {
  // The recording keeps the seed the game chose.
  const std::string app = "http://127.0.0.1:" + std::to_string(testing_support::RefusedPort()) + "/appdata";
  std::set<uint32_t> seeds;
  for (int i = 0; i < 3; ++i) {
    const std::string rec = TempDir("replay-seed") + "/run.lbrec";
    Played p = Play({"--record", rec, "--data-dir", TempDir("replay-seed-data"), "--frames", "3", "--app-data-url", app});
    ASSERT_EQ(p.exitCode, 0) << p.err;
    seeds.insert(app::RecordingReader(rec).header().seed);
  }
  EXPECT_EQ(seeds.size(), 3u);
}

}  // namespace
