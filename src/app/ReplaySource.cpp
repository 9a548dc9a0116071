/*
 * Plays a recording back one record ahead: next_ is the frame about to run, and EndFrame checks
 * the finished frame against it before Fetch replaces it. Idle records are used up between frames,
 * so StartFrame meets only real ones. Ad callbacks pair up by number, and whichever of Hold and
 * Release comes second posts the work to the engine.
 */
#include "app/ReplaySource.h"

#include <string>
#include <utility>

#include "app/UsageError.h"
#include "engine/Engine.h"
#include "engine/Http.h"
#include "engine/Input.h"
#include "engine/Render.h"
#include "engine/Time.h"

namespace app {

void HeldPosts::Hold(std::function<void()> fn) {
  std::lock_guard lock(m_);
  // Numbers follow posting order from 0, as the recording side counts them, so a match relies on
  // the same order.
  uint64_t n = next_++;
  // If Release(3) ran before the fourth Hold, 3 waits in late_; that Hold draws n = 3 and posts
  // without storing.
  if (late_.erase(n)) {
    // Its frame has passed already: the replay has gone its own way; run it at once.
    if (engine::Engine::Exists()) engine::Engine::Get().Post(std::move(fn));
    return;
  }
  held_[n] = std::move(fn);
}

bool HeldPosts::Release(uint64_t n) {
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

void ReplaySource::SetDeviceFacts() const {
  engine::Input::SetHasAccelerometer(reader_.header().hasAccelerometer);
  engine::Input::SetControllerConnected(reader_.header().controllerConnected);
  engine::Input::SetHasTouchScreen(reader_.header().hasTouchScreen);
}

void ReplaySource::Fetch() {
  next_ = reader_.Next();
  if (next_ && !next_->idle)
    for (const auto& h : next_->http) engine::Http::Supply(h);
}

// Window passes in the background that ran no frame: their input, and nothing else.
void ReplaySource::RunIdles(InputRouter& router) {
  while (next_ && next_->idle) {
    // Clears the previous pass's input, as Run::Frame does before a real frame.
    engine::Input::BeginFrame();
    for (const InputEvent& e : next_->input) router.Apply(e);
    Fetch();
  }
}

// Needs a fetched frame; Run::Frame checks done() first.
double ReplaySource::StartFrame(InputRouter& router) {
  for (const InputEvent& e : next_->input) router.Apply(e);
  if (next_->redraw) engine::Renderer::Invalidate();
  for (uint64_t n : next_->adRan)
    if (!held_.Release(n)) Diverge("ad callback " + std::to_string(n) + " was not posted in time");
  return next_->dt;
}

void ReplaySource::EndFrame(InputRouter& router) {
  if (engine::Time::frameCount() != next_->frame) Diverge("frame " + std::to_string(next_->frame) + " expected");
  for (const auto& h : engine::Http::TakeUnclaimed())
    Diverge("HTTP request " + std::to_string(h.n) + " for '" + h.url + "' was not made");
  Fetch();
  RunIdles(router);
}

void ReplaySource::Diverge(const std::string& what) {
  // Later mismatches stay silent, and frames keep running on recorded input.
  if (std::exchange(diverged_, true)) return;
  PrintError("the replay left its recording at frame " + std::to_string(engine::Time::frameCount()) + ": " + what +
             "; HTTP requests fail from here on");
  engine::Http::FailReplay();
}

}  // namespace app
