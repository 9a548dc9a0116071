#pragma once
// How the stand-in behaves: latency, fill rate and failures, so that every path can be made to
// happen. `--ads KEY=VALUE,...` sets them; a key that is not given keeps its default.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ads {

struct Settings {
  double init = 0.1;       // seconds until initialisation completes
  double latency = 0.5;    // seconds for a load
  double fill = 1;         // share of loads that succeed, 0 to 1; the rest fail with an error
  double length = 5;       // seconds a full-screen ad lasts
  bool autoclose = false;  // a headless ad closes by itself after `length`
  double reward = 10;      // the amount reported for a rewarded ad watched to the end
  bool openfail = false;   // showing fails to open full-screen content
  // Not a key: false for a headless run without --ads, whose loads never complete (no result,
  // no log line), so no ad ever covers the game.
  bool loadsComplete = true;
  // Not a key: the game's seed; `fill` draws from the stand-in's own generator.
  uint32_t seed = 1;

  static Settings NeverComplete() {
    Settings s;
    s.loadsComplete = false;
    return s;
  }
};

struct ParsedSettings {
  std::optional<Settings> settings;  // set when the text was good
  std::string error;                 // one line otherwise
};

// Reads "KEY=VALUE,..." over the defaults. An unknown or repeated key, or a bad value, is an error.
ParsedSettings ParseSettings(std::string_view text);

}  // namespace ads
