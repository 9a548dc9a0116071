// The performance budget, each figure beside its floor and its budget, measured in one run and
// printed as a Markdown table (the README's, pasted whole): the machine's cores, its load and the
// date on top. Progress goes to stderr.
//   race frame (logic and physics, no drawing)  vs a Box2D world moving as many sensor bodies
//   drawn race frame at 720x1280 in software,    vs lb_draw_floor, a minimal SDL program drawing one
//     headless and in a software window             opaque full-screen picture and 30 blended sprites
//   a paused race frame, drawn                   beside a driving one
//   start to the first drawn home and race frame vs lb_start_floor, a bare SDL start drawing one
//     (empty and warm raster cache; 2 cores too)    frame
//   a 30 s race in a window under Xvfb           its longest frame and CPU time per presented frame
// and, from child processes, the peak memory of a 10-minute autopilot run and its speed, the peak
// memory of a drawn one, and what four hostile promotion pictures cost.
#include <SDL.h>
#include <SDL_image.h>
#include <benchmark/benchmark.h>
#include <box2d/box2d.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/Autopilot.h"
#include "app/Game.h"
#include "app/Options.h"
#include "app/Platform.h"
#include "engine/Assets.h"
#include "engine/Audio.h"
#include "engine/Compose.h"
#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Image.h"
#include "engine/Input.h"
#include "engine/PictureDecode.h"
#include "engine/Physics.h"
#include "engine/Render.h"
#include "engine/Settings.h"
#include "engine/Time.h"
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

std::string Format(const char* fmt, ...) {
  char buf[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, args);
  va_end(args);
  return buf;
}

// The table: one row per figure, printed at the end.
struct Row {
  std::string figure, ours, floor, ratio, budget;
};
std::vector<Row> table;
void Add(Row r) {
  std::fprintf(stderr, "| %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.ours.c_str(), r.floor.c_str(),
               r.ratio.c_str(), r.budget.c_str());
  table.push_back(std::move(r));
}
std::string Ratio(double ours, double floor) { return floor > 0 ? Format("%.2fx", ours / floor) : "n/a"; }

// How a race is drawn: not at all, on the headless screen, or in a software window.
enum class Draw { None, Headless, SoftwareWindow };

// A race scene driven for a while so the traffic is at its peak.
struct Race {
  SDL_Surface* surface = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<app::Display> display;
  std::unique_ptr<engine::Settings> settings;
  std::unique_ptr<engine::Engine> eng;
  app::Autopilot pilot;
  double colliderSum = 0;
  long frames = 0, samples = 0;
  double presentMs = 0;
  long presents = 0;

  explicit Race(Draw draw) {
    engine::Screen::width = 720;
    engine::Screen::height = 1280;
    engine::Assets::SetRoot(LB_SOURCE_ASSETS);
    if (draw == Draw::Headless) {
      surface = SDL_CreateRGBSurfaceWithFormat(0, 720, 1280, 32, SDL_PIXELFORMAT_ARGB8888);
      renderer = SDL_CreateSoftwareRenderer(surface);
      engine::Renderer::Init(renderer);
    } else if (draw == Draw::SoftwareWindow) {
      // The game's own window on SDL's dummy video driver, which has no GPU renderer.
      app::Options o;
      o.dataDir = TempData() + "/window";
      display = std::make_unique<app::Display>(o, LB_SOURCE_ASSETS);
      engine::Renderer::Init(display->renderer());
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
    // As the game draws: only when the picture would change, and a window presents what it drew.
    if (draw == Draw::Headless) eng->onDraw = [this] { engine::Renderer::DrawSceneIfChanged(eng->objects()); };
    if (draw == Draw::SoftwareWindow)
      eng->onDraw = [this] {
        if (!engine::Renderer::DrawSceneIfChanged(eng->objects())) return;
        auto t0 = std::chrono::steady_clock::now();
        display->Present();
        presentMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        ++presents;
      };
    eng->LoadScene(1);
    for (int i = 0; i < 60 * 25; ++i) Frame(false);
  }
  ~Race() {
    eng.reset();
    GameParams::UseStore(nullptr);
    engine::Renderer::Shutdown();
    display.reset();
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
  Race race(Draw::None);
  race.colliderSum = 0;
  race.samples = 0;
  for (auto _ : state) race.Frame(false);
  state.counters["colliders"] = race.MeanColliders();
}
BENCHMARK(BM_RaceFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
BENCHMARK(BM_Box2DFloor)->Arg(8)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Google Benchmark's table on stderr; the medians of CPU time kept, in microseconds, by name:
// on a shared machine a frame's wall time also counts the time others had the core.
class Keep : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> us, colliders;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
      std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
      us[name] = r.GetAdjustedCPUTime() * (r.time_unit == benchmark::kMillisecond ? 1000 : 1);
      auto c = r.counters.find("colliders");
      if (c != r.counters.end()) colliders[name] = c->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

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

// The CPUs this process may run on, and the first two of them.
cpu_set_t Allowed() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) CPU_SET(0, &set);
  return set;
}
cpu_set_t FirstTwo() {
  cpu_set_t all = Allowed(), two;
  CPU_ZERO(&two);
  for (int c = 0, n = 0; c < CPU_SETSIZE && n < 2; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &two);
      ++n;
    }
  return two;
}

