#pragma once
// The stand-in's state, shared by its source files. Everything here is main-thread only except
// InitJob, whose thread runs the initialisation's completion.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/BannerView.h"
#include "ads/FullScreenAd.h"
#include "ads/Presenter.h"
#include "ads/Settings.h"

namespace ads::detail {

// One initialisation: its thread waits until the tick that reaches `due` lets it run the
// completion, and that tick joins it, so the completion's post is in before the frame ends.
struct InitJob {
  enum class Go { Wait, Run, Cancel };
  std::mutex m;
  std::condition_variable cv;
  Go go = Go::Wait;
  double due = 0;
  std::function<void(InitializationStatus)> done;
  bool threw = false;  // written on the thread, read after the join
  std::thread thread;

  void Body();
  // Runs (or cancels) the completion and waits for it.
  void Release(Go how);
};

struct PendingLoad {
  double due = 0;
  std::function<void()> deliver;
};

struct Showing {
  std::shared_ptr<FullScreenAd> ad;
  double openedAt = 0, length = 0;
  std::function<void(Reward)> onReward;
  bool rewarded = false;
};

struct State {
  Settings settings = Settings::NeverComplete();
  std::mt19937 rng{1};
  uint64_t draws = 0;
  HeadlessPresenter headless;
  Presenter* presenter = &headless;
  std::vector<std::unique_ptr<InitJob>> inits;
  std::vector<PendingLoad> loads;       // in the order they started
  std::vector<std::function<void()>> events;  // ad events due at the next tick
  Showing showing;
  std::vector<std::weak_ptr<BannerView>> banners;
  uint64_t responses = 0;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // A thread still waiting is cancelled and joined before anything else goes.
  ~State() { CancelInits(); }
  void CancelInits();
};

State& S();
double Now();
void Trace(const std::string& call, nlohmann::json data = nlohmann::json::object());
std::string Name(AdKind kind, const char* what);  // "RewardedAd.<what>"
// One load's outcome; a fill of 0 or 1 never draws.
bool Fills();
// `deliver(filled)` runs from the tick once the latency has passed; never, while loads never complete.
void ScheduleLoad(std::function<void(bool filled)> deliver);
LoadAdError NoFill();
ResponseInfo NextResponse(const std::string& adUnitId);
// Delivers the ad events queued so far, in order.
void FlushEvents();

}  // namespace ads::detail
