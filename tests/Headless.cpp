/*
 * Two ways to run the game inside the test process. One hands app::Main a command line whose
 * folders are redirected, then reads the trace file it wrote back as one JSON row per line; the
 * lookup functions search those rows by object name, event kind or real time. The other builds an
 * engine by hand on a software renderer, for tests that need the live objects and what they draw.
 * Both keep their files in temporary folders, which are recorded with the process that made them
 * and removed by an exit handler.
 */
#include "Headless.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <vector>

#include <unistd.h>

#include "app/Game.h"
#include "app/ProcessState.h"
#include "engine/Assets.h"
#include "engine/Audio.h"
#include "engine/Engine.h"
#include "engine/Object.h"
#include "engine/Render.h"
#include "engine/Settings.h"
#include "game/GameParams.h"
#include "scenes/Scenes.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// The folders TempDir made, each with the process that made it: a forked child that exits
// normally must not take its parent's folders with it.
struct MadeDir {
  pid_t owner;
  fs::path path;
};
std::mutex& MadeLock() {
  static auto* m = new std::mutex;  // never destroyed: the exit handler still needs it
  return *m;
}
// Hold MadeLock while using the list; it is never destroyed, for the same reason as the lock.
std::vector<MadeDir>& Made() {
  static auto* made = new std::vector<MadeDir>;
  return *made;
}

// A test may leave a folder it made read-only; open it up again so its contents can go.
void RemoveTree(const fs::path& dir) {
  std::error_code ec;
  // remove_all reports failure as the largest uintmax_t, so an ordinary tree is gone here and the
  // walk below runs only after an error.
  if (fs::remove_all(dir, ec) != static_cast<std::uintmax_t>(-1) && !ec) return;
  // The iterator steps into a folder at increment, after the body has given the owner full rights
  // on it, so a locked folder is open by the time its contents are listed.
  for (auto it = fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    // is_directory and permissions both follow links; without the symlink test, a link could
    // change the rights of a folder outside the tree.
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  // The walk visits what lies below `dir` but not `dir` itself, and deleting its entries needs
  // write permission on it.
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(dir, ec);
}

// A forked child inherits both this handler and the list, so entries bearing its parent's pid are
// skipped.
void RemoveMadeDirs() {
  std::lock_guard lock(MadeLock());
  for (const MadeDir& d : Made())
    if (d.owner == ::getpid()) RemoveTree(d.path);
  Made().clear();
}

}  // namespace

std::string TempDir(const std::string& tag) {
  static int counter = 0;
  // A static initialiser, so the handler is registered once however many folders are made.
  static const bool registered = std::atexit(RemoveMadeDirs) == 0;
  (void)registered;
  const char* base = std::getenv("LB_TEST_TMP");
  fs::path root = base ? fs::path(base) : fs::temp_directory_path();
  std::lock_guard lock(MadeLock());
  // The pid alone is not unique everywhere: under node every wasm process is pid 42.
  static const std::string run = std::to_string(::getpid()) + "-" + std::to_string(std::random_device{}() % 1000000);
  fs::path dir = root / ("lb-" + run + "-" + tag + "-" + std::to_string(++counter));
  fs::remove_all(dir);
  fs::create_directories(dir);
  // The pid is asked for again because a forked child may have inherited `run` with its parent's
  // pid in it.
  Made().push_back({::getpid(), dir});
  return dir.string();
}

// Options are matched as whole arguments: {"--frames", "2"} gains both folders, while a list that
// already has "--data-dir" gains only the cache.
std::vector<std::string> WithOwnFolders(std::vector<std::string> args) {
  bool data = false, cache = false, replay = false;
  for (const std::string& a : args) {
    data = data || a == "--data-dir";
    cache = cache || a == "--cache-dir";
    replay = replay || a == "--replay";
  }
  // A replay makes a fresh data folder of its own unless told one; giving it one would change
  // what it does.
  if (!data && !replay) args.insert(args.end(), {"--data-dir", TempDir("data")});
  // One raster cache for the test process: the art is rasterised once, never into the player's.
  static const std::string processCache = TempDir("raster");
  if (!cache) args.insert(args.end(), {"--cache-dir", processCache});
  return args;
}

