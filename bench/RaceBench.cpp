// The performance budget, each figure beside its floor measured in the same run:
//   race frame (logic and physics, no drawing)  vs a Box2D world moving as many sensor bodies
//   drawn race frame at 720x1280 in software     vs lb_draw_floor, a minimal SDL program drawing one
//                                                   opaque full-screen picture and 30 blended sprites
//   a paused race frame, drawn                   beside a driving one
//   start to the first drawn home and race frame vs lb_start_floor, a bare SDL start drawing one
//     (fresh and warm)                              frame
// and, from child processes, the peak memory of a 10-minute autopilot run and its speed, and
// the peak memory of a drawn one.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Autopilot.h"
#include "app/Game.h"
#include "engine/Input.h"
#include "engine/Time.h"
#include "engine/Assets.h"
#include "engine/Audio.h"
#include "engine/Compose.h"
#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Image.h"
#include "engine/PictureDecode.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "engine/Settings.h"
#include "game/CarParams.h"
#include "game/GameParams.h"
#include "game/GameRandom.h"
#include "game/MyAPIController.h"
#include "scenes/Scenes.h"
#include "TestServer.h"

namespace {

namespace fs = std::filesystem;

std::string TempData() {
  fs::path d = fs::temp_directory_path() / ("lb-bench-" + std::to_string(getpid()));
  fs::create_directories(d);
  return d.string();
}

// A race scene driven for a while so the traffic is at its peak.
struct Race {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<engine::Settings> settings;
  std::unique_ptr<engine::Engine> eng;
  app::Autopilot pilot;
  double colliderSum = 0;
  long frames = 0, samples = 0;

  explicit Race(bool draw) {
    engine::Screen::width = 720;
    engine::Screen::height = 1280;
    engine::Assets::SetRoot(LB_SOURCE_ASSETS);
    if (draw) {
      surface = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_ARGB8888);
      renderer = SDL_CreateSoftwareRenderer(surface);
      engine::Renderer::Init(renderer);
    }
    engine::Audio::Init(false);
    settings = std::make_unique<engine::Settings>(TempData());
    GameParams::ResetAll();
    CarParams::ResetAll();
    GameParams::UseStore(settings.get());
    GameParams::sound = false;
    GameRandom::Seed(1);
    eng = std::make_unique<engine::Engine>();
    scenes::RegisterScenes(*eng);
    // As the game draws: only when the picture would change.
    if (draw) eng->onDraw = [this] { engine::Renderer::DrawSceneIfChanged(eng->objects()); };
    eng->LoadScene(1);
    for (int i = 0; i < 60 * 25; ++i) Frame(false);
  }
  ~Race() {
    eng.reset();
    GameParams::UseStore(nullptr);
    engine::Renderer::Shutdown();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
  }
  void Frame(bool draw) {
    // The counter never runs out, so the race keeps driving however long the measurement.
    GameParams::seconds = 100;
    engine::Input::BeginFrame();
    pilot.Drive(true);
    eng->Step(1.0 / 60, draw);
    // Sampled now and then, so counting doesn't weigh on the frame being measured.
    if (++frames % 60 == 0) {
      colliderSum += Colliders();
      ++samples;
    }
  }
  // The race paused by a back press; frames go on with nothing moving.
  void Pause() {
    engine::Input::BeginFrame();
    engine::Input::Back();
    eng->Step(1.0 / 60, true);
    for (int i = 0; i < 10; ++i) Still();
  }
  bool Paused() const { return engine::Time::timeScale() == 0; }
  void Still() {
    engine::Input::BeginFrame();
    eng->Step(1.0 / 60, true);
  }
  double MeanColliders() const { return samples ? colliderSum / samples : 0; }
  int Colliders() const {
    int n = 0;
    for (auto* o : eng->objects())
      if (o->activeInHierarchy()) n += static_cast<int>(o->GetComponents<engine::Collider>().size());
    return n;
  }
};

void BM_RaceFrame(benchmark::State& state) {
  Race race(false);
  race.colliderSum = 0;
  race.samples = 0;
  for (auto _ : state) race.Frame(false);
  state.counters["colliders"] = race.MeanColliders();
}
BENCHMARK(BM_RaceFrame)->Unit(benchmark::kMicrosecond);

