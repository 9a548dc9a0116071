#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ads/Host.h"
#include "app/UsageError.h"

namespace app {

struct Screenshot {
  double time = 0;
  std::string file;
};

struct Options {
  bool headless = false;
  int width = 720, height = 1280;
  int scene = 0;
  std::optional<uint32_t> seed;
  std::optional<double> fixedDt;
  std::optional<int64_t> frames;
  std::optional<double> seconds;
  bool noRender = false;
  std::string script;
  bool autopilot = false;
  bool traffic = true;
  std::string trace;
  // A window's presents, one line each, to measure its pacing from outside.
  std::string frameTimes;
  int traceEvery = 1;
  double traceFrom = 0;  // no rows before this real time
  std::vector<Screenshot> screenshots;
  std::string dataDir;
  std::string cacheDir;  // rasterised art; the system's cache folder when empty
  std::string assets;   // folder holding art/; found next to the program when empty
  // The ad stand-in's behaviour; none: a headless run's loads never complete.
  std::optional<ads::Host::Config> ads;
  // Where the app-data document is fetched from; none: the build's address in a window, and
  // no request at all headless.
  std::optional<std::string> appDataUrl;
  // Where this run is recorded; a window run also records into the data folder's last-run.lbrec.
  std::string record;
  // A recording to play back headless; it brings the seed, size, settings and the rest.
  std::string replay;
  // Check an app-data document and its pictures as the game would, and do nothing else.
  std::string checkAppData;
  bool help = false;
};

using OptionsError = UsageError;

// Parses the command line; throws OptionsError with a one-line message.
Options ParseOptions(const std::vector<std::string>& args);
const char* HelpText();

}  // namespace app