int RunGame(std::vector<std::string> args) { return app::Main(WithOwnFolders(std::move(args))); }

// "--render" is a word of this helper's own: it suppresses "--no-render" and is not passed on. The
// data folder is named here, so WithOwnFolders adds no second one.
Run RunHeadless(std::vector<std::string> args, const std::string& script, const std::string& dataDir) {
  Run run;
  std::string dir = TempDir("run");
  run.dataDir = dataDir.empty() ? dir + "/data" : dataDir;
  std::vector<std::string> full = {"--headless", "--data-dir", run.dataDir, "--trace", dir + "/trace.jsonl"};
  bool render = false;
  for (auto& a : args)
    if (a == "--render") render = true;
  if (!render) full.push_back("--no-render");
  for (auto& a : args)
    if (a != "--render") full.push_back(a);
  if (!script.empty()) {
    // The temporary stream closes at the end of the statement, so the whole script is on disk
    // before the game starts.
    std::ofstream(dir + "/script.txt") << script;
    full.push_back("--script");
    full.push_back(dir + "/script.txt");
  }
  run.exitCode = RunGame(full);
  std::ifstream in(dir + "/trace.jsonl");
  // A missing trace leaves `rows` empty; a malformed line makes parse throw.
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) run.rows.push_back(nlohmann::json::parse(line));
  return run;
}

// The result points into `row` and is good only as long as the row is.
const nlohmann::json* FindObject(const nlohmann::json& row, const std::string& name) {
  for (auto& o : row["objects"])
    if (o["name"] == name) return &o;
  return nullptr;
}

// Keeps the whole event object, where EventsIn keeps just the value stored under `kind`.
std::vector<std::pair<int64_t, nlohmann::json>> EventsOf(const std::vector<nlohmann::json>& rows,
                                                         const std::string& kind) {
  std::vector<std::pair<int64_t, nlohmann::json>> out;
  for (auto& r : rows)
    for (auto& e : r["events"])
      if (e.contains(kind)) out.emplace_back(r["frame"].get<int64_t>(), e);
  return out;
}

std::string DataDirWith(const nlohmann::json& settings) {
  std::string dir = TempDir("data");
  std::ofstream(dir + "/settings.json") << settings.dump();
  return dir;
}

nlohmann::json SavedSettings(const std::string& dataDir) {
  std::ifstream in(dataDir + "/settings.json");
  if (!in) return nullptr;
  return nlohmann::json::parse(in);
}

// The tolerance lets a row stamped 1.3999999 answer for 1.4. The run must have at least one row
// and must outlive the returned reference.
const nlohmann::json& RowAtReal(const Run& run, double real) {
  for (auto& r : run.rows)
    if (r["real"].get<double>() >= real - 1e-6) return r;
  return run.rows.back();
}

bool IsActive(const nlohmann::json& row, const std::string& name) { return FindObject(row, name) != nullptr; }

const nlohmann::json& Obj(const nlohmann::json& row, const std::string& name) {
  // Static, so the reference returned for a missing object stays valid.
  static const nlohmann::json none = nlohmann::json::object();
  if (const nlohmann::json* o = FindObject(row, name)) return *o;
  ADD_FAILURE() << "no active " << name << " at frame " << row["frame"];
  return none;
}

std::vector<nlohmann::json> EventsIn(const Run& run, const std::string& kind, double from, double to) {
  std::vector<nlohmann::json> out;
  for (auto& r : run.rows) {
    double t = r["real"].get<double>();
    // The start is excluded and the end included: from 1.4 to 1.6 skips a row at 1.4 and takes one
    // at 1.6, so adjoining windows never count a row twice.
    if (t <= from + 1e-6 || t > to + 1e-6) continue;
    for (auto& e : r["events"])
      if (e.contains(kind)) out.push_back(e[kind]);
  }
  return out;
}

