#include "app/Run.h"

#include <SDL_image.h>

#include <algorithm>
#include <random>
#include <system_error>

#include <unistd.h>

#include "ads/Host.h"
#include "app/Autopilot.h"
#include "app/DesktopInput.h"
#include "app/InputRouter.h"
#include "app/ProcessState.h"
#include "app/ReplaySource.h"
#include "app/ScriptPlayer.h"
#include "app/Trace.h"
#include "app/UsageError.h"
#include "app/WindowState.h"
#include "engine/Assets.h"
#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/PictureDecode.h"
#include "engine/Render.h"
#include "engine/Settings.h"
#include "engine/Tasks.h"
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

namespace {

constexpr double kEps = 1e-6;

bool SavePng(SDL_Surface* s, const std::string& file) {
  if (!s) return false;
  int rc = IMG_SavePNG(s, file.c_str());
  SDL_FreeSurface(s);
  return rc == 0;
}

}  // namespace

Run::Run(RunPlan& plan) : plan_(plan), o_(plan.o), sink_(plan.recorders) {
  ResetProcessState();
  ConfigureProcess();
  StartPlatform();
  OpenStore();
  StartEngine();
  StartDevices();
  StartRecording();
  LoadFirstScene();
}

Run::~Run() = default;

// A fresh run starts from a fresh process's state. The device is the platform's to report: a
// window's input layer does, and a headless run's caller may stand in for one.
void Run::ResetProcessState() { app::ResetProcessState(app::DeviceFacts::Keep); }

void Run::ConfigureProcess() {
  // A window game deals new traffic each time; a headless run is the same every time.
  seed_ = o_.seed.value_or(o_.headless ? 1u : std::random_device{}());
  GameRandom::Seed(seed_);
  // Without --ads a player in a window sees the house ads; a headless run's loads never
  // complete, so no ad covers a scenario that did not ask for one.
  adSettings_ = ads::Host::Configure(o_.ads.value_or(ads::Host::DefaultConfig(o_.headless)), seed_);
  engine::Screen::width = o_.width;
  engine::Screen::height = o_.height;
  engine::Assets::SetRoot(plan_.assets);
  engine::Url::SetHeadless(o_.headless);
  engine::Http::SetHeadless(o_.headless);
  engine::PictureDecode::SetWaits(o_.headless);
  MyAPIController::GET_DATA_URL = o_.appDataUrl.value_or(MyAPIController::DefaultDataUrl());
  MyAPIController::requestsEnabled = o_.appDataUrl.has_value() || !o_.headless;
  if (plan_.replay) {
    MyAPIController::GET_DATA_URL = plan_.replay->header().appDataUrl;
    MyAPIController::requestsEnabled = plan_.replay->header().requestsEnabled;
    engine::Http::StartReplay();  // no request leaves: the recording answers them all
  }
  scenes::trafficEnabled = o_.traffic;
}

void Run::StartPlatform() {
  // A headless run hears controllers and keys only when its script drives them.
  devices_ = !o_.headless || std::any_of(plan_.script.begin(), plan_.script.end(),
                                         [](const ScriptEvent& e) { return e.Device(); });
  sdl_.emplace(o_, devices_);
  if (plan_.trace) listeners_.Collect(events_);
  display_.emplace(o_, plan_.assets);
  media_.emplace(*display_, o_);
}

void Run::OpenStore() {
  if (!plan_.replay) plan_.dataDir = DataDir(o_);
  const fs::path& dataDir = plan_.dataDir;
  engine::Settings::RemoveLeftovers(dataDir);  // of games killed mid-save
  WindowState::RemoveLeftovers(dataDir);
  // Only a run that records needs the file's bytes (a window always does); read before the
  // store, which may move a damaged file aside.
  const bool recording = !plan_.replay && (sink_.any() || !o_.headless);
  if (recording) header_.settingsFile = ReadSettingsFile(dataDir);
  settings_ = std::make_unique<engine::Settings>(dataDir);
  if (!o_.headless && !plan_.replay) {
    // Each game writes a file of its own, so two at once never mix their frames.
    auto last = std::make_unique<Recorder>();
    fs::path own = dataDir / ("last-run-" + std::to_string(getpid()) + ".lbrec");
    std::error_code ec;
    fs::create_directories(dataDir, ec);  // the store makes it only at its first save
    if (last->Open(own, dataDir / "last-run.lbrec"))
      plan_.recorders.push_back(std::move(last));
    else
      PrintError("cannot record the run into '" + own.string() + "'");
  }
  GameParams::UseStore(settings_.get());
}

