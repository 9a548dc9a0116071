#pragma once
// One run of the game, set up from its plan, whose frames a caller runs one at a time: the
// desktop from a loop with the frame pacer, headless from a loop without one, a browser from its
// animation-frame callback. Everything a frame needs lives in the object.
#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/Host.h"
#include "app/Platform.h"
#include "app/RecordingSink.h"
#include "app/RunPlan.h"
#include "app/TraceListeners.h"

namespace engine {
class Engine;
class Settings;
}  // namespace engine

namespace app {

class Autopilot;
class DesktopInput;
class InputRouter;
class ReplaySource;
class ScriptPlayer;

class Run {
 public:
  // What a pass did: ran a frame; ran none, as the window is in the background; or the run is over.
  enum class Pass { Frame, Idle, Done };

  // Sets up everything up to the first frame; throws UsageError. `plan` outlives the run.
  explicit Run(RunPlan& plan);
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // One pass of the loop; returns at once after it.
  Pass Frame();
  // The window's clock starts over, after a wait in the background: the first frame back has a normal step.
  void RestartClock() { last_ = SDL_GetPerformanceCounter(); }
  // This frame drew (and in a window presented) its picture.
  bool drawn() const { return drawn_; }
  // When a window last presented, in MonotonicMicros.
  int64_t presentedAt() const { return presentedAt_; }
  const Display& display() const { return *display_; }
  // Saves what the run leaves behind; the process exit code.
  int Finish();

 private:
  void ResetProcessState();
  void ConfigureProcess();
  void StartPlatform();
  void OpenStore();
  void StartEngine();
  void HookRecording();
  void StartDevices();
  void StartRecording();
  void LoadFirstScene();

  std::optional<Pass> PollWindow(bool inputLive, double& dt);
  Pass Tick(double dt);
  bool LastFrame() const;
  void WriteTrace(bool lastFrame);
  void Draw();
  bool ShotDue(double now) const;
  void SetBackground(bool b);

  // Nothing of the run's hooks outlives it, even when it ends by an exception.
  struct Unhook {
    bool set = false, replay = false;
    ~Unhook();
  };
  // The device facts a replay set go back to none.
  struct DeviceFacts {
    bool set = false;
    ~DeviceFacts();
  };

  // Declared in the order they start; they go in the reverse one.
  RunPlan& plan_;
  const Options& o_;
  uint32_t seed_ = 1;
  ads::Host::Config adSettings_;
  bool devices_ = false;
  std::optional<SdlSession> sdl_;
  // Events are collected only for the trace: with none, nothing would ever empty the list.
  nlohmann::json events_ = nlohmann::json::array();
  TraceListeners listeners_;
  std::optional<Display> display_;
  std::optional<Media> media_;
  RecordingHeader header_;
  std::unique_ptr<engine::Settings> settings_;
  std::unique_ptr<engine::Engine> eng_;
  std::unique_ptr<ads::Host> adHost_;  // before any ad can show, gone before the engine
  std::unique_ptr<ScriptPlayer> player_;
  std::vector<bool> shotTaken_;
  bool background_ = false;
  std::string failure_;  // what could not be written; the run ends with it after this frame
  std::unique_ptr<InputRouter> router_;
  RecordingSink sink_;
  uint64_t adPosts_ = 0;
  std::unique_ptr<ReplaySource> replay_;
  Unhook unhook_;
  std::unique_ptr<DesktopInput> desk_;
  DeviceFacts replayedFacts_;
  std::unique_ptr<Autopilot> autopilot_;
  double step_ = 1.0 / 60.0;
  Uint64 last_ = 0;
  int64_t sinceRow_ = 0;
  bool drawn_ = false;
  int64_t presentedAt_ = 0;
  int exitCode_ = 0;
};

}  // namespace app
