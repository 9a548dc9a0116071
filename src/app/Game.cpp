#include "app/Game.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "ads/HouseAd.h"
#include "ads/Sdk.h"
#include "app/AssetLookup.h"
#include "app/Autopilot.h"
#include "app/DesktopInput.h"
#include "app/FramePacer.h"
#include "app/InputRouter.h"
#include "app/Script.h"
#include "app/Trace.h"
#include "app/VirtualPad.h"
#include "engine/Assets.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Events.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/RasterCache.h"
#include "engine/Render.h"
#include "engine/Settings.h"
#include "engine/Time.h"
#include "engine/Url.h"
#include "game/AdmobUtils.h"
#include "game/CarParams.h"
#include "game/GameParams.h"
#include "game/GameRandom.h"
#include "game/MyAPIController.h"
#include "scenes/Scenes.h"

namespace app {

namespace fs = std::filesystem;
using engine::Time;
using engine::Vec2;

namespace {

constexpr double kEps = 1e-6;

// An error message quotes arguments and file names; control bytes in them must not break the
// one line it takes, nor invalid bytes the terminal.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : engine::ValidUtf8(text)) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// The art folder, or an empty path once the reason is printed: without its art the game would
// run as empty boxes, so it stops instead.
fs::path ArtFolder(const Options& o) {
  fs::path base;
  if (char* b = SDL_GetBasePath()) {
    base = b;
    SDL_free(b);
  }
  AssetLookup art = app::FindAssets(o.assets, base);
  if (art.dir.empty()) std::fprintf(stderr, "laneblaze: %s\n", OneLine(art.error).c_str());
  return art.dir;
}

fs::path DataDir(const Options& o) {
  if (!o.dataDir.empty()) return o.dataDir;
  if (char* p = SDL_GetPrefPath("Velmora", "LaneBlaze")) {
    fs::path d(p);
    SDL_free(p);
    return d;
  }
  return ".";
}

// Feeds script events to the router, at most one pointer change a frame. Controller and key
// lines go to SDL (a virtual joystick, pushed key events), whose events the window's input
// turns into the router's.
class ScriptPlayer {
 public:
  explicit ScriptPlayer(std::vector<ScriptEvent> events) {
    for (auto& e : events) {
      bool pointer = e.kind == ScriptEvent::Kind::Press || e.kind == ScriptEvent::Kind::Release ||
                     e.kind == ScriptEvent::Kind::TapObj;
      (pointer ? pointer_ : other_).push_back(std::move(e));
    }
  }

  // Returns whether the pointer changed.
  bool Deliver(double now, InputRouter& router) {
    using Kind = InputEvent::Kind;
    while (!other_.empty() && other_.front().time <= now + kEps) {
      ScriptEvent e = other_.front();
      other_.pop_front();
      switch (e.kind) {
        case ScriptEvent::Kind::Back: router.Apply(InputEvent::Of(Kind::Back)); break;
        case ScriptEvent::Kind::Tilt: router.Apply(InputEvent::Of(Kind::Tilt, e.x)); break;
        case ScriptEvent::Kind::Background: router.Apply(InputEvent::Of(Kind::Background)); break;
        case ScriptEvent::Kind::Foreground: router.Apply(InputEvent::Of(Kind::Foreground)); break;
        case ScriptEvent::Kind::Pad:
          if (e.name == "detach") {
            pad_.Detach();
          } else if (pad_.Attach() && e.name != "attach") {
            pad_.Button(e.name, e.down);
          }
          break;
        case ScriptEvent::Kind::Axis:
          if (pad_.Attach()) pad_.Axis(e.name, e.x);
          break;
        case ScriptEvent::Kind::Key: VirtualPad::Key(e.name, e.down); break;
        default: break;
      }
    }
    if (pointer_.empty() || pointer_.front().time > now + kEps) return false;
    ScriptEvent e = pointer_.front();
    pointer_.pop_front();
    if (e.kind == ScriptEvent::Kind::TapObj) {
      engine::GameObject* target = nullptr;
      for (engine::GameObject* o : engine::Engine::Get().objects())
        if (!o->IsDestroyed() && o->name == e.name && o->activeInHierarchy() &&
            o->GetComponent<engine::Collider>()) {
          target = o;
          break;
        }
      if (!target) {
        engine::Log::Warn("script line " + std::to_string(e.line) + ": no active object named '" + e.name + "'");
        return false;
      }
      Vec2 p = engine::Camera::WorldToScreen(target->GetComponent<engine::Collider>()->WorldCenter());
      e.kind = ScriptEvent::Kind::Press;
      e.x = p.x;
      e.y = p.y;
      ScriptEvent up = e;
      up.kind = ScriptEvent::Kind::Release;
      pointer_.push_front(up);
    }
    router.Apply(InputEvent::Of(e.kind == ScriptEvent::Kind::Press ? Kind::Press : Kind::Release, e.x, e.y));
    return true;
  }