void Run::StartEngine() {
  eng_ = std::make_unique<engine::Engine>();
  scenes::RegisterScenes(*eng_);
  adHost_ = std::make_unique<ads::Host>();
  player_ = std::make_unique<ScriptPlayer>(std::move(plan_.script));
  shotTaken_.assign(o_.screenshots.size(), false);
  router_ = std::make_unique<InputRouter>([this](bool b) { SetBackground(b); });
  if (plan_.replay) replay_ = std::make_unique<ReplaySource>(*plan_.replay);
  unhook_.set = true;
  unhook_.replay = replay_ != nullptr;
  if (replay_) {
    ads::Host::SetPostHook([this](std::function<void()> fn) { replay_->Hold(std::move(fn)); });
  } else if (sink_.any()) {
    HookRecording();
  }
  eng_->onDraw = [this] { Draw(); };
}

void Run::HookRecording() {
  router_->observer = [this](const InputEvent& e) { sink_.Input(e); };
  engine::Http::SetObserver([this](std::size_t n, const std::string& url, const engine::HttpRequest& q, bool now) {
    sink_.Http(engine::Http::Recorded{n, url, q.Outcome(), q.Status(), q.Text(), q.Error(), now});
  });
  // Called on the SDK's thread while the main thread waits for it.
  ads::Host::SetPostHook([this](std::function<void()> fn) {
    uint64_t n = adPosts_++;
    eng_->Post([this, n, fn = std::move(fn)] {
      sink_.AdRan(n);
      fn();
    });
  });
}

// The device facts come first: the scene's first frames read them.
void Run::StartDevices() {
  if (devices_) {
    desk_ = std::make_unique<DesktopInput>();
    desk_->NoteWindowedSize(display_->windowed().x, display_->windowed().y);
    router_->rumble = [this](float low, float high, int ms) {
      if (desk_) desk_->Rumble(low, high, ms);
    };
  }
  if (replay_) {
    replay_->SetDeviceFacts();
    replayedFacts_.set = true;
    replay_->Begin();
  }
  step_ = o_.fixedDt.value_or(1.0 / 60.0);
}

void Run::StartRecording() {
  if (!sink_.any()) return;
  header_.seed = seed_;
  header_.width = o_.width;
  header_.height = o_.height;
  header_.scene = o_.scene;
  header_.ads = adSettings_;
  header_.appDataUrl = MyAPIController::GET_DATA_URL;
  header_.requestsEnabled = MyAPIController::requestsEnabled;
  header_.traffic = o_.traffic;
  if (o_.headless || o_.fixedDt) header_.fixedDt = step_;
  header_.autopilot = o_.autopilot;
  header_.hasAccelerometer = engine::Input::HasAccelerometer();
  header_.controllerConnected = engine::Input::ControllerConnected();
  header_.hasTouchScreen = engine::Input::HasTouchScreen();
  header_.window = !o_.headless;
  sink_.Start(header_);
}

void Run::LoadFirstScene() {
  if (o_.scene == GameParams::GAME_SCENE) GameParams::GetSaveData();  // as the home scene would have
  eng_->LoadScene(o_.scene);
  if (replay_) replay_->RunIdles(*router_);
  if (o_.autopilot) autopilot_ = std::make_unique<Autopilot>();
  last_ = SDL_GetPerformanceCounter();
}

void Run::SetBackground(bool b) {
  if (b == background_) return;
  background_ = b;
  // The app may be killed from the background: try a failed save once more on the way out.
  if (b && settings_->SaveFailing()) settings_->Save();
  eng_->SetAppPaused(b);
  // A phone may drop the window's picture while the app is away.
  if (!b) engine::Renderer::Invalidate();
}

bool Run::ShotDue(double now) const {
  for (size_t i = 0; i < shotTaken_.size(); ++i)
    if (!shotTaken_[i] && now >= o_.screenshots[i].time - kEps) return true;
  return false;
}

void Run::Draw() {
  double now = Time::realtime();
  // A window's back buffer holds nothing once presented; the headless surface keeps its picture.
  if (ShotDue(now) && !o_.headless) {
    engine::Renderer::Invalidate();
    sink_.Redraw();
  }
  // An unchanged picture is neither drawn nor presented: the screen already shows it.
  // The focus ring goes over the scene; a ring that moved changes the picture.
  std::vector<engine::GameObject*> ring = router_->Ring();
  if (ring.empty()) {
    drawn_ = engine::Renderer::DrawSceneIfChanged(eng_->objects());
  } else {
    std::vector<engine::GameObject*> all = eng_->objects();
    all.insert(all.end(), ring.begin(), ring.end());
    drawn_ = engine::Renderer::DrawSceneIfChanged(all);
  }
  for (size_t i = 0; i < shotTaken_.size(); ++i) {
    const Screenshot& shot = o_.screenshots[i];
    if (shotTaken_[i] || now < shot.time - kEps) continue;
    shotTaken_[i] = true;
    if (!SavePng(engine::Renderer::ReadPixels(), shot.file) && failure_.empty())
      failure_ = "cannot write screenshot '" + shot.file + "': " + SDL_GetError();
  }
  if (!o_.headless && drawn_) {
    display_->Present();
    presentedAt_ = MonotonicMicros();
  }
}

