/*
 * Turns the command line into an Options value, or throws OptionsError at the first argument it
 * cannot take. ParseOptions walks the arguments once, handles the headless and help flags itself
 * and offers the rest to NumberOption, then to FileOption; both answer false for a name they do
 * not have. A value is fetched through a callback that moves the loop's index on, so a second
 * argument is used up only when an option asks for it. Ranges are checked as values are read,
 * combinations only after the last argument, so options may come in either order.
 */
#include "app/Options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <type_traits>

#include "engine/Http.h"
#include "engine/Numbers.h"

namespace app {

namespace {

constexpr double kMinFixedDt = 1e-4;

// The whole text has to be the number: "12" passes, "12px" and "" are refused. For an unsigned T a
// minus sign is refused as well, so --seed -1 is an error and does not wrap round to a large seed.
template <class T>
T Number(const std::string& opt, const std::string& text) {
  auto bad = [&] { return OptionsError{opt + ": not a number: '" + text + "'"}; };
  if constexpr (std::is_floating_point_v<T>) {
    std::optional<double> d = engine::ParseDouble(text);
    if (!d) throw bad();
    return *d;
  } else {
    T v{};
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    // from_chars reports success for "12x" and just stops at the x, so comparing p with end is
    // what catches trailing text. A value too large for T comes back in ec.
    if (text.empty() || ec != std::errc() || p != end) throw bad();
    return v;
  }
}

// Options keep "not given" as an empty path, so an empty value would silently mean the default
// (for --data-dir, the player's real save folder).
const std::string& Path(const std::string& opt, const std::string& text) {
  if (text.empty()) throw OptionsError{opt + ": must not be empty"};
  return text;
}

using Value = std::function<const std::string&()>;

// The screen, the clock and the length of the run; false for another option.
bool NumberOption(const std::string& a, const Value& value, Options& o) {
  if (a == "--size") {
    // With "720x1280" the x is at 3, giving "720" and "1280". Only the first x splits, so
    // "720x1280x2" leaves "1280x2", which Number refuses.
    const std::string& v = value();
    auto x = v.find('x');
    if (x == std::string::npos) throw OptionsError{"--size: expected WxH, got '" + v + "'"};
    o.width = Number<int>("--size", v.substr(0, x));
    o.height = Number<int>("--size", v.substr(x + 1));
    if (o.width < 16 || o.height < 16 || o.width > 8192 || o.height > 8192)
      throw OptionsError{"--size: each side must be 16 to 8192 pixels"};
  } else if (a == "--scene") {
    o.scene = Number<int>(a, value());
    if (o.scene != 0 && o.scene != 1) throw OptionsError{"--scene: 0 (home) or 1 (race)"};
  } else if (a == "--seed") {
    o.seed = Number<uint32_t>(a, value());
  } else if (a == "--fixed-dt") {
    // The range test below is negated so that NaN, for which both comparisons are false, is
    // refused too. The 1e-12 lets a rounded third through: 0.333333333334 passes, 0.3334 does not.
    double s = Number<double>(a, value());
    // Below a tenth of a millisecond a run of any length takes too many frames to finish.
    if (!(s >= kMinFixedDt && s <= 1.0 / 3.0 + 1e-12))
      throw OptionsError{"--fixed-dt: must be from 1e-4 to 1/3 seconds"};
    o.fixedDt = s;
  } else if (a == "--frames") {
    o.frames = Number<int64_t>(a, value());
    if (*o.frames < 0) throw OptionsError{"--frames: must not be negative"};
  } else if (a == "--seconds") {
    o.seconds = Number<double>(a, value());
    // The first test also refuses NaN, the second infinity. Zero is accepted.
    if (!(*o.seconds >= 0) || !std::isfinite(*o.seconds)) throw OptionsError{"--seconds: must not be negative"};
  } else if (a == "--no-render") {
    o.noRender = true;
  } else {
    // No branch ran, so value() was not called and the index still stands on the option's name
    // when FileOption looks at it.
    return false;
  }
  return true;
}

// Input, ads, app data, the trace and the folders; false for another option.
bool FileOption(const std::string& a, const Value& value, Options& o) {
  if (a == "--script") {
    o.script = Path(a, value());
  } else if (a == "--autopilot") {
    o.autopilot = true;
  } else if (a == "--ads") {
    std::string error;
    o.ads = ads::Host::ParseConfig(value(), error);
    if (!o.ads) throw OptionsError{error};
  } else if (a == "--app-data-url") {
    const std::string& v = value();
    std::string why;
    // The address is checked while parsing, so an unusable one ends the start with a message that
    // carries the reason IsFetchable gave.
    if (!engine::Http::IsFetchable(v, &why)) throw OptionsError{"--app-data-url: " + why + ": '" + v + "'"};
    o.appDataUrl = v;
  } else if (a == "--no-traffic") {
    o.traffic = false;
  } else if (a == "--trace") {
    o.trace = Path(a, value());
  } else if (a == "--frame-times") {
    o.frameTimes = Path(a, value());
  } else if (a == "--trace-every") {
    o.traceEvery = Number<int>(a, value());
    // 1 writes every frame; zero and negative steps are refused here, before the interval is used.
    if (o.traceEvery < 1) throw OptionsError{"--trace-every: must be at least 1"};
  } else if (a == "--trace-from") {
    o.traceFrom = Number<double>(a, value());
    if (!(o.traceFrom >= 0)) throw OptionsError{"--trace-from: time must not be negative"};
  } else if (a == "--screenshot") {
    const std::string& v = value();
    // The first colon splits, so the file name may hold more of them: "2.5:a:b.png" is time 2.5
    // and file "a:b.png". "2.5:" has no file name and is refused.
    auto c = v.find(':');
    if (c == std::string::npos || c + 1 >= v.size()) throw OptionsError{"--screenshot: expected T:FILE"};
    double t = Number<double>(a, v.substr(0, c));
    if (!(t >= 0)) throw OptionsError{"--screenshot: time must not be negative"};
    // Added to the list, where the other options overwrite their earlier value. The order is that
    // of the command line, not of the times.
    o.screenshots.push_back({t, v.substr(c + 1)});
  } else if (a == "--data-dir") {
    o.dataDir = Path(a, value());
  } else if (a == "--cache-dir") {
    o.cacheDir = Path(a, value());
  } else if (a == "--assets") {
    o.assets = Path(a, value());
  } else if (a == "--record") {
    o.record = Path(a, value());
  } else if (a == "--replay") {
    o.replay = Path(a, value());
  } else if (a == "--check-app-data") {
    o.checkAppData = Path(a, value());
  } else {
    return false;
  }
  return true;
}

// Options that cannot go together.
void CheckTogether(const Options& o, size_t count, const std::string& fromRecording) {
  // The count is of raw arguments, so 2 is this option and its value. Adding even a plain flag
  // such as --headless makes it 3.
  if (!o.checkAppData.empty() && count != 2)
    throw OptionsError{"--check-app-data: takes no other option"};
  if (!o.replay.empty()) {
    if (!o.record.empty()) throw OptionsError{"--replay: a replay is not recorded again (drop --record)"};
    // Settings the recording brings would be overridden or ignored if given as well, so the first
    // one found is named in the error.
    if (!fromRecording.empty()) throw OptionsError{"--replay: " + fromRecording + " is set by the recording"};
  }
  // ParseOptions turns headless on for a replay only after these checks, so here and in the next
  // test a replay has to be asked about separately.
  if (o.noRender && !o.headless && o.replay.empty()) throw OptionsError{"--no-render needs --headless"};
  if (!o.frameTimes.empty() && (o.headless || !o.replay.empty()))
    throw OptionsError{"--frame-times needs a window: a headless run presents nothing"};
}

}  // namespace

// The defaults and ranges in this text are copies (720x1280 from Options, 1e-4 to 1/3 from
// NumberOption), so a change there has to be made here too.
const char* HelpText() {
  return "usage: laneblaze [options]\n"
         "  --headless            no window and no sound device; draws in software off-screen\n"
         "  --size WxH            the game's screen size in pixels (default 720x1280)\n"
         "  --scene N             the scene loaded first (0 home, 1 race)\n"
         "  --seed N              seed of the game's random numbers (headless default 1)\n"
         "  --fixed-dt S          every frame lasts S seconds, 1e-4 <= S <= 1/3 (headless default 1/60)\n"
         "  --frames N            stop after N frames\n"
         "  --seconds S           stop after the frame whose real time reaches S\n"
         "  --no-render           headless: skip drawing except for screenshots\n"
         "  --script FILE         input events, one per line: T press|release|tap X Y, T hold X Y D,\n"
         "                        T tapobj NAME, T back, T tilt AX, T background, T foreground\n"
         "                        (at most 4 MiB)\n"
         "  --autopilot           a driving bot plays\n"
         "  --ads KEY=VALUE,...   the ad stand-in: init, latency, fill, length, autoclose, reward,\n"
         "                        openfail (headless without it: ads never load)\n"
         "  --app-data-url URL    fetch the app-data document from URL (http or https); headless runs\n"
         "                        without it make no request\n"
         "  --no-traffic          nothing is spawned on the road (scenario tests of the car and the road)\n"
         "  --trace FILE          one JSON object per frame (exit 1 if it cannot be written)\n"
         "  --trace-every K       write every K-th frame (and the last), carrying all events\n"
         "  --trace-from T        write no row before the first frame whose real time reaches T\n"
         "                        (the events of the frames before it are left out)\n"
         "  --frame-times FILE    a window: a line per present, 'T N C': its CLOCK_MONOTONIC time T in\n"
         "                        microseconds, the N frames run since the line before (a still picture\n"
         "                        presents nothing) and the pacer's CPU time C over them in microseconds\n"
         "                        (exit 1 if it cannot be written)\n"
         "  --screenshot T:FILE   a PNG of the first frame whose real time reaches T (repeatable;\n"
         "                        exit 1 if it cannot be written)\n"
         "  --data-dir DIR        the settings folder (default: the system's app data folder)\n"
         "  --cache-dir DIR       the folder of rasterised art (default: $XDG_CACHE_HOME/laneblaze/raster,\n"
         "                        or ~/.cache/laneblaze/raster)\n"
         "  --assets DIR          the folder that holds art/ (default: found next to the program)\n"
         "  --record FILE         record the run (a window run also records the last run as\n"
         "                        last-run.lbrec in the data folder)\n"
         "  --replay FILE         replay a recording headless; it brings its own seed, size, scene,\n"
         "                        settings, ads and app data, so options that set those are errors.\n"
         "                        Settings live in a fresh temporary folder unless --data-dir is given\n"
         "  --check-app-data URL  fetch an app-data document (http, https or a file) and its pictures\n"
         "                        as the game would, print a line per slot and exit: 0 when every\n"
         "                        slot with a package would show, 1 when not; opens no window\n"
         "  --help                this text\n";
}

// The arguments come without the program's name, since reading starts at index 0. An option given
// twice keeps its last value, except --screenshot, which collects them.
Options ParseOptions(const std::vector<std::string>& args) {
  Options o;
  std::string fromRecording;  // the first option that a replay takes from its recording
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Noted even when no --replay has been seen, since it may still follow. Only option names are
    // compared, as values have been stepped over. An option that a recording starts to bring
    // itself has to be added to this list.
    for (const char* r : {"--size", "--scene", "--seed", "--fixed-dt", "--script", "--autopilot", "--ads",
                          "--app-data-url", "--no-traffic"})
      if (a == r && fromRecording.empty()) fromRecording = a;
    // For "--seed 5" the index moves from the name to the 5, and the loop's own step then goes on
    // to the next option. The reference a stays on the name, so messages remain right after the
    // move. The next argument is taken whatever it looks like, even if it starts with dashes.
    Value value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw OptionsError{a + ": missing value"};
      return args[++i];
    };
    if (a == "--headless") {
      o.headless = true;
    } else if (a == "--help" || a == "-h") {
      // Parsing goes on after this, so a wrong option later in the line still throws.
      o.help = true;
    } else if (!NumberOption(a, value, o) && !FileOption(a, value, o)) {
      throw OptionsError{"unknown option '" + a + "' (see --help)"};
    }
  }
  CheckTogether(o, args.size(), fromRecording);
  // A replay counts as headless whether or not --headless was given, so later code has one field
  // to ask.
  if (!o.replay.empty()) o.headless = true;
  return o;
}

}  // namespace app
