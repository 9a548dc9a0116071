/*
 * Runs the ad SDK on one process-wide state: requests queue an initialisation or a load with a due
 * time, and Tick completes what is due, flushes the queued ad events and counts down the ad on
 * screen. A close or click from the player fires its event at once, without waiting for a tick.
 * Callbacks may call back into the SDK, so entries leave their lists before they run.
 */
#include "ads/Sdk.h"

#include <algorithm>
#include <utility>

#include "ads/Internal.h"
#include "ads/MobileAds.h"
#include "engine/Engine.h"
#include "engine/Events.h"
#include "engine/Log.h"
#include "engine/Tasks.h"
#include "engine/Time.h"

namespace ads {

namespace detail {

State& S() {
  static State state;
  return state;
}

double Now() { return engine::Time::realtime(); }

void Trace(const std::string& call, nlohmann::json data) {
  nlohmann::json e = {{"ad", "sdk"}, {"call", call}};
  e.update(data);
  engine::Events::Emit(std::move(e));
}

std::string Name(AdKind kind, const char* what) {
  return std::string(kind == AdKind::Rewarded ? "RewardedAd." : "InterstitialAd.") + what;
}

// A 32-bit draw divided by 2^32 lies from 0 up to but not including 1. With a fill of 0.25, a draw
// of 1073741823 fills and 1073741824 does not.
bool Fills() {
  State& s = S();
  if (s.settings.fill <= 0) return false;
  if (s.settings.fill >= 1) return true;
  ++s.draws;
  return static_cast<double>(s.rng()) / 4294967296.0 < s.settings.fill;
}

// The outcome is drawn when the load starts, so the random sequence follows the order of requests,
// not of deliveries. A load that never completes draws nothing.
void ScheduleLoad(std::function<void(bool filled)> deliver) {
  State& s = S();
  if (!s.settings.loadsComplete) return;
  bool filled = Fills();
  s.loads.push_back({Now() + s.settings.latency, [deliver = std::move(deliver), filled] { deliver(filled); }});
}

LoadAdError NoFill() { return {3, "No fill."}; }

ResponseInfo NextResponse(const std::string& adUnitId) {
  return {"standin-" + std::to_string(++S().responses), adUnitId};
}

// After the swap a handler can queue more events without disturbing the loop; those wait for the
// next flush.
void FlushEvents() {
  std::vector<std::function<void()>> events;
  events.swap(S().events);
  for (auto& e : events) e();
}

}  // namespace detail

using detail::S;

void MobileAds::Initialize(std::function<void(InitializationStatus)> onComplete) {
  detail::Trace("MobileAds.Initialize");
  S().inits.push_back({detail::Now() + S().settings.init, std::move(onComplete)});
}

namespace {
std::function<void(std::function<void()>)> postHook;
}  // namespace

void Sdk::SetPostHook(std::function<void(std::function<void()>)> hook) { postHook = std::move(hook); }

void MobileAdsEventExecutor::ExecuteInUpdate(std::function<void()> action) {
  if (postHook) {
    postHook(std::move(action));
    return;
  }
  // No frame ever runs without an engine, so there is nowhere to run it.
  if (engine::Engine::Exists()) engine::Engine::Get().Post(std::move(action));
}

void Sdk::Configure(const Settings& settings) {
  S().settings = settings;
  S().rng.seed(settings.seed);
}

const Settings& Sdk::settings() { return S().settings; }

void Sdk::Tick() {
  detail::State& s = S();
  const double now = detail::Now(), eps = engine::Time::kEpsilon;

  for (size_t i = 0; i < s.inits.size();) {
    if (now < s.inits[i].due - eps) {
      ++i;
      continue;
    }
    auto done = std::move(s.inits[i].done);
    s.inits.erase(s.inits.begin() + static_cast<std::ptrdiff_t>(i));
    // A real SDK completes on a thread of its own; a throw there would end the app.
    bool threw = false;
    auto complete = engine::Tasks::SubmitToWorker([&] {
      if (!done) return;
      try {
        done(InitializationStatus{});
      } catch (...) {
        threw = true;
      }
    });
    // The task holds references to `done` and `threw`, so this turn of the loop must not end
    // before it has finished.
    complete->Wait();
    detail::Trace("MobileAds.InitComplete");
    if (threw) engine::Log::Warn("ads: the initialisation's completion threw");
  }

  // Loads started while these are delivered wait for a later tick.
  std::vector<detail::PendingLoad> due;
  auto ready = [&](const detail::PendingLoad& l) { return now >= l.due - eps; };
  std::copy_if(s.loads.begin(), s.loads.end(), std::back_inserter(due), ready);
  s.loads.erase(std::remove_if(s.loads.begin(), s.loads.end(), ready), s.loads.end());
  // Loads started with due times 2.0, 1.5 and 2.0 go out 1.5 first, then the two at 2.0 in the
  // order they started.
  std::stable_sort(due.begin(), due.end(), [](auto& a, auto& b) { return a.due < b.due; });
  for (auto& l : due) l.deliver();

  // Comes after the loads, so an ad shown from a load callback reports its opening in this same
  // tick.
  detail::FlushEvents();

  if (auto ad = s.showing.ad) {
    // An ad of length 30 opened at 100 has 18 left at 112. A rest within eps becomes exactly 0,
    // which the reward test relies on.
    double remaining = std::max(0.0, s.showing.length - (now - s.showing.openedAt));
    if (remaining <= eps) remaining = 0;
    if (ad->kind() == AdKind::Rewarded && !s.showing.rewarded && remaining == 0) {
      s.showing.rewarded = true;
      Reward r{"coins", s.settings.reward};
      detail::Trace("RewardedAd.Reward", {{"type", r.type}, {"amount", r.amount}});
      // Runs a copy, because a callback that closes the ad clears `showing` and would destroy the
      // function while it runs.
      if (auto onReward = s.showing.onReward) onReward(r);
    }
    // The headless presenter may close the ad from in here.
    if (s.showing.ad == ad) s.presenter->Countdown(remaining);
  }
}

void Sdk::OnUserClosed() {
  detail::State& s = S();
  if (!s.showing.ad) return;
  detail::FlushEvents();  // an open that has not been reported yet comes first
  if (!s.showing.ad) return;
  auto ad = std::move(s.showing.ad);
  // The slot is emptied and the presenter closed before the event fires, so a handler can show the
  // next ad without this close taking it down. A destroyed ad still leaves the screen but reports
  // nothing.
  s.showing = {};
  s.presenter->Close();
  if (ad->destroyed()) return;
  detail::Trace(detail::Name(ad->kind(), "OnAdFullScreenContentClosed"));
  ad->OnAdFullScreenContentClosed.Invoke();
}

void Sdk::OnUserClicked() {
  auto ad = S().showing.ad;
  if (!ad || ad->destroyed()) return;
  detail::Trace(detail::Name(ad->kind(), "OnAdClicked"));
  ad->OnAdClicked.Invoke();
}

bool Sdk::FullScreenShowing() { return S().showing.ad != nullptr; }

void Sdk::SetPresenter(Presenter* presenter) { S().presenter = presenter ? presenter : &S().headless; }
Presenter& Sdk::presenter() { return *S().presenter; }
HeadlessPresenter& Sdk::headlessPresenter() { return S().headless; }

std::vector<std::shared_ptr<BannerView>> Sdk::Banners() {
  std::vector<std::shared_ptr<BannerView>> out;
  for (auto& w : S().banners)
    if (auto b = w.lock()) out.push_back(std::move(b));
  return out;
}

uint64_t Sdk::fillDraws() { return S().draws; }

// Pending work is dropped without running: no load callback, queued event or close is reported.
void Sdk::Reset() {
  detail::State& s = S();
  s.inits.clear();
  s.loads.clear();
  s.events.clear();
  s.showing = {};
  // A presenter set from outside may be gone by now: only the headless one is told.
  s.presenter = &s.headless;
  s.headless.Close();
  s.banners.clear();
  s.settings = Settings::NeverComplete();
  s.rng.seed(s.settings.seed);
  s.draws = 0;
  s.responses = 0;
  postHook = nullptr;
}

void HeadlessPresenter::Open(AdKind kind, double length) {
  open_ = true;
  kind_ = kind;
  remaining_ = length;
}

void HeadlessPresenter::Countdown(double remaining) {
  remaining_ = remaining;
  // Tick grants the reward before it calls this, so a rewarded ad that closes itself here has
  // already paid out.
  if (remaining <= 0 && Sdk::settings().autoclose) Sdk::OnUserClosed();
}

}  // namespace ads