 private:
  std::deque<ScriptEvent> pointer_, other_;
  VirtualPad pad_;
};

// Feeds every event of the run into a list for the trace; stops when it goes out of scope, even
// by an exception, so no listener outlives the list.
class TraceListeners {
 public:
  void Collect(nlohmann::json& events) {
    engine::Events::SetListener([&events](const nlohmann::json& e) { events.push_back(e); });
    logId_ = engine::Log::AddListener([&events](engine::LogLevel l, const std::string& t) {
      events.push_back({{"log", engine::LogLevelName(l)}, {"text", t}});
    });
    engine::Audio::SetListener(
        {[&events](const engine::AudioSource& s) { events.push_back({{"sound", s.name}}); },
         [&events](const engine::AudioSource& s) { events.push_back({{"soundOff", s.name}}); }});
    engine::Url::SetListener(
        [&events](const std::string& u, bool ok) { events.push_back({{"url", u}, {"ok", ok}}); });
  }
  ~TraceListeners() {
    if (!logId_) return;
    engine::Log::RemoveListener(logId_);
    engine::Events::SetListener(nullptr);
    engine::Audio::SetListener({});
    engine::Url::SetListener(nullptr);
  }

 private:
  int logId_ = 0;
};

// SDL's performance counter; sleeps coarsely, then spins the last stretch, as SDL_Delay may
// wake a millisecond or more late.
class PerformanceClock : public FramePacer::Clock {
 public:
  double Now() override { return static_cast<double>(SDL_GetPerformanceCounter()) / frequency_; }
  void SleepUntil(double time) override {
    for (double left = time - Now(); left > 0; left = time - Now())
      if (left > 0.002) SDL_Delay(static_cast<Uint32>((left - 0.0015) * 1000));
  }
  void Doze(double time) override {
    for (double left = time - Now(); left > 0; left = time - Now())
      SDL_Delay(std::max<Uint32>(1, static_cast<Uint32>(left * 1000)));
  }

