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
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include <stdlib.h>
#include <unistd.h>

#include "ads/HouseAd.h"
#include "ads/Sdk.h"
#include "app/AssetLookup.h"
#include "app/Autopilot.h"
#include "app/CheckAppData.h"
#include "app/DesktopInput.h"
#include "app/FramePacer.h"
#include "app/InputRouter.h"
#include "app/ProcessState.h"
#include "app/Recording.h"
#include "app/Script.h"
#include "app/Trace.h"
#include "app/VirtualPad.h"
#include "app/WindowState.h"
#include "engine/Assets.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Events.h"
#include "engine/Http.h"
#include "engine/PictureDecode.h"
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
std::string OneLine(const std::string& text) { return engine::Printable(text); }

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

// A replay's own data folder, gone when the run ends.
class TempFolder {
 public:
  TempFolder() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "laneblaze-replay-XXXXXX").string();
    if (ec) pattern = "/tmp/laneblaze-replay-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Puts the recorded settings file (or its absence) into the replay's data folder.
bool PlaceSettingsFile(const fs::path& dir, const std::optional<std::string>& bytes) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!bytes) {
    fs::remove(dir / "settings.json", ec);
    return !ec;
  }
  std::ofstream out(dir / "settings.json", std::ios::binary | std::ios::trunc);
  out << *bytes;
  out.close();
  return static_cast<bool>(out);
}

// Posted ad-SDK work held for the frame the recording ran it in.
class HeldPosts {
 public:
  void Hold(std::function<void()> fn) {
    std::lock_guard lock(m_);
    uint64_t n = next_++;
    if (late_.erase(n)) {
      // Its frame has passed already: the replay has gone its own way; run it at once.
      if (engine::Engine::Exists()) engine::Engine::Get().Post(std::move(fn));
      return;
    }
    held_[n] = std::move(fn);
  }
  // False when the replay has not posted it yet.
  bool Release(uint64_t n) {
    std::function<void()> fn;
    {
      std::lock_guard lock(m_);
      auto it = held_.find(n);
      if (it == held_.end()) {
        late_.insert(n);
        return false;
      }
      fn = std::move(it->second);
      held_.erase(it);
    }
    engine::Engine::Get().Post(std::move(fn));
    return true;
  }

 private:
  std::mutex m_;
  uint64_t next_ = 0;
  std::map<uint64_t, std::function<void()>> held_;
  std::set<uint64_t> late_;
};

// The desktop entry's name: docks match the window to its launcher and icon by it.
constexpr const char* kAppId = "com.velmora.laneblaze";