// Wall time of a fresh process from its start to its exit, median of `runs`; on `cpus` if given.
double ProcessSeconds(const std::vector<std::string>& argv, int runs, const cpu_set_t* cpus = nullptr) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
      if (cpus) sched_setaffinity(0, sizeof *cpus, cpus);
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

// `lb_bench --peak CMD...`: runs CMD and prints its peak memory, wall time and CPU time. A child
// forked from a process counts that process's memory as its own until it execs, so the game is
// started from this small process, not from the benchmark that has drawn races.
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
  double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
               static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  std::printf("peak %ld KiB, %.3f s, cpu %.3f s\n", ru.ru_maxrss, secs, cpu);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

struct ChildRun {
  double seconds = 0, cpu = 0;
  long peakKiB = 0;
};
ChildRun ParsePeak(const std::string& out) {
  ChildRun r;
  auto at = out.find("peak ");
  if (at == std::string::npos ||
      std::sscanf(out.c_str() + at, "peak %ld KiB, %lf s, cpu %lf s", &r.peakKiB, &r.seconds, &r.cpu) != 3)
    r = {};
  return r;
}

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
  return ParsePeak(Output(cmd));
}

// A document that promotes nothing, served on 127.0.0.1.
struct PlainAppData {
  std::string dir = TempData() + "/plain";
  std::unique_ptr<testing_support::TestServer> server;
  PlainAppData() {
    fs::create_directories(dir);
    std::ofstream(dir + "/appdata.json") << R"({"promotionEnabled": 0})";
    server = std::make_unique<testing_support::TestServer>(dir);
  }
  bool ok() const { return server->ok(); }
  std::string url() const { return server->At("/files/appdata.json"); }
};

// The game in a real window under Xvfb for 30 s of autopilot race, its presents written with
// --frame-times, ten times over: the longest frame after the first second in any of the runs,
// and the pacer's CPU time per frame beside the whole game's (user and system, from its rusage,
// over its presents).
constexpr int kWindowedRuns = 10;
struct WindowedTimes {
  double worstMs = 0, pacerUs = 0, gameCpu = 0;
  long frames = 0, presents = 0;
};
bool OneWindowedRun(const std::string& game, const std::string& appData, double period, WindowedTimes& sum) {
  std::string dir = TempData() + "/window-run";
  fs::remove_all(dir);
  fs::create_directories(dir + "/data");
  std::string times = dir + "/frame-times.txt";
  std::string cmd = "xvfb-run -a -s '-screen 0 1280x1024x24' '" + fs::read_symlink("/proc/self/exe").string() +
                    "' --peak '" + game + "' --autopilot --scene 1 --seconds 30 --data-dir '" + dir +
                    "/data' --cache-dir '" + dir + "/cache' --app-data-url '" + appData + "' --frame-times '" +
                    times + "' 2>/dev/null";
  ChildRun run = ParsePeak(Output(cmd));
  // Each line: a present's time (us), the frames run since the line before (a still picture
  // presents nothing), and the pacer's CPU time over them (us).
  struct Line {
    double ms;
    long frames;
    double pacerUs;
  };
  std::vector<Line> lines;
  std::ifstream in(times);
  for (long long us, n, c; in >> us >> n >> c;) lines.push_back({static_cast<double>(us) / 1000.0, static_cast<long>(n), static_cast<double>(c)});
  if (lines.size() < 2 || run.cpu <= 0) return false;
  // A gap over N frames is one frame of the gap less the N-1 periods the frames that presented
  // nothing kept.
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i - 1].ms - lines.front().ms < 1000) continue;
    long n = std::max(1L, lines[i].frames);
    sum.worstMs = std::max(sum.worstMs, lines[i].ms - lines[i - 1].ms - static_cast<double>(n - 1) * period);
    sum.pacerUs += lines[i].pacerUs;
    sum.frames += n;
  }
  sum.gameCpu += run.cpu;
  sum.presents += static_cast<long>(lines.size());
  return true;
}

