#pragma once
// The stand-in's state, shared by its source files. Main-thread only: an initialisation's
// completion runs on a worker, but the tick that hands it over waits for it.
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ads/BannerView.h"
#include "ads/FullScreenAd.h"
#include "ads/Presenter.h"
#include "ads/Settings.h"

namespace ads::detail {

// One initialisation: the tick that reaches `due` runs the completion on a worker and waits for
// it, so the completion's post is in before the frame ends.
struct PendingInit {
  double due = 0;
  std::function<void(InitializationStatus)> done;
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
  std::vector<PendingInit> inits;
  std::vector<PendingLoad> loads;       // in the order they started
  std::vector<std::function<void()>> events;  // ad events due at the next tick
  Showing showing;
  std::vector<std::weak_ptr<BannerView>> banners;
  uint64_t responses = 0;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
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