void BM_Box2DFloor(benchmark::State& state) {
  b2World world(b2Vec2(0, 0));
  world.SetAllowSleeping(false);
  std::vector<b2Body*> bodies;
  for (int i = 0; i < state.range(0); ++i) {
    b2BodyDef bd;
    bd.type = b2_dynamicBody;
    bd.gravityScale = 0;
    b2Body* b = world.CreateBody(&bd);
    b2PolygonShape box;
    box.SetAsBox(0.25f, 0.5f);
    b2FixtureDef fd;
    fd.shape = &box;
    fd.isSensor = true;
    b->CreateFixture(&fd);
    bodies.push_back(b);
  }
  float y = 0;
  for (auto _ : state) {
    y += 0.1f;
    for (size_t i = 0; i < bodies.size(); ++i)
      bodies[i]->SetTransform(b2Vec2(static_cast<float>(i % 6) - 2.5f, std::fmod(y + static_cast<float>(i), 16.0f) - 6), 0);
    world.Step(1.0f / 60, 1, 1);
  }
}
BENCHMARK(BM_Box2DFloor)->Arg(8)->Arg(30)->Unit(benchmark::kMicrosecond);

void BM_DrawnFrame(benchmark::State& state) {
  Race race(true);
  for (auto _ : state) race.Frame(true);
}
BENCHMARK(BM_DrawnFrame)->Unit(benchmark::kMillisecond);

void BM_PausedFrame(benchmark::State& state) {
  Race race(true);
  race.Pause();
  if (!race.Paused()) state.SkipWithError("the back press did not pause the race");
  for (auto _ : state) race.Still();
}
BENCHMARK(BM_PausedFrame)->Unit(benchmark::kMillisecond);

// Median of batches of frames, in ms.
template <class F>
double FrameMs(F&& frame, int batches = 15, int perBatch = 60) {
  std::vector<double> ms;
  for (int b = 0; b < batches; ++b) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < perBatch; ++i) frame();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / perBatch);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// What a command prints.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* f = popen(command.c_str(), "r")) {
    std::array<char, 256> buf{};
    while (fgets(buf.data(), buf.size(), f)) out += buf.data();
    pclose(f);
  }
  return out;
}

// The floor program's frame, in ms; 0 if it did not run.
double FloorMs() {
  std::string out = Output(std::string("'") + LB_DRAW_FLOOR + "' --assets '" + LB_SOURCE_ASSETS + "'");
  auto at = out.find("floor frame ");
  return at == std::string::npos ? 0 : std::atof(out.c_str() + at + 12);
}