// The window shows the game's own icon, from its art, rasterised like the rest of it.
void SetWindowIcon(SDL_Window* w, const fs::path& art) {
  SDL_RWops* rw = SDL_RWFromFile((art / "art" / "app_icon.svg").c_str(), "rb");
  SDL_Surface* icon = rw ? IMG_LoadSizedSVG_RW(rw, 128, 128) : nullptr;
  if (rw) SDL_RWclose(rw);
  if (!icon) {
    engine::Log::Warn(std::string("Window: no icon: ") + SDL_GetError());
    return;
  }
  SDL_SetWindowIcon(w, icon);
  SDL_FreeSurface(icon);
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

int RunGame(const Options& given) {
  if (given.help) {
    std::fputs(HelpText(), stdout);
    return 0;
  }
  // A replay starts as its recording did.
  Options o = given;
  std::unique_ptr<RecordingReader> replay;
  if (!given.replay.empty()) {
    try {
      replay = std::make_unique<RecordingReader>(given.replay);
    } catch (const RecordingError& e) {
      std::fprintf(stderr, "laneblaze: %s\n", OneLine(e.message).c_str());
      return 2;
    }
    const RecordingHeader& h = replay->header();
    o.headless = true;
    o.seed = h.seed;
    o.width = h.width;
    o.height = h.height;
    o.scene = h.scene;
    o.ads = h.ads;
    o.traffic = h.traffic;
    o.fixedDt = h.fixedDt;
    o.autopilot = h.autopilot;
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
  // Every run in a window is recorded into the data folder as well (opened once that exists).
  std::vector<std::unique_ptr<Recorder>> recorders;
  if (!o.record.empty()) {
    recorders.push_back(std::make_unique<Recorder>());
    if (!recorders.back()->Open(o.record)) {
      std::fprintf(stderr, "laneblaze: %s\n",
                   OneLine("cannot write recording '" + o.record + "': " + recorders.back()->failure()).c_str());
      return 2;
    }
  }
  std::unique_ptr<TempFolder> replayData;
  fs::path dataDir;
  if (replay) {
    if (o.dataDir.empty()) {
      replayData = std::make_unique<TempFolder>();
      if (replayData->path().empty()) {
        std::fprintf(stderr, "laneblaze: cannot make a data folder for the replay\n");
        return 1;
      }
      dataDir = replayData->path();
    } else {
      dataDir = o.dataDir;
    }
    if (!PlaceSettingsFile(dataDir, replay->header().settingsFile)) {
      std::fprintf(stderr, "laneblaze: %s\n",
                   OneLine("cannot write the recorded settings into '" + dataDir.string() + "'").c_str());
      return o.dataDir.empty() ? 1 : 2;
    }
  }

  // A fresh run starts from a fresh process's state. The device is the platform's to report:
  // a window's input layer does, and a headless run's caller may stand in for one.
  ResetProcessState(DeviceFacts::Keep);
  // A window game deals new traffic each time; a headless run is the same every time.
  const uint32_t seed = o.seed.value_or(o.headless ? 1u : std::random_device{}());
  GameRandom::Seed(seed);
  // Without --ads a player in a window sees the house ads; a headless run's loads never
  // complete, so no ad covers a scenario that did not ask for one.
  ads::Settings adSettings = o.ads.value_or(o.headless ? ads::Settings::NeverComplete() : ads::Settings{});
  adSettings.seed = seed;
  ads::Sdk::Configure(adSettings);
  engine::Screen::width = o.width;
  engine::Screen::height = o.height;
  engine::Assets::SetRoot(assets);
  engine::Url::SetHeadless(o.headless);
  engine::Http::SetHeadless(o.headless);
  engine::PictureDecode::SetWaits(o.headless);
  MyAPIController::GET_DATA_URL = o.appDataUrl.value_or(MyAPIController::DefaultDataUrl());
  MyAPIController::requestsEnabled = o.appDataUrl.has_value() || !o.headless;
  if (replay) {
    MyAPIController::GET_DATA_URL = replay->header().appDataUrl;
    MyAPIController::requestsEnabled = replay->header().requestsEnabled;
    engine::Http::StartReplay();  // no request leaves: the recording answers them all
  }
  scenes::trafficEnabled = o.traffic;

  // A headless run hears controllers and keys only when its script drives them.
  const bool devices = !o.headless || std::any_of(script.begin(), script.end(), [](const ScriptEvent& e) { return e.Device(); });
  if (!o.headless) {
    // X11's WM_CLASS and Wayland's app id: SDL 2.26 reads them from the environment (not as
    // hints) when the video starts. A class the player set stays.
    ::setenv("SDL_VIDEO_X11_WMCLASS", kAppId, 0);
    ::setenv("SDL_VIDEO_WAYLAND_WMCLASS", kAppId, 0);
    SDL_SetHint(SDL_HINT_APP_NAME, "LaneBlaze");
  }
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
    SDL_Point windowed{0, 0};  // the window's size out of full screen
    if (o.headless) {
      win.surface = SDL_CreateRGBSurfaceWithFormat(0, o.width, o.height, 32, SDL_PIXELFORMAT_ARGB8888);
      win.renderer = win.surface ? SDL_CreateSoftwareRenderer(win.surface) : nullptr;
    } else {
      SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
      // Fit a portrait window on the desktop, keeping the game's aspect.
      SDL_DisplayMode dm;
      int ww = o.width, wh = o.height;
      bool haveDesktop = SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.h > 0;
      if (haveDesktop && wh > dm.h * 9 / 10) {
        wh = dm.h * 9 / 10;
        ww = o.width * wh / o.height;
      }
      // The size the player left it at, if this desktop still has room for it.
      SDL_Rect room{0, 0, haveDesktop ? dm.w : 0, haveDesktop ? dm.h : 0};
      SDL_GetDisplayUsableBounds(0, &room);
      bool full = false;
      if (auto kept = WindowState::Load(DataDir(o)); kept && kept->Fits(room.w, room.h)) {
        ww = kept->width;
        wh = kept->height;
        full = kept->fullscreen;
      }
      windowed = {ww, wh};
      win.window = SDL_CreateWindow("LaneBlaze", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, ww, wh,
                                    SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI |
                                        (full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
      if (win.window) {
        SDL_SetWindowMinimumSize(win.window, WindowState::kMinWidth, WindowState::kMinHeight);
        SetWindowIcon(win.window, assets);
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
    engine::RasterCache::RemoveLeftovers(engine::RasterCache::Dir());  // of games killed mid-store
    engine::Renderer::PrefetchArt(!o.noRender);
    engine::Audio::Init(!o.headless);

    {
      if (!replay) dataDir = DataDir(o);
      engine::Settings::RemoveLeftovers(dataDir);  // of games killed mid-save
      RecordingHeader header;
      // Only a run that records needs the file's bytes (a window always does); read before the
      // store, which may move a damaged file aside.
      const bool recording = !replay && (!recorders.empty() || !o.headless);
      if (recording) header.settingsFile = ReadSettingsFile(dataDir);
      engine::Settings settings(dataDir);
      if (!o.headless && !replay) {
        // Each game writes a file of its own, so two at once never mix their frames.
        auto last = std::make_unique<Recorder>();
        fs::path own = dataDir / ("last-run-" + std::to_string(getpid()) + ".lbrec");
        std::error_code ec;
        fs::create_directories(dataDir, ec);  // the store makes it only at its first save
        if (last->Open(own, dataDir / "last-run.lbrec"))
          recorders.push_back(std::move(last));
        else
          std::fprintf(stderr, "laneblaze: %s\n", OneLine("cannot record the run into '" + own.string() + "'").c_str());
      }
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
        // The app may be killed from the background: try a failed save once more on the way out.
        if (b && settings.SaveFailing()) settings.Save();
        eng.SetAppPaused(b);
        // A phone may drop the window's picture while the app is away.
        if (!b) engine::Renderer::Invalidate();
      };
      InputRouter router(setBackground);
      auto recordAll = [&](auto&& fn) {
        for (auto& r : recorders) fn(*r);
      };
      HeldPosts held;
      uint64_t adPosts = 0;
      bool diverged = false;
      auto diverge = [&](const std::string& what) {
        if (std::exchange(diverged, true)) return;
        std::fprintf(stderr, "laneblaze: %s\n",
                     OneLine("the replay left its recording at frame " + std::to_string(Time::frameCount()) + ": " +
                             what + "; HTTP requests fail from here on")
                         .c_str());
        engine::Http::FailReplay();
      };
      // Nothing of the run's hooks outlives it, even when it ends by an exception.
      struct Unhook {
        bool replay;
        ~Unhook() {
          engine::Http::SetObserver(nullptr);
          if (replay) engine::Http::Reset();  // back to the network for whatever runs next
          ads::Sdk::SetPostHook(nullptr);
        }
      } unhook{replay != nullptr};
      if (replay) {
        ads::Sdk::SetPostHook([&held](std::function<void()> fn) { held.Hold(std::move(fn)); });
      } else if (!recorders.empty()) {
        router.observer = [&](const InputEvent& e) { recordAll([&](Recorder& r) { r.Input(e); }); };
        engine::Http::SetObserver([&](std::size_t n, const std::string& url, const engine::HttpRequest& q, bool now) {
          engine::Http::Recorded rec{n, url, q.Outcome(), q.Status(), q.Text(), q.Error(), now};
          recordAll([&](Recorder& r) { r.Http(rec); });
        });
        // Called on the SDK's thread while the main thread waits for it.
        ads::Sdk::SetPostHook([&](std::function<void()> fn) {
          uint64_t n = adPosts++;
          eng.Post([&recordAll, n, fn = std::move(fn)] {
            recordAll([&](Recorder& r) { r.AdRan(n); });
            fn();
          });
        });
      }
      bool drawn = false;  // this frame drew (and in a window presented) its picture
      eng.onDraw = [&] {
        double now = Time::realtime();
        bool shotDue = false;
        for (size_t i = 0; i < shots.size(); ++i) shotDue |= !shotTaken[i] && now >= shots[i].time - kEps;
        // A window's back buffer holds nothing once presented; the headless surface keeps its picture.
        if (shotDue && !o.headless) {
          engine::Renderer::Invalidate();
          recordAll([](Recorder& r) { r.Redraw(); });
        }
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

      // The device facts come first: the scene's first frames read them.
      std::unique_ptr<DesktopInput> desk;
      if (devices) {
        desk = std::make_unique<DesktopInput>();
        desk->NoteWindowedSize(windowed.x, windowed.y);
        router.rumble = [&desk](float low, float high, int ms) {
          if (desk) desk->Rumble(low, high, ms);
        };
      }
      struct DeviceFacts {
        bool set = false;
        ~DeviceFacts() {
          if (!set) return;
          engine::Input::SetHasAccelerometer(false);
          engine::Input::SetControllerConnected(false);
          engine::Input::SetHasTouchScreen(false);
        }
      } replayedFacts;
      // The replay's next frame, its HTTP outcomes already handed to the HTTP layer (so even one
      // that its request's Get gives at once, during the scene load, is there in time).
      std::optional<RecordedFrame> next;
      auto fetch = [&] {
        next = replay->Next();
        if (next && !next->idle)
          for (const auto& h : next->http) engine::Http::Supply(h);
      };
      // Window passes in the background that ran no frame: their input, and nothing else.
      auto runIdles = [&] {
        while (next && next->idle) {
          engine::Input::BeginFrame();
          for (const InputEvent& e : next->input) router.Apply(e);
          fetch();
        }
      };
      if (replay) {
        engine::Input::SetHasAccelerometer(replay->header().hasAccelerometer);
        engine::Input::SetControllerConnected(replay->header().controllerConnected);
        engine::Input::SetHasTouchScreen(replay->header().hasTouchScreen);
        replayedFacts.set = true;
        fetch();
      }
      double step = o.fixedDt.value_or(1.0 / 60.0);
      if (!recorders.empty()) {
        header.seed = seed;
        header.width = o.width;
        header.height = o.height;
        header.scene = o.scene;
        header.ads = adSettings;
        header.appDataUrl = MyAPIController::GET_DATA_URL;
        header.requestsEnabled = MyAPIController::requestsEnabled;
        header.traffic = o.traffic;
        if (o.headless || o.fixedDt) header.fixedDt = step;
        header.autopilot = o.autopilot;
        header.hasAccelerometer = engine::Input::HasAccelerometer();
        header.controllerConnected = engine::Input::ControllerConnected();
        header.hasTouchScreen = engine::Input::HasTouchScreen();
        header.window = !o.headless;
        recordAll([&](Recorder& r) { r.Start(header); });
      }

      if (o.scene == GameParams::GAME_SCENE) GameParams::GetSaveData();  // as the home scene would have
      eng.LoadScene(o.scene);
      if (replay) runIdles();

      std::unique_ptr<Autopilot> autopilot;
      if (o.autopilot) autopilot = std::make_unique<Autopilot>();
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
        if (replay && !next) break;  // a recording without frames
        // Whether a pass that runs no frame still changes the input, by clearing it.
        const bool inputLive = engine::Input::PointerQueued() || engine::Input::PointerPressed() ||
                               engine::Input::PointerReleased() || engine::Input::BackPressed();
        engine::Input::BeginFrame();
        drawn = false;
        double dt = step;
        if (replay) {
          dt = next->dt;
          for (const InputEvent& e : next->input) router.Apply(e);
          if (next->redraw) engine::Renderer::Invalidate();
          for (uint64_t n : next->adRan)
            if (!held.Release(n)) diverge("ad callback " + std::to_string(n) + " was not posted in time");
        } else if (!o.headless) {
          if (!desk->Poll(win.window, router)) break;
          const bool redraw = desk->TakeRedraw();
          if (redraw) {
            engine::Renderer::Invalidate();
            recordAll([](Recorder& r) { r.Redraw(); });
          }
          if (background) {
            // Frozen, yet a window that was uncovered, resized or restored shows the frozen frame
            // again rather than what the system left there; no tick runs for it.
            if (redraw) eng.onDraw();
            recordAll([&](Recorder& r) { r.EndIdle(inputLive); });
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
        if (replay) scripted = next->pointerTaken;
        if (autopilot) {
          if (scripted) recordAll([](Recorder& r) { r.PointerTaken(); });
          autopilot->Drive(!scripted);
        }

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
        if (replay) {
          if (Time::frameCount() != next->frame) diverge("frame " + std::to_string(next->frame) + " expected");
          for (const auto& h : engine::Http::TakeUnclaimed())
            diverge("HTTP request " + std::to_string(h.n) + " for '" + h.url + "' was not made");
          fetch();
          runIdles();
        }
        recordAll([&](Recorder& r) { r.EndFrame(Time::frameCount(), dt); });

        bool last_frame = eng.quitRequested() || (o.frames && Time::frameCount() >= *o.frames) ||
                          (o.seconds && Time::realtime() >= *o.seconds - kEps) || (replay && !next);
        if (trace && !last_frame && failure.empty() && Time::realtime() < o.traceFrom - kEps) {
          events = nlohmann::json::array();  // before the part of the run the trace is for
        } else if (trace && (++sinceRow >= o.traceEvery || last_frame || !failure.empty())) {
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
      recordAll([](Recorder& r) { r.Finish(); });
      if (win.window) {
        WindowState state = desk->WindowNow(win.window);
        if (state.width > 0 && state.height > 0) state.Save(dataDir);
      }
      // What a failed save left in memory (coins earned since) gets one more try as the game ends.
      if (settings.SaveFailing()) settings.Save();
      GameParams::UseStore(nullptr);
    }
    engine::Audio::Shutdown();
    engine::Renderer::Shutdown();
  }
  SDL_Quit();
  if (replay && replay->cut())
    std::fprintf(stderr, "laneblaze: %s\n",
                 OneLine("the recording '" + o.replay + "' was cut off after frame " +
                         std::to_string(replay->frames()) + "; replayed up to there")
                     .c_str());
  return exitCode;
}

int Main(const std::vector<std::string>& args) {
  try {
    Options options = ParseOptions(args);
    if (!options.checkAppData.empty()) return CheckAppData(options.checkAppData, std::cout, std::cerr);
    return RunGame(options);
  } catch (const OptionsError& e) {
    std::fprintf(stderr, "laneblaze: %s\n", OneLine(e.message).c_str());
    return 2;
  }
}

}  // namespace app