std::vector<std::string> Names(const std::vector<nlohmann::json>& values) {
  std::vector<std::string> out;
  for (auto& v : values)
    if (v.is_string()) out.push_back(v.get<std::string>());
  return out;
}

void ExpectColor(const nlohmann::json& object, const std::vector<double>& rgba) {
  // A failed ASSERT leaves only this function, and the calling test goes on. The size is checked
  // before the channels are indexed.
  ASSERT_TRUE(object.contains("color")) << object;
  ASSERT_EQ(object.at("color").size(), rgba.size()) << object;
  for (size_t i = 0; i < rgba.size(); ++i)
    EXPECT_NEAR(object.at("color")[i].get<double>(), rgba[i], 1e-6) << object.value("name", "");
}

OffscreenScreen::OffscreenScreen(int w, int h, const std::string& tag, bool rated) {
  app::ResetProcessState();
  engine::Screen::width = w;
  engine::Screen::height = h;
  engine::Assets::SetRoot(LB_ASSETS_DIR);
  SDL_Init(0);
  surface_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  // The renderer draws into `surface_`, which therefore has to outlive it.
  renderer_ = SDL_CreateSoftwareRenderer(surface_);
  engine::Renderer::Init(renderer_);
  engine::Audio::Init(false);
  settings_ = std::make_unique<engine::Settings>(TempDir(tag));
  GameParams::UseStore(settings_.get());
  if (rated) GameParams::doRated = true;
  eng_ = std::make_unique<engine::Engine>();
  scenes::RegisterScenes(*eng_);
}

void OffscreenScreen::Load(int scene) { eng_->LoadScene(scene); }

OffscreenRace::OffscreenRace(int w, int h, const std::string& tag, bool rated) : OffscreenScreen(w, h, tag, rated) {
  Load(GameParams::GAME_SCENE);
}

// Takes things down from the top: the engine goes while the store and renderer still exist, and
// the store is let go of before the member `settings_` is freed, which happens after this body.
// The renderer is destroyed before the surface it draws on.
OffscreenScreen::~OffscreenScreen() {
  eng_.reset();
  app::ResetProcessState();  // also lets go of the store
  engine::Audio::Shutdown();
  engine::Renderer::Shutdown();
  SDL_DestroyRenderer(renderer_);
  SDL_FreeSurface(surface_);
  SDL_Quit();
}

std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "[" << b.l << ", " << b.b << " .. " << b.r << ", " << b.t << "]";
}

// What an object draws, as last drawn: its picture, else its label.
std::optional<Box> Drawn(const engine::GameObject* o) {
  engine::Vec3 p = o->position();
  if (auto* sr = o->GetComponent<engine::SpriteRenderer>(); sr && sr->enabled && sr->sprite) {
    engine::Vec2 size = sr->boundsSize(), pivot = sr->sprite->pivot();
    // The pivot is a fraction of the size: a 2 x 1 picture with pivot (0.5, 0.5) at the origin
    // spans -1 to 1 across and -0.5 to 0.5 up.
    float l = p.x - pivot.x * size.x, b = p.y - pivot.y * size.y;
    return Box{l, b, l + size.x, b + size.y};
  }
  if (auto* tl = o->GetComponent<engine::TextLabel>(); tl && tl->enabled && !tl->text().empty()) {
    engine::Vec2 size = tl->drawnSize();
    // The position is the edge the text is aligned to, or its middle: a label 2 wide at x = 1
    // spans 1 to 3 when left-aligned, -1 to 1 when right-aligned and 0 to 2 otherwise.
    float l = tl->align == engine::TextAlign::Left    ? p.x
              : tl->align == engine::TextAlign::Right ? p.x - size.x
                                                      : p.x - size.x / 2;
    return Box{l, p.y - size.y / 2, l + size.x, p.y + size.y / 2};
  }
  return std::nullopt;
}

}  // namespace testing_support
