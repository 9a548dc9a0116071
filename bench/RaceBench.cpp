// The performance budget, each figure beside its floor measured in the same run:
//   race frame (logic and physics, no drawing)  vs a Box2D world moving as many sensor bodies
//   drawn frame at 720x1280 in software          vs bare SDL drawing road textures and 30 sprites
//   start to the first drawn race frame          vs a bare SDL start that draws one frame
// and, from a child process, the peak memory of a 10-minute autopilot run and its speed.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/Autopilot.h"
#include "app/Game.h"
#include "engine/Input.h"
#include "engine/Assets.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "engine/Settings.h"
#include "game/CarParams.h"
#include "game/GameParams.h"
#include "game/GameRandom.h"
#include "scenes/Scenes.h"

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
    if (draw) eng->onDraw = [this] { engine::Renderer::DrawScene(eng->objects()); };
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

void BM_SdlDrawFloor(benchmark::State& state) {
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
  auto load = [&](const char* name, int w, int h) {
    std::string path = std::string(LB_SOURCE_ASSETS) + "/art/" + name + ".svg";
    SDL_Surface* img = IMG_LoadSizedSVG_RW(SDL_RWFromFile(path.c_str(), "rb"), w, h);
    SDL_Texture* t = SDL_CreateTextureFromSurface(r, img);
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_FreeSurface(img);
    return t;
  };
  SDL_Texture* road = load("road_wide", 438, 289);
  SDL_Texture* ground = load("ground_city", 289, 289);
  SDL_Texture* car = load("enemy_normal_a", 64, 128);
  for (auto _ : state) {
    SDL_RenderClear(r);
    for (int y = 0; y < 1280; y += 289)
      for (int x = 0; x < 720; x += 289) {
        SDL_Rect g{x, y, 289, 289};
        SDL_RenderCopy(r, ground, nullptr, &g);
      }
    for (int y = 0; y < 1280; y += 289) {
      SDL_Rect d{141, y, 438, 289};
      SDL_RenderCopy(r, road, nullptr, &d);
    }
    for (int i = 0; i < 30; ++i) {
      SDL_FRect d{static_cast<float>(150 + (i * 47) % 400), static_cast<float>((i * 97) % 1200), 64, 128};
      SDL_RenderCopyExF(r, car, nullptr, &d, 0, nullptr, SDL_FLIP_NONE);
    }
  }
  SDL_DestroyTexture(road);
  SDL_DestroyTexture(ground);
  SDL_DestroyTexture(car);
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(s);
}
BENCHMARK(BM_SdlDrawFloor)->Unit(benchmark::kMillisecond);

// A bare SDL start that draws one frame: the floor of the game's start-up.
int SdlStartFloor() {
  SDL_Init(0);
  SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_ARGB8888);
  SDL_Renderer* r = SDL_CreateSoftwareRenderer(s);
  std::string path = std::string(LB_SOURCE_ASSETS) + "/art/road_wide.svg";
  SDL_Surface* img = IMG_LoadSizedSVG_RW(SDL_RWFromFile(path.c_str(), "rb"), 438, 289);
  SDL_Texture* t = SDL_CreateTextureFromSurface(r, img);
  SDL_RenderClear(r);
  SDL_RenderCopy(r, t, nullptr, nullptr);
  SDL_RenderPresent(r);
  SDL_DestroyTexture(t);
  SDL_FreeSurface(img);
  SDL_DestroyRenderer(r);
  SDL_FreeSurface(s);
  SDL_Quit();
  return 0;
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

// A child process, so its peak memory is its own.
struct ChildRun {
  double seconds = 0;
  long peakKiB = 0;
};
ChildRun RunChild(const std::string& game, double gameSeconds) {
  std::string data = TempData() + "/soak";
  fs::create_directories(data);
  std::string secs = std::to_string(gameSeconds);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    execl(game.c_str(), game.c_str(), "--headless", "--no-render", "--autopilot", "--seed", "3", "--seconds",
          secs.c_str(), "--data-dir", data.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  ChildRun r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  r.peakKiB = ru.ru_maxrss;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--sdl-start-floor") return SdlStartFloor();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string game = LB_GAME_BINARY;
  if (fs::exists(game)) {
    std::string data = TempData() + "/start";
    fs::create_directories(data);
    double ours = ProcessSeconds({game, "--headless", "--scene", "1", "--frames", "1", "--data-dir", data}, 15);
    double floor = ProcessSeconds({"/proc/self/exe", "--sdl-start-floor"}, 15);
    std::printf("start: process start to the first drawn race frame %.1f ms, bare SDL start %.1f ms: %.2fx\n",
                ours * 1000, floor * 1000, ours / floor);
    ChildRun minute = RunChild(game, 60), soak = RunChild(game, 600);
    std::printf("soak: 10-minute autopilot run: peak %.1f MiB (after 1 minute %.1f MiB), %.0fx real time\n",
                soak.peakKiB / 1024.0, minute.peakKiB / 1024.0, 600 / soak.seconds);
  }
  return 0;
}
