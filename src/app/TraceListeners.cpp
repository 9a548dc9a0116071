/*
 * Routes the engine's events, log lines, sounds and opened links into one JSON array. The lambdas
 * hold that array by reference, so it must outlive this object, whose destructor unhooks them.
 */
#include "app/TraceListeners.h"

#include <string>

#include "engine/Audio.h"
#include "engine/Events.h"
#include "engine/Log.h"
#include "engine/Url.h"

namespace app {

void TraceListeners::Collect(nlohmann::json& events) {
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

TraceListeners::~TraceListeners() {
  // Still zero when Collect never ran; the engine's single listener slots are then left alone.
  if (!logId_) return;
  engine::Log::RemoveListener(logId_);
  engine::Events::SetListener(nullptr);
  engine::Audio::SetListener({});
  engine::Url::SetListener(nullptr);
}

}  // namespace app