void WindowedRun(const std::string& game) {
  const double period = 1000.0 / engine::Engine::targetFrameRate;
  const std::string longest = Format(
      "longest frame in a window under Xvfb, 30 s autopilot race, after the first second, in any of %d runs",
      kWindowedRuns);
  const std::string cpuRow = "the pacer's CPU time per frame in those runs (from --frame-times)";
  auto skip = [&](const std::string& why) {
    Add({longest, "n/a", Format("%.1f ms (a frame period)", period), "n/a", "1.5 periods"});
    Add({cpuRow, "n/a (" + why + ")", "", "", "pacer spins at most 0.25 ms"});
  };
  if (Output("'" + game + "' --help 2>&1").find("--frame-times") == std::string::npos)
    return skip("the game has no --frame-times yet");
  if (Output("command -v xvfb-run").empty()) return skip("no xvfb-run");
  PlainAppData appData;
  if (!appData.ok()) return skip("no HTTP server on 127.0.0.1");
  WindowedTimes sum;
  for (int i = 0; i < kWindowedRuns; ++i) {
    std::fprintf(stderr, "windowed run %d of %d\n", i + 1, kWindowedRuns);
    if (!OneWindowedRun(game, appData.url(), period, sum)) return skip("a windowed run wrote no frame times");
  }
  Add({longest + Format(" (%ld presents)", sum.presents), Format("%.1f ms", sum.worstMs),
       Format("%.1f ms (a frame period)", period), Format("%.2f periods", sum.worstMs / period), "1.5 periods"});
  Add({cpuRow,
       Format("%.3f ms (the whole game: %.2f ms)", sum.frames ? sum.pacerUs / 1000.0 / static_cast<double>(sum.frames) : 0.0,
              sum.gameCpu * 1000 / static_cast<double>(sum.presents)),
       "", "", "pacer spins at most 0.25 ms"});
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
  if (!hostile.ok()) return;
  // The home scene for 20 s drawn, its promotion fetched: four hostile pictures against none.
  ChildRun none = RunChild(game, 20, true, false, "--scene 0 --app-data-url '" + hostile.without + "'");
  ChildRun four = RunChild(game, 20, true, false, "--scene 0 --app-data-url '" + hostile.withPictures + "'");
  Add({"four hostile 4096x4096 promotion pictures (two PNG, two JPEG, a few KB each): a drawn 20 s home run's peak",
       Format("%.1f MiB", four.peakKiB / 1024.0), Format("%.1f MiB (the same run promoting nothing)", none.peakKiB / 1024.0),
       Format("%+.1f MiB", (four.peakKiB - none.peakKiB) / 1024.0), "+40 MiB"});
  PictureFrames frames = WindowFramesWhilePicturesLoad(hostile.withPictures);
  Add({Format("longest window frame while they download and decode (%.0f ms of decoding on workers; median frame "
              "%.2f ms over %d frames%s)",
              DecodeMs(hostile.dir), frames.typicalMs, frames.frames, frames.loaded ? "" : ", not all loaded"),
       Format("%.1f ms", frames.longestMs), "", "", "no frame waits"});
}

// The logic frame against Box2D moving as many sensor bodies, from Google Benchmark's medians.
void LogicFigures(Keep& kept) {
  double ours = kept.us["BM_RaceFrame"], floor = kept.us["BM_Box2DFloor/8"];
  Add({Format("race frame, logic and physics, no drawing (about %.0f colliders; CPU time, median of 5)",
              kept.colliders["BM_RaceFrame"]),
       Format("%.2f us", ours), Format("%.2f us (Box2D moving 8 sensor bodies)", floor), Ratio(ours, floor), "1.25x"});
}