 private:
  double frequency_ = static_cast<double>(SDL_GetPerformanceFrequency());
};

bool SavePng(SDL_Surface* s, const std::string& file) {
  if (!s) return false;
  int rc = IMG_SavePNG(s, file.c_str());
  SDL_FreeSurface(s);
  return rc == 0;
}

struct Window {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Surface* surface = nullptr;  // headless target
  ~Window() {
    if (renderer) SDL_DestroyRenderer(renderer);
    if (window) SDL_DestroyWindow(window);
    if (surface) SDL_FreeSurface(surface);
  }
};

}  // namespace

int RunGame(const Options& o) {
  if (o.help) {
    std::fputs(HelpText(), stdout);
    return 0;
  }
  std::vector<ScriptEvent> script;
  if (!o.script.empty()) {
    try {
      script = LoadScript(o.script);
    } catch (const ScriptError& e) {
      std::fprintf(stderr, "laneblaze: %s\n", OneLine(e.message).c_str());
      return 2;
    }
  }
  const fs::path assets = ArtFolder(o);
  if (assets.empty()) return o.assets.empty() ? 1 : 2;  // a named folder without art is a bad argument
  std::unique_ptr<std::ofstream> trace;
  if (!o.trace.empty()) {
    trace = std::make_unique<std::ofstream>(o.trace, std::ios::trunc);
    if (!*trace) {
      std::fprintf(stderr, "laneblaze: %s\n", OneLine("cannot write trace '" + o.trace + "'").c_str());
      return 2;
    }
  }

  // A fresh run starts from a fresh process's state.
  GameParams::ResetAll();
  CarParams::ResetAll();
  engine::Input::Reset();
  const uint32_t seed = o.seed.value_or(o.headless ? 1u : static_cast<uint32_t>(SDL_GetTicks64() ^ 0x9e3779b9u));
  GameRandom::Seed(seed);
  // Without --ads a player in a window sees the house ads; a headless run's loads never
  // complete, so no ad covers a scenario that did not ask for one.
  ads::Sdk::Reset();
  AdmobUtils::Reset();
  ads::Settings adSettings = o.ads.value_or(o.headless ? ads::Settings::NeverComplete() : ads::Settings{});
  adSettings.seed = seed;
  ads::Sdk::Configure(adSettings);
  engine::Screen::width = o.width;
  engine::Screen::height = o.height;
  engine::Assets::SetRoot(assets);
  engine::Url::SetHeadless(o.headless);
  engine::Http::Reset();  // nothing of an earlier run in this process carries over
  engine::Http::SetHeadless(o.headless);
  MyAPIController::GET_DATA_URL = o.appDataUrl.value_or(MyAPIController::DefaultDataUrl());
  MyAPIController::requestsEnabled = o.appDataUrl.has_value() || !o.headless;
  scenes::trafficEnabled = o.traffic;

  // A headless run hears controllers and keys only when its script drives them.
  const bool devices = !o.headless || std::any_of(script.begin(), script.end(), [](const ScriptEvent& e) { return e.Device(); });
  Uint32 sdlFlags = (o.headless ? 0 : SDL_INIT_VIDEO | SDL_INIT_SENSOR) |
                    (devices ? SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK | SDL_INIT_EVENTS : 0);
  if (SDL_Init(sdlFlags) != 0) {
    std::fprintf(stderr, "laneblaze: cannot start SDL: %s\n", SDL_GetError());
    return 1;
  }
  if (!o.headless) SDL_InitSubSystem(SDL_INIT_HAPTIC);  // a vibrator is a bonus: none is fine
  int exitCode = 0;
  {
    // Events are collected only for the trace: with none, nothing would ever empty the list.
    nlohmann::json events = nlohmann::json::array();
    TraceListeners listeners;
    if (trace) listeners.Collect(events);

    Window win;
    if (o.headless) {
      win.surface = SDL_CreateRGBSurfaceWithFormat(0, o.width, o.height, 32, SDL_PIXELFORMAT_ARGB8888);
      win.renderer = win.surface ? SDL_CreateSoftwareRenderer(win.surface) : nullptr;
    } else {
      SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
      // Fit a portrait window on the desktop, keeping the game's aspect.
      SDL_DisplayMode dm;
      int ww = o.width, wh = o.height;
      if (SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.h > 0 && wh > dm.h * 9 / 10) {
        wh = dm.h * 9 / 10;
        ww = o.width * wh / o.height;
      }
      win.window = SDL_CreateWindow("LaneBlaze", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
      if (win.window) {
        win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (!win.renderer) win.renderer = SDL_CreateRenderer(win.window, -1, SDL_RENDERER_SOFTWARE);
      }
      if (win.renderer) SDL_RenderSetLogicalSize(win.renderer, o.width, o.height);
    }
    if (!win.renderer) {
      std::fprintf(stderr, "laneblaze: cannot create a renderer: %s\n", SDL_GetError());
      SDL_Quit();
      return 1;
    }
    SDL_SetRenderDrawBlendMode(win.renderer, SDL_BLENDMODE_BLEND);
    engine::Renderer::Init(win.renderer);
    engine::RasterCache::SetDir(o.cacheDir.empty() ? engine::RasterCache::DefaultDir() : fs::path(o.cacheDir));
    engine::Renderer::PrefetchArt(!o.noRender);
    engine::Audio::Init(!o.headless);

    {
      engine::Settings settings(DataDir(o));
      GameParams::UseStore(&settings);
      engine::Engine eng;
      scenes::RegisterScenes(eng);
      ads::HouseAds houseAds;  // installed before any ad can show, gone before the engine

      ScriptPlayer player(std::move(script));
      std::vector<Screenshot> shots = o.screenshots;
      std::vector<bool> shotTaken(shots.size(), false);
      bool background = false;
      std::string failure;  // what could not be written; the run ends with it after this frame
      auto setBackground = [&](bool b) {
        if (b == background) return;
        background = b;
        eng.SetAppPaused(b);
        // A phone may drop the window's picture while the app is away.
        if (!b) engine::Renderer::Invalidate();
      };
      InputRouter router(setBackground);
      bool drawn = false;  // this frame drew (and in a window presented) its picture
      eng.onDraw = [&] {
        double now = Time::realtime();
        bool shotDue = false;
        for (size_t i = 0; i < shots.size(); ++i) shotDue |= !shotTaken[i] && now >= shots[i].time - kEps;
        // A window's back buffer holds nothing once presented; the headless surface keeps its picture.
        if (shotDue && !o.headless) engine::Renderer::Invalidate();
        // An unchanged picture is neither drawn nor presented: the screen already shows it.
        // The focus ring goes over the scene; a ring that moved changes the picture.
        std::vector<engine::GameObject*> ring = router.Ring();
        if (ring.empty()) {
          drawn = engine::Renderer::DrawSceneIfChanged(eng.objects());
        } else {
          std::vector<engine::GameObject*> all = eng.objects();
          all.insert(all.end(), ring.begin(), ring.end());
          drawn = engine::Renderer::DrawSceneIfChanged(all);
        }
        for (size_t i = 0; i < shots.size(); ++i)
          if (!shotTaken[i] && now >= shots[i].time - kEps) {
            shotTaken[i] = true;
            if (!SavePng(engine::Renderer::ReadPixels(), shots[i].file) && failure.empty())
              failure = "cannot write screenshot '" + shots[i].file + "': " + SDL_GetError();
          }
        if (!o.headless && drawn) SDL_RenderPresent(win.renderer);
      };

      if (o.scene == GameParams::GAME_SCENE) GameParams::GetSaveData();  // as the home scene would have
      eng.LoadScene(o.scene);

      double step = o.fixedDt.value_or(1.0 / 60.0);
      std::unique_ptr<Autopilot> autopilot;
      if (o.autopilot) autopilot = std::make_unique<Autopilot>();
      std::unique_ptr<DesktopInput> desk;
      if (devices) {
        desk = std::make_unique<DesktopInput>();
        router.rumble = [&desk](float low, float high, int ms) {
          if (desk) desk->Rumble(low, high, ms);
        };
      }
      PerformanceClock clock;
      std::unique_ptr<FramePacer> pacer;
      if (!o.headless) {
        SDL_RendererInfo info{};
        bool vsync = SDL_GetRendererInfo(win.renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
        pacer = std::make_unique<FramePacer>(clock, vsync);
      }
      Uint64 last = SDL_GetPerformanceCounter();
      int64_t sinceRow = 0;
      for (;;) {
        engine::Input::BeginFrame();
        drawn = false;
        double dt = step;
        if (!o.headless) {
          if (!desk->Poll(win.window, router)) break;
          if (desk->TakeRedraw()) engine::Renderer::Invalidate();
          if (background) {
            // Sleep until the app comes back; the first frame back has a normal step.
            SDL_WaitEventTimeout(nullptr, 100);
            last = SDL_GetPerformanceCounter();
            pacer->Restart();
            continue;
          }
          if (!o.fixedDt) {
            Uint64 now = SDL_GetPerformanceCounter();
            dt = static_cast<double>(now - last) / static_cast<double>(SDL_GetPerformanceFrequency());
            last = now;
          }
          if (engine::Engine::keepScreenOn) SDL_DisableScreenSaver();
        }
        double nextReal = Time::realtime() + std::min(dt, Time::kMaxStep);
        bool scripted = player.Deliver(nextReal, router);
        if (o.headless && desk) desk->Poll(nullptr, router);  // the script's controller and keys, in this frame
        if (autopilot) autopilot->Drive(!scripted);

        bool due = false;
        for (size_t i = 0; i < shots.size(); ++i)
          if (!shotTaken[i] && nextReal >= shots[i].time - kEps) due = true;
        bool draw = due || (!o.noRender && !background);
        eng.Step(dt, draw);
        // The ad stand-in's timers and callbacks; it goes on while an ad freezes the game.
        ads::Sdk::Tick();
        // After the engine's frame, so a back key or tap that closes the ad never reaches the game.
        houseAds.Frame();
        router.Frame();

        bool last_frame = eng.quitRequested() || (o.frames && Time::frameCount() >= *o.frames) ||
                          (o.seconds && Time::realtime() >= *o.seconds - kEps);
        if (trace && (++sinceRow >= o.traceEvery || last_frame || !failure.empty())) {
          sinceRow = 0;
          // Names, texts and log lines can quote outside bytes; they must not stop the trace.
          *trace << TraceRow(std::move(events), drawn, router.FocusName()).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
                 << '\n';
          trace->flush();
          events = nlohmann::json::array();
          if (!*trace && failure.empty()) failure = "cannot write trace '" + o.trace + "'";
        }
        if (!failure.empty()) {
          std::fprintf(stderr, "laneblaze: %s\n", OneLine(failure).c_str());
          exitCode = 1;
          break;
        }
        if (last_frame) break;
        if (pacer && !o.fixedDt) pacer->EndFrame(engine::Engine::targetFrameRate, drawn);
      }
      GameParams::UseStore(nullptr);
    }
    engine::Audio::Shutdown();
    engine::Renderer::Shutdown();
  }
  SDL_Quit();
  return exitCode;
}

int Main(const std::vector<std::string>& args) {
  try {
    return RunGame(ParseOptions(args));
  } catch (const OptionsError& e) {
    std::fprintf(stderr, "laneblaze: %s\n", OneLine(e.message).c_str());
    return 2;
  }
}

}  // namespace app