Run::Pass Run::Frame() {
  if (replay_ && replay_->done()) return Pass::Done;  // a recording without frames
  // Whether a pass that runs no frame still changes the input, by clearing it.
  const bool inputLive = engine::Input::PointerQueued() || engine::Input::PointerPressed() ||
                         engine::Input::PointerReleased() || engine::Input::BackPressed();
  engine::Input::BeginFrame();
  drawn_ = false;
  double dt = step_;
  if (replay_) {
    dt = replay_->StartFrame(*router_);
  } else if (!o_.headless) {
    if (std::optional<Pass> pass = PollWindow(inputLive, dt)) return *pass;
  }
  return Tick(dt);
}

// The window's events and clock: the run ends when the window is closed, and no frame runs while
// the app is in the background.
std::optional<Run::Pass> Run::PollWindow(bool inputLive, double& dt) {
  if (!desk_->Poll(display_->window(), *router_)) return Pass::Done;
  const bool redraw = desk_->TakeRedraw();
  if (redraw) {
    engine::Renderer::Invalidate();
    sink_.Redraw();
  }
  if (background_) {
    // Frozen, yet a window that was uncovered, resized or restored shows the frozen frame
    // again rather than what the system left there; no tick runs for it.
    if (redraw) eng_->onDraw();
    sink_.EndIdle(inputLive);
    return Pass::Idle;
  }
  if (!o_.fixedDt) {
    Uint64 now = SDL_GetPerformanceCounter();
    dt = static_cast<double>(now - last_) / static_cast<double>(SDL_GetPerformanceFrequency());
    last_ = now;
  }
  if (engine::Engine::keepScreenOn) KeepScreenOn();
  return std::nullopt;
}

Run::Pass Run::Tick(double dt) {
  double nextReal = Time::realtime() + std::min(dt, Time::kMaxStep);
  bool scripted = player_->Deliver(nextReal, *router_);
  if (o_.headless && desk_) desk_->Poll(nullptr, *router_);  // the script's controller and keys, in this frame
  if (replay_) scripted = replay_->next().pointerTaken;
  if (autopilot_) {
    if (scripted) sink_.PointerTaken();
    autopilot_->Drive(!scripted);
  }
  bool draw = ShotDue(nextReal) || (!o_.noRender && !background_);
  eng_->Step(dt, draw);
  // After the engine's frame: the SDK goes on while an ad freezes the game.
  adHost_->Frame();
  router_->Frame();
  // A platform without threads does its background work here, between frames; with workers
  // this returns at once.
  engine::Tasks::RunDeferred(0.004);
  if (replay_) replay_->EndFrame(*router_);
  sink_.EndFrame(Time::frameCount(), dt);

  const bool lastFrame = LastFrame();
  WriteTrace(lastFrame);
  if (!failure_.empty()) {
    PrintError(failure_);
    exitCode_ = 1;
    return Pass::Done;
  }
  return lastFrame ? Pass::Done : Pass::Frame;
}

bool Run::LastFrame() const {
  return eng_->quitRequested() || (o_.frames && Time::frameCount() >= *o_.frames) ||
         (o_.seconds && Time::realtime() >= *o_.seconds - kEps) || (replay_ && replay_->done());
}

void Run::WriteTrace(bool lastFrame) {
  if (!plan_.trace) return;
  std::ofstream& trace = *plan_.trace;
  if (!lastFrame && failure_.empty() && Time::realtime() < o_.traceFrom - kEps) {
    events_ = nlohmann::json::array();  // before the part of the run the trace is for
  } else if (++sinceRow_ >= o_.traceEvery || lastFrame || !failure_.empty()) {
    sinceRow_ = 0;
    // Names, texts and log lines can quote outside bytes; they must not stop the trace.
    trace << TraceRow(std::move(events_), drawn_, router_->FocusName())
                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)
          << '\n';
    trace.flush();
    events_ = nlohmann::json::array();
    if (!trace && failure_.empty()) failure_ = "cannot write trace '" + o_.trace + "'";
  }
}

int Run::Finish() {
  sink_.Finish();
  if (display_->window() && display_->remembersSize()) {
    WindowState state = desk_->WindowNow(display_->window());
    if (state.width > 0 && state.height > 0) state.Save(plan_.dataDir);
  }
  // What a failed save left in memory (coins earned since) gets one more try as the game ends.
  if (settings_->SaveFailing()) settings_->Save();
  GameParams::UseStore(nullptr);
  return exitCode_;
}

Run::Unhook::~Unhook() {
  if (!set) return;
  engine::Http::SetObserver(nullptr);
  if (replay) engine::Http::Reset();  // back to the network for whatever runs next
  ads::Host::SetPostHook(nullptr);
}

Run::DeviceFacts::~DeviceFacts() {
  if (!set) return;
  engine::Input::SetHasAccelerometer(false);
  engine::Input::SetControllerConnected(false);
  engine::Input::SetHasTouchScreen(false);
}

}  // namespace app
