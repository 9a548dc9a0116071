#pragma once
// All the app calls of the ad SDK while it runs: a frame tick, a hook for the work the SDK hands
// to the main thread and the close button of the ad that covers the game. A port to a phone's
// own SDK offers these same calls, so it replaces src/ads and nothing above it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "ads/Settings.h"
#include "engine/Object.h"

namespace ads {

class HouseAds;

// The SDK's part of one run: made before any ad can show, gone before the engine.
class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Once a frame, after the engine's frame: the SDK's timers and callbacks, which go on while an
  // ad freezes the game, then the ad on screen, so a tap or back key that closes it never
  // reaches the game.
  void Frame();

  // Where work the SDK hands to the main thread goes instead of the engine's next frame; called
  // on the thread that posts. Null: the engine's next frame again.
  static void SetPostHook(std::function<void(std::function<void()>)> hook);

  // While a full-screen ad covers the game, its close button is all there is to press (null
  // while it has none).
  static bool Covering();
  static engine::GameObject* CloseButton();

  // How the SDK behaves in a run. The stand-in's is its latency, fill rate and failures
  // (`--ads KEY=VALUE,...`); a port's own SDK brings its own.
  using Config = Settings;
  // The command line's text over the defaults; none, with `error` one line, when it is bad.
  static std::optional<Config> ParseConfig(const std::string& text, std::string& error);
  // Without one, a window's ads load and show; a headless run's loads never complete.
  static Config DefaultConfig(bool headless);
  // The SDK's part of a run starts from `config`, its chances drawn from `seed`; returns what
  // it runs by, for a recording.
  static Config Configure(Config config, std::uint32_t seed);
  // As a recording keeps it, and back: ConfigFrom throws std::runtime_error naming the field.
  static nlohmann::json ConfigJson(const Config& config);
  static Config ConfigFrom(const nlohmann::json& j);
  // Back to a fresh process's state: nothing initialised, loaded or showing.
  static void Reset();

 private:
  std::unique_ptr<HouseAds> house_;
};

}  // namespace ads
