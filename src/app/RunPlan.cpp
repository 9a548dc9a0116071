/*
 * Turns the parsed options into a RunPlan. A replay first overwrites the options its recording
 * fixes, so the script, art folder and output files after it are resolved from the final values,
 * and a replay's data folder is filled last. A step that fails throws UsageError, and the plan's
 * owning pointers then close the files opened so far and remove a temporary folder.
 */
#include "app/RunPlan.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <SDL.h>

#include <system_error>

#include <stdlib.h>

#include "app/AssetLookup.h"

namespace app {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::error_code ec;
  std::string pattern = (fs::temp_directory_path(ec) / "laneblaze-replay-XXXXXX").string();
  // On an error temp_directory_path returns an empty path, which would leave the pattern relative
  // to the working directory.
  if (ec) pattern = "/tmp/laneblaze-replay-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs the string's own buffer. On failure path_ stays
  // empty, which PrepareReplayData checks for.
  if (mkdtemp(pattern.data())) path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) fs::remove_all(path_, ec);
}

fs::path DataDir(const Options& o) {
  if (!o.dataDir.empty()) return o.dataDir;
  if (char* p = SDL_GetPrefPath("Velmora", "LaneBlaze")) {
    fs::path d(p);
    // SDL hands over ownership of the string, so it is copied into the path before being freed.
    SDL_free(p);
    return d;
  }
  return ".";
}

namespace {

// A replay starts as its recording did.
void TakeFromRecording(RunPlan& plan) {
  plan.replay = std::make_unique<RecordingReader>(plan.o.replay);
  const RecordingHeader& h = plan.replay->header();
  Options& o = plan.o;
  o.headless = true;
  o.seed = h.seed;
  o.width = h.width;
  o.height = h.height;
  o.scene = h.scene;
  o.ads = h.ads;
  o.traffic = h.traffic;
  o.fixedDt = h.fixedDt;
  o.autopilot = h.autopilot;
}

#ifdef __EMSCRIPTEN__
// Under node the program is its .js file, wherever it lies (SDL says "/"); a page has none.
// clang-format off
EM_JS(char*, lb_program_dir, (), {
  if (typeof process === 'undefined' || !process.argv || !process.argv[1]) return 0;
  var dir = require('path').dirname(require('fs').realpathSync(process.argv[1])) + '/';
  var n = lengthBytesUTF8(dir) + 1, p = _malloc(n);
  stringToUTF8(dir, p, n);
  return p;
});
// clang-format on
#endif

// Where the program lies, with a trailing slash; empty when that cannot be told.
fs::path ProgramDir() {
#ifdef __EMSCRIPTEN__
  if (char* d = lb_program_dir()) {
    fs::path dir = d;
    free(d);
    return dir;
  }
#endif
  fs::path base;
  if (char* b = SDL_GetBasePath()) {
    base = b;
    SDL_free(b);
  }
  return base;
}

// Without its art the game would run as empty boxes, so it stops instead.
fs::path ArtFolder(const Options& o) {
  fs::path base = ProgramDir();
  AssetLookup art = app::FindAssets(o.assets, base);
  // A named folder without art is a bad argument.
  if (art.dir.empty()) throw UsageError{art.error, o.assets.empty() ? 1 : 2};
  return art.dir;
}

// Opening truncates, so this runs after the script and art checks: a bad script leaves an earlier
// trace as it was.
void OpenOutputs(RunPlan& plan) {
  const Options& o = plan.o;
  if (!o.trace.empty()) {
    plan.trace = std::make_unique<std::ofstream>(o.trace, std::ios::trunc);
    if (!*plan.trace) throw UsageError{"cannot write trace '" + o.trace + "'"};
  }
  if (!o.frameTimes.empty()) {
    plan.frameTimes = std::make_unique<std::ofstream>(o.frameTimes, std::ios::trunc);
    if (!*plan.frameTimes) throw UsageError{"cannot write frame times '" + o.frameTimes + "'"};
  }
  if (!o.record.empty()) {
    // Stored before it is opened, so that the message below can still ask it for failure().
    plan.recorders.push_back(std::make_unique<Recorder>());
    if (!plan.recorders.back()->Open(o.record))
      throw UsageError{"cannot write recording '" + o.record + "': " + plan.recorders.back()->failure()};
  }
}

// Puts the recorded settings file (or its absence) into the replay's data folder.
bool PlaceSettingsFile(const fs::path& dir, const std::optional<std::string>& bytes) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  // No bytes means the recording had no settings file, so one left in a named folder has to go.
  // Removing a file that does not exist sets no error.
  if (!bytes) {
    fs::remove(dir / "settings.json", ec);
    return !ec;
  }
  std::ofstream out(dir / "settings.json", std::ios::binary | std::ios::trunc);
  out << *bytes;
  // Closing flushes the buffer, so a write that fails only then still shows in the stream state
  // returned below.
  out.close();
  return static_cast<bool>(out);
}

void PrepareReplayData(RunPlan& plan) {
  const Options& o = plan.o;
  if (o.dataDir.empty()) {
    // The plan owns the temporary folder, so it lasts as long as the plan. A folder named by the
    // user is used directly and stays afterwards.
    plan.replayData = std::make_unique<TempFolder>();
    if (plan.replayData->path().empty()) throw UsageError{"cannot make a data folder for the replay", 1};
    plan.dataDir = plan.replayData->path();
  } else {
    plan.dataDir = o.dataDir;
  }
  if (!PlaceSettingsFile(plan.dataDir, plan.replay->header().settingsFile))
    throw UsageError{"cannot write the recorded settings into '" + plan.dataDir.string() + "'",
                     o.dataDir.empty() ? 1 : 2};
}

}  // namespace

RunPlan MakePlan(const Options& given) {
  RunPlan plan;
  plan.o = given;
  if (!given.replay.empty()) TakeFromRecording(plan);
  if (!plan.o.script.empty()) plan.script = LoadScript(plan.o.script);
  plan.assets = ArtFolder(plan.o);
  OpenOutputs(plan);
  if (plan.replay) PrepareReplayData(plan);
  return plan;
}

void ReportCutReplay(const RunPlan& plan) {
  if (plan.replay && plan.replay->cut())
    PrintError("the recording '" + plan.o.replay + "' was cut off after frame " +
               std::to_string(plan.replay->frames()) + "; replayed up to there");
}

}  // namespace app
