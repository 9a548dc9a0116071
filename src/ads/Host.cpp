/*
 * Connects the app to the ad SDK: each frame it ticks the SDK and then the house ad, it finds the
 * ad covering the game through two cached object handles, and it carries run settings between
 * text, JSON and the SDK. The static calls work on the SDK's process-wide state; a Host object
 * owns only the house ads. Reset also drops the post hook and the settings, so SetPostHook and
 * Configure have to come after it.
 */
#include "ads/Host.h"

#include "ads/HouseAd.h"
#include "ads/Sdk.h"
#include "engine/Engine.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace ads {

Host::Host() : house_(std::make_unique<HouseAds>()) {}

Host::~Host() = default;

void Host::Frame() {
  Sdk::Tick();
  house_->Frame();
}

void Host::SetPostHook(std::function<void(std::function<void()>)> hook) { Sdk::SetPostHook(std::move(hook)); }

namespace {
// Found by name once while an ad is up: a search over every live object each frame cost a fifth
// of a race frame's logic.
engine::Ref cover, coverClose;
}  // namespace

// The engine is frozen exactly while a full-screen ad is up, so a game that runs has none to
// look for; one that is up stays found until it goes.
bool Host::Covering() {
  engine::Engine& eng = engine::Engine::Get();
  if (!eng.frozen()) return false;
  // An empty or inactive handle triggers a new search. The button's handle is dropped with it, so
  // CloseButton looks for the button of the new cover.
  if (!cover || !cover->activeInHierarchy()) {
    cover = eng.Find(HouseAds::kRoot);
    coverClose = engine::Ref();
  }
  return static_cast<bool>(cover);
}

engine::GameObject* Host::CloseButton() {
  if (!Covering()) return nullptr;
  if (!coverClose || !coverClose->activeInHierarchy()) coverClose = engine::Engine::Get().Find(HouseAds::kClose);
  return coverClose.get();
}

std::optional<Host::Config> Host::ParseConfig(const std::string& text, std::string& error) {
  ParsedSettings parsed = ParseSettings(text);
  error = parsed.error;
  return parsed.settings;
}

Host::Config Host::DefaultConfig(bool headless) { return headless ? Settings::NeverComplete() : Settings{}; }

// `seed` replaces the one in `config`, and the returned copy holds it, so a recording keeps the
// seed the draws really came from.
Host::Config Host::Configure(Config config, std::uint32_t seed) {
  config.seed = seed;
  Sdk::Configure(config);
  return config;
}

nlohmann::json Host::ConfigJson(const Config& s) {
  return {{"init", s.init},         {"latency", s.latency},     {"fill", s.fill},
          {"length", s.length},     {"autoclose", s.autoclose}, {"reward", s.reward},
          {"openfail", s.openfail}, {"loads", s.loadsComplete}, {"seed", s.seed}};
}

namespace {
using nlohmann::json;

const json& Field(const json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) throw std::runtime_error(std::string("no ") + key);
  return *it;
}
double Num(const json& j, const char* key) {
  const json& v = Field(j, key);
  if (!v.is_number() || !std::isfinite(v.get<double>())) throw std::runtime_error(std::string(key) + " is not a number");
  return v.get<double>();
}
bool Bool(const json& j, const char* key) {
  const json& v = Field(j, key);
  if (!v.is_boolean()) throw std::runtime_error(std::string(key) + " is not true or false");
  return v.get<bool>();
}
// An integer may be stored signed or unsigned, so each kind is compared in its own type before the
// narrowing cast. 4294967295 passes, 4294967296 and -1 are out of range, and 7.0 is refused as not
// whole.
std::uint32_t Seed(const json& j) {
  const json& v = Field(j, "seed");
  if (!v.is_number_integer()) throw std::runtime_error("seed is not a whole number");
  const bool inRange = v.is_number_unsigned() ? v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
                                              : v.get<std::int64_t>() >= 0 &&
                                                    v.get<std::int64_t>() <= std::numeric_limits<std::uint32_t>::max();
  if (!inRange) throw std::runtime_error("seed is out of range");
  return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}
}  // namespace

// Needs each key that ConfigJson writes, with the right type, so a key added or renamed there must
// change here too; unknown keys are ignored.
Host::Config Host::ConfigFrom(const nlohmann::json& j) {
  if (!j.is_object()) throw std::runtime_error("ads is not an object");
  Settings s;
  s.init = Num(j, "init");
  s.latency = Num(j, "latency");
  s.fill = Num(j, "fill");
  s.length = Num(j, "length");
  s.autoclose = Bool(j, "autoclose");
  s.reward = Num(j, "reward");
  s.openfail = Bool(j, "openfail");
  s.loadsComplete = Bool(j, "loads");
  s.seed = Seed(j);
  return s;
}

void Host::Reset() { Sdk::Reset(); }

}  // namespace ads