// Ours and the floor in turns, so a busy machine weighs on both alike.
void DrawnFigures() {
  std::vector<double> ours, floor, plain;
  engine::Compose::Stats composed;
  {
    Race race(Draw::Headless);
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
  Add({"drawn race frame, 720x1280, software renderer, headless (road composed)", Format("%.2f ms", o),
       Format("%.2f ms (`lb_draw_floor`)", f), Ratio(o, f), "1.2x"});

  // The game's window on SDL's dummy video driver: a software renderer, as with no GPU driver.
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
    std::vector<double> window, windowFloor;
    double present = 0;
    int ww = 0, wh = 0;
    bool offscreen = false;
    {
      Race race(Draw::SoftwareWindow);
      offscreen = race.display->drawsOffscreen();
      SDL_GetWindowSize(race.display->window(), &ww, &wh);
      for (int round = 0; round < 5; ++round) {
        race.presentMs = 0;
        race.presents = 0;
        double frame = FrameMs([&] { race.Frame(true); });
        double each = race.presents ? race.presentMs / static_cast<double>(race.presents) : 0;
        // What it draws, without the copy into the window that the floor has no part of.
        window.push_back(frame - each);
        present += each / 5;
        windowFloor.push_back(FloorMs());
      }
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    double w = Median(window), wf = Median(windowFloor);
    Add({std::string("drawn race frame in a software window, 720x1280 (") +
             (offscreen ? "drawn on its screen in memory, road composed" : "drawn straight into the window") + ")",
         Format("%.2f ms", w), Format("%.2f ms (`lb_draw_floor`)", wf), Ratio(w, wf), "1.2x"});
    Add({Format("that window's present: its screen copied into the %dx%d window", ww, wh), Format("%.2f ms", present),
         "", "", ""});
  } else {
    Add({"drawn race frame in a software window", "n/a (no video driver)", "", "", "1.2x"});
  }
  Add({"the same frame with the road drawn layer on layer (as a GPU window draws it), in software",
       Format("%.2f ms", p), Format("%.2f ms", f), Ratio(p, f), ""});
  Add({Format("composed road, headless: strips and patches at their peak (%ld strips made over %ld frames)",
              composed.stripsBuilt, composed.framesComposed),
       Format("%.1f MiB", composed.peakBytes / 1048576.0), "", "", ""});
}

void PausedFigures() {
  Race race(Draw::Headless);
  double driving = FrameMs([&] { race.Frame(true); });
  race.Pause();
  double paused = FrameMs([&] { race.Still(); });
  Add({std::string("paused race frame (nothing changes: neither drawn nor presented)") +
           (race.Paused() ? "" : " (the back press did not pause the race)"),
       Format("%.3f ms", paused), Format("%.2f ms (a driving frame)", driving), Ratio(paused, driving), "0.1x"});
}

// Process start to the first drawn frame, with an empty raster cache (a first start: every
// install and update) and a used one, on the cores this runs on and on two of them. The floor
// and the game's four starts take turns, round by round, so a machine that speeds up or slows
// down meanwhile moves them alike.
void StartFigures(const std::string& game) {
  bool cache = Output("'" + game + "' --help 2>&1").find("--cache-dir") != std::string::npos;
  std::string root = TempData() + "/start";
  fs::create_directories(root);
  cpu_set_t two = FirstTwo();
  const cpu_set_t* const everyCore = nullptr;
  constexpr int kRounds = 9;
  for (const cpu_set_t* cpus : {everyCore, static_cast<const cpu_set_t*>(&two)}) {
    std::string where = cpus ? ", 2 cores" : "";
    std::string tag = cpus ? "two-" : "";
    auto args = [&](int scene, const std::string& dir) {
      std::vector<std::string> a{game, "--headless", "--scene", std::to_string(scene), "--frames", "1",
                                 "--data-dir", dir + "/data"};
      if (cache) a.insert(a.end(), {"--cache-dir", dir + "/cache"});
      fs::create_directories(dir + "/data");
      return a;
    };
    auto warmDir = [&](int scene) { return root + "/" + tag + std::to_string(scene) + "-warm"; };
    for (int scene : {0, 1}) ProcessSeconds(args(scene, warmDir(scene)), 1, cpus);
    std::vector<double> floor, fresh[2], warm[2];
    for (int r = 0; r < kRounds; ++r) {
      floor.push_back(ProcessSeconds({LB_START_FLOOR}, 1, cpus));
      for (int scene : {0, 1}) {
        std::string dir = root + "/" + tag + std::to_string(scene) + "-fresh-" + std::to_string(r);
        fresh[scene].push_back(ProcessSeconds(args(scene, dir), 1, cpus));
        warm[scene].push_back(ProcessSeconds(args(scene, warmDir(scene)), 1, cpus));
      }
      floor.push_back(ProcessSeconds({LB_START_FLOOR}, 1, cpus));
    }
    double f = Median(floor);
    for (int scene : {0, 1}) {
      double cold = Median(fresh[scene]), used = Median(warm[scene]);
      Add({Format("process start to the first drawn %s frame, empty cache / warm cache%s%s",
                  scene == 0 ? "home" : "race", where.c_str(),
                  cache ? "" : " (the game has no --cache-dir: only the data folder differs)"),
           Format("%.1f / %.1f ms", cold * 1000, used * 1000), Format("%.1f ms (`lb_start_floor`)", f * 1000),
           Format("%.2fx / %.2fx", cold / f, used / f), "3x"});
    }
  }
}

void MemoryFigures(const std::string& game) {
  ChildRun minute = RunChild(game, 60), soak = RunChild(game, 600);
  Add({"peak memory, 10-minute autopilot run, `--no-render`", Format("%.1f MiB", soak.peakKiB / 1024.0),
       Format("%.1f MiB after the first minute", minute.peakKiB / 1024.0), "", "64 MiB"});
  ChildRun drawnMinute = RunChild(game, 60, true), drawn = RunChild(game, 300, true);
  Add({"peak memory, 5-minute autopilot run, every frame drawn", Format("%.1f MiB", drawn.peakKiB / 1024.0),
       Format("%.1f MiB after the first minute", drawnMinute.peakKiB / 1024.0), "", "64 MiB"});
  ChildRun secondMinute = RunChild(game, 60, true, true), second = RunChild(game, 300, true, true);
  Add({"the same, a second run (data folder with the hint shown)", Format("%.1f MiB", second.peakKiB / 1024.0),
       Format("%.1f MiB after the first minute", secondMinute.peakKiB / 1024.0), "", "64 MiB"});
  Add({"headless `--no-render` speed (the 10-minute run)", Format("%.0fx real time", soak.seconds > 0 ? 600 / soak.seconds : 0),
       "", "", "1000x"});
}

// The machine the figures come from, for the line above the table.
std::string Machine(double loadBefore) {
  double load[1] = {0};
  getloadavg(load, 1);
  cpu_set_t set = Allowed();
  int cores = static_cast<int>(std::thread::hardware_concurrency()), used = CPU_COUNT(&set);
  char date[16];
  std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d", std::gmtime(&now));
  return Format("Figures from `lb_bench`, %d cores%s, load %.2f at the start and %.2f at the end, %s", cores,
                used < cores ? Format(" (the bench on %d of them)", used).c_str() : "", loadBefore, load[0], date);
}

void PrintTable(const std::string& machine) {
  std::printf("%s\n\n| figure | ours | floor | ratio | budget |\n|---|---|---|---|---|\n", machine.c_str());
  for (const Row& r : table)
    std::printf("| %s | %s | %s | %s | %s |\n", r.figure.c_str(), r.ours.c_str(), r.floor.c_str(), r.ratio.c_str(),
                r.budget.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--peak") return PeakOf(argv + 2);
  double load[1] = {0};
  getloadavg(load, 1);
  const double loadBefore = load[0];
  std::string game = LB_GAME_BINARY;
  if (argc > 1 && std::string(argv[1]) == "--pictures") {  // these figures alone
    SDL_Init(0);
    PictureFigures(game);
    SDL_Quit();
    PrintTable(Machine(loadBefore));
    fs::remove_all(TempData());
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "--drawn") {  // the drawn frames' figures alone
    SDL_Init(0);
    DrawnFigures();
    SDL_Quit();
    PrintTable(Machine(loadBefore));
    fs::remove_all(TempData());
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "--start") {  // the start figures alone
    StartFigures(game);
    PrintTable(Machine(loadBefore));
    fs::remove_all(TempData());
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "--window") {  // the windowed run's figures alone
    WindowedRun(game);
    PrintTable(Machine(loadBefore));
    fs::remove_all(TempData());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  Keep kept;
  kept.SetOutputStream(&std::cerr);
  kept.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&kept);
  benchmark::Shutdown();
  SDL_Init(0);
  LogicFigures(kept);
  DrawnFigures();
  PausedFigures();
  if (fs::exists(game)) {
    StartFigures(game);
    WindowedRun(game);
    MemoryFigures(game);
    PictureFigures(game);
  }
  SDL_Quit();
  PrintTable(Machine(loadBefore));
  fs::remove_all(TempData());
  return 0;
}