// Wall time of a fresh process from its start to its exit, median of `runs`.
double ProcessSeconds(const std::vector<std::string>& argv, int runs) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      execv(args[0], args.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// `lb_bench --peak CMD...`: runs CMD and prints its peak memory and wall time. A child forked
// from a process counts that process's memory as its own until it execs, so the game is started
// from this small process, not from the benchmark that has drawn races.
int PeakOf(char** argv) {
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("peak %ld KiB, %.3f s\n", ru.ru_maxrss, secs);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

struct ChildRun {
  double seconds = 0;
  long peakKiB = 0;
};
// `secondRun`: the data folder holds what a first game leaves, the steering hint shown.
ChildRun RunChild(const std::string& game, double gameSeconds, bool drawn = false, bool secondRun = false,
                  const std::string& extra = "") {
  char secs[32];
  std::snprintf(secs, sizeof secs, "%g", gameSeconds);
  // A folder of its own: a run after another starts with the hint already shown, a longer race.
  static int runs = 0;
  std::string data = TempData() + (drawn ? "/drawn-" : "/soak-") + (secondRun ? "second-" : "") + secs + "-" +
                     std::to_string(++runs);
  fs::create_directories(data);
  if (secondRun) std::ofstream(data + "/settings.json") << R"({"laneblaze.hintShown": 1})";
  std::string cmd = "'" + fs::read_symlink("/proc/self/exe").string() + "' --peak '" + game + "' --headless" +
                    (drawn ? "" : " --no-render") + (extra.empty() ? " --autopilot" : " " + extra) +
                    " --seed 3 --seconds " + secs + " --data-dir '" + data + "' 2>/dev/null";
  std::string out = Output(cmd);
  ChildRun r;
  if (std::sscanf(out.c_str(), "peak %ld KiB, %lf s", &r.peakKiB, &r.seconds) != 2) r = {};
  return r;
}

// Four pictures whose headers ask for 4096x4096 (solid colours: a few KB each), served with a
// document that promotes them, and a document that promotes nothing.
struct HostilePictures {
  std::string dir = TempData() + "/hostile";
  testing_support::TestServer* server = nullptr;
  std::string withPictures, without;

  HostilePictures() {
    fs::create_directories(dir);
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4096, 4096, 32, SDL_PIXELFORMAT_RGBA32);
    if (!s) return;
    SDL_FillRect(s, nullptr, SDL_MapRGBA(s->format, 40, 140, 220, 255));
    IMG_SavePNG(s, (dir + "/a.png").c_str());
    IMG_SavePNG(s, (dir + "/b.png").c_str());
    IMG_SaveJPG(s, (dir + "/c.jpg").c_str(), 90);
    IMG_SaveJPG(s, (dir + "/d.jpg").c_str(), 90);
    SDL_FreeSurface(s);
    server = new testing_support::TestServer(dir);
    if (!server->ok()) return;
    auto app = [&](const char* pkg, const char* file) {
      return std::string(R"({"packageName": ")") + pkg + R"(", "imgUrl": ")" + server->At("/files/") + file + R"("})";
    };
    std::ofstream(dir + "/with.json") << R"({"promotionEnabled": 1, "promotionApps": {"interstitial": )"
                                      << app("com.a.one", "a.png") << R"(, "icon1": )" << app("com.a.two", "b.png")
                                      << R"(, "icon2": )" << app("com.a.three", "c.jpg") << R"(, "icon3": )"
                                      << app("com.a.four", "d.jpg") << "}}";
    std::ofstream(dir + "/without.json") << R"({"promotionEnabled": 0})";
    withPictures = server->At("/files/with.json");
    without = server->At("/files/without.json");
  }
  ~HostilePictures() { delete server; }
  bool ok() const { return server && server->ok(); }
};

// The home scene in a window's mode (no poll or decode waits) fetching the four pictures: the
// longest frame from the request until every slot is loaded, and how many frames that took.
struct PictureFrames {
  double longestMs = 0, typicalMs = 0;
  int frames = 0;
  bool loaded = false;
};
PictureFrames WindowFramesWhilePicturesLoad(const std::string& url) {
  PictureFrames r;
  engine::Screen::width = 720;
  engine::Screen::height = 1280;
  engine::Assets::SetRoot(LB_SOURCE_ASSETS);
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
  engine::Renderer::Init(renderer);
  engine::Audio::Init(false);
  auto settings = std::make_unique<engine::Settings>(TempData() + "/pictures-data");
  GameParams::ResetAll();
  GameParams::UseStore(settings.get());
  engine::Http::Reset();
  engine::PictureDecode::SetWaits(false);
  MyAPIController::GET_DATA_URL = url;
  MyAPIController::requestsEnabled = true;
  {
    auto eng = std::make_unique<engine::Engine>();
    scenes::RegisterScenes(*eng);
    eng->onDraw = [&] { engine::Renderer::DrawSceneIfChanged(eng->objects()); };
    eng->LoadScene(0);
    std::vector<double> ms;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      engine::Input::BeginFrame();
      auto t0 = std::chrono::steady_clock::now();
      eng->Step(1.0 / 60, true);
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      if (MyAPIController::PromotionInterstitialTexture() && MyAPIController::PromotionIcon1Texture() &&
          MyAPIController::PromotionIcon2Texture() && MyAPIController::PromotionIcon3Texture()) {
        r.loaded = true;
        break;
      }
      SDL_Delay(2);
    }
    // The first frames build the scene and wait for its art; what counts is after them.
    if (ms.size() > 3) ms.erase(ms.begin(), ms.begin() + 3);
    r.frames = static_cast<int>(ms.size());
    if (!ms.empty()) {
      r.longestMs = *std::max_element(ms.begin(), ms.end());
      r.typicalMs = Median(ms);
    }
  }
  engine::Http::Reset();
  GameParams::UseStore(nullptr);
  engine::Renderer::Shutdown();
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(surface);
  return r;
}

// How long the four pictures take to decode, one after the other, on this thread.
double DecodeMs(const std::string& dir) {
  auto t0 = std::chrono::steady_clock::now();
  int box[4][2] = {{960, 1600}, {384, 384}, {384, 384}, {384, 384}};
  const char* names[] = {"a.png", "b.png", "c.jpg", "d.jpg"};
  for (int i = 0; i < 4; ++i) {
    std::ifstream in(dir + "/" + names[i], std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    try {
      engine::DecodeImage({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}, box[i][0], box[i][1]);
    } catch (const std::exception&) {
    }
  }
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void PictureFigures(const std::string& game) {
  HostilePictures hostile;
  if (hostile.ok()) {
    // The home scene for 20 s drawn, its promotion fetched: four hostile pictures against none.
    ChildRun none = RunChild(game, 20, true, false, "--scene 0 --app-data-url '" + hostile.without + "'");
    ChildRun four = RunChild(game, 20, true, false, "--scene 0 --app-data-url '" + hostile.withPictures + "'");
    std::printf("pictures: home run with four 4096x4096 pictures peak %.1f MiB, without %.1f MiB: %+.1f MiB\n",
                four.peakKiB / 1024.0, none.peakKiB / 1024.0, (four.peakKiB - none.peakKiB) / 1024.0);
    PictureFrames frames = WindowFramesWhilePicturesLoad(hostile.withPictures);
    std::printf("pictures: window frames while they load: longest %.2f ms, median %.2f ms over %d frames%s; "
                "decoding them takes %.1f ms\n",
                frames.longestMs, frames.typicalMs, frames.frames, frames.loaded ? "" : " (not all loaded)",
                DecodeMs(hostile.dir));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--peak") return PeakOf(argv + 2);
  if (argc > 1 && std::string(argv[1]) == "--pictures") {  // these figures alone
    SDL_Init(0);
    PictureFigures(LB_GAME_BINARY);
    SDL_Quit();
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  SDL_Init(0);
  {
    // Ours and the floor in turns, so a busy machine weighs on both alike.
    std::vector<double> ours, floor, plain;
    engine::Compose::Stats composed;
    {
      Race race(true);
      for (int round = 0; round < 5; ++round) {
        ours.push_back(FrameMs([&] { race.Frame(true); }));
        floor.push_back(FloorMs());
        engine::Compose::SetEnabled(false);
        plain.push_back(FrameMs([&] { race.Frame(true); }, 5));
        engine::Compose::SetEnabled(true);
      }
      composed = engine::Compose::stats();
    }
    double o = Median(ours), f = Median(floor), p = Median(plain);
    std::printf("drawn race frame %.2f ms, floor %.2f ms: %.2fx\n", o, f, f > 0 ? o / f : 0);
    std::printf("drawn race frame layer on layer (no composed road) %.2f ms: %.2fx\n", p, f > 0 ? p / f : 0);
    std::printf("composed road: peak %.1f MiB in strips and patches, %ld strips made over %ld frames\n",
                composed.peakBytes / 1048576.0, composed.stripsBuilt, composed.framesComposed);
  }
  {
    Race race(true);
    double driving = FrameMs([&] { race.Frame(true); });
    race.Pause();
    if (!race.Paused()) std::printf("paused race frame: the back press did not pause the race\n");
    double paused = FrameMs([&] { race.Still(); });
    std::printf("paused race frame %.2f ms, driving frame %.2f ms: %.2fx\n", paused, driving, paused / driving);
  }
  std::string game = LB_GAME_BINARY;
  if (fs::exists(game)) {
    // With a raster cache: an empty new one for a fresh start, a used one for a warm start.
    bool cache = Output("'" + game + "' --help 2>&1").find("--cache-dir") != std::string::npos;
    std::string root = TempData() + "/start";
    fs::create_directories(root);
    double floor = ProcessSeconds({LB_START_FLOOR}, 15);
    std::printf("start floor: bare SDL start drawing one frame %.1f ms%s\n", floor * 1000,
                cache ? "" : " (the game has no --cache-dir: fresh and warm differ only in the data folder)");
    for (int scene : {0, 1}) {
      const char* name = scene == 0 ? "home" : "race";
      auto args = [&](const std::string& dir) {
        std::vector<std::string> a{game, "--headless", "--scene", std::to_string(scene), "--frames", "1",
                                   "--data-dir", dir + "/data"};
        if (cache) a.insert(a.end(), {"--cache-dir", dir + "/cache"});
        fs::create_directories(dir + "/data");
        return a;
      };
      std::vector<double> fresh;
      for (int i = 0; i < 9; ++i) {
        std::string dir = root + "/" + name + "-fresh-" + std::to_string(i);
        fresh.push_back(ProcessSeconds(args(dir), 1));
      }
      std::string warmDir = root + "/" + std::string(name) + "-warm";
      ProcessSeconds(args(warmDir), 1);
      double warm = ProcessSeconds(args(warmDir), 9);
      double cold = Median(fresh);
      std::printf("start: process start to the first drawn %s frame, fresh %.1f ms (%.2fx), warm %.1f ms (%.2fx)\n",
                  name, cold * 1000, cold / floor, warm * 1000, warm / floor);
    }
    ChildRun minute = RunChild(game, 60), soak = RunChild(game, 600);
    std::printf("soak: 10-minute autopilot run: peak %.1f MiB (after 1 minute %.1f MiB), %.0fx real time\n",
                soak.peakKiB / 1024.0, minute.peakKiB / 1024.0, 600 / soak.seconds);
    ChildRun drawnMinute = RunChild(game, 60, true), drawn = RunChild(game, 300, true);
    std::printf("drawn: 5-minute autopilot run, every frame drawn: peak %.1f MiB (after 1 minute %.1f MiB)\n",
                drawn.peakKiB / 1024.0, drawnMinute.peakKiB / 1024.0);
    ChildRun secondMinute = RunChild(game, 60, true, true), second = RunChild(game, 300, true, true);
    std::printf("drawn, a second run (the hint shown before): peak %.1f MiB (after 1 minute %.1f MiB)\n",
                second.peakKiB / 1024.0, secondMinute.peakKiB / 1024.0);
    PictureFigures(game);
  }
  SDL_Quit();
  return 0;
}
