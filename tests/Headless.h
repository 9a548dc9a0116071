#pragma once
// Runs the game headless in this process from a script and returns the trace rows.
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

struct SDL_Surface;
struct SDL_Renderer;
namespace engine {
class Engine;
class GameObject;
class Settings;
}  // namespace engine

namespace testing_support {

// The saved keys as the settings file spells them: written out here, not taken from the game,
// so a key that changes its name fails the tests instead of following along.
namespace saved_keys {
constexpr const char* kSound = "adjflakjdfadfjs.sound";
constexpr const char* kBest = "adjflakjdfadfjs.best";
constexpr const char* kCoin = "adjflakjdfadfjs.coin";
constexpr const char* kControl = "adjflakjdfadfjs.controltype";
constexpr const char* kRated = "adjflakjdfadfjs.rated";
constexpr const char* kHintShown = "laneblaze.hintShown";
}  // namespace saved_keys

struct Run {
  std::vector<nlohmann::json> rows;
  int exitCode = 0;
  std::string dataDir;
};

// A fresh temporary folder, removed when the test process that made it ends (a forked child
// leaves its parent's alone).
std::string TempDir(const std::string& tag);

// `args` with the folders a test's run of the game must have: a fresh `--data-dir` (not for a
// `--replay`, which makes its own) and `--cache-dir` (one for the test process), unless given.
// Every run of the game from a test goes through it, so none touches the player's own folders.
std::vector<std::string> WithOwnFolders(std::vector<std::string> args);
// Runs the game in this process with WithOwnFolders(args) and returns its exit code.
int RunGame(std::vector<std::string> args);

// `args` are extra command-line options; `--headless`, `--no-render`, `--data-dir` and
// `--cache-dir` (as WithOwnFolders gives them), `--script` and `--trace` are added.
Run RunHeadless(std::vector<std::string> args, const std::string& script = "", const std::string& dataDir = "");

// The first active object of that name in a row, or null.
const nlohmann::json* FindObject(const nlohmann::json& row, const std::string& name);
// Every event of one kind ("click", "sound", ...) over the rows, with the frame it came in.
std::vector<std::pair<int64_t, nlohmann::json>> EventsOf(const std::vector<nlohmann::json>& rows,
                                                         const std::string& kind);

// Whether an object of that name is active in a row.
bool IsActive(const nlohmann::json& row, const std::string& name);
// The active object of that name; a missing one fails the test (and reads as an empty object)
// instead of crashing the suite.
const nlohmann::json& Obj(const nlohmann::json& row, const std::string& name);
// The values of one kind of event ("click", "sound", ...) in the rows after `from` up to `to`
// (real time).
std::vector<nlohmann::json> EventsIn(const Run& run, const std::string& kind, double from = -1, double to = 1e9);
// The strings among event values.
std::vector<std::string> Names(const std::vector<nlohmann::json>& values);
// An object's colour, red, green, blue and alpha.
void ExpectColor(const nlohmann::json& object, const std::vector<double>& rgba);

// A fresh data folder whose saved progress is `settings`.
std::string DataDirWith(const nlohmann::json& settings);
// The saved progress in a data folder; null when nothing is there.
nlohmann::json SavedSettings(const std::string& dataDir);
// The first row at or after that real time, or the last row.
const nlohmann::json& RowAtReal(const Run& run, double real);

// A rectangle in world units.
struct Box {
  float l, b, r, t;
  bool Inside(const Box& o, float eps) const { return l >= o.l - eps && r <= o.r + eps && b >= o.b - eps && t <= o.t + eps; }
  bool Apart(const Box& o, float eps) const { return r <= o.l + eps || o.r <= l + eps || t <= o.b + eps || o.t <= b + eps; }
  Box Shrunk(float d) const { return {l + d, b + d, r - d, t - d}; }
};
std::ostream& operator<<(std::ostream& os, const Box& b);
// What an object draws, as last drawn: its picture, else its label.
std::optional<Box> Drawn(const engine::GameObject* o);

// An off-screen software screen of w x h pixels in this process, with an engine that knows the
// game's scenes and its settings in a fresh folder; no scene is loaded and no frame has run yet.
// `rated`: the rating dialog stays away. It starts from a fresh process's state, whatever ran
// before it, and leaves that state behind.
class OffscreenScreen {
 public:
  OffscreenScreen(int w, int h, const std::string& tag, bool rated = false);
  ~OffscreenScreen();
  OffscreenScreen(const OffscreenScreen&) = delete;
  OffscreenScreen& operator=(const OffscreenScreen&) = delete;
  void Load(int scene);

 protected:
  SDL_Surface* surface_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<engine::Settings> settings_;
  std::unique_ptr<engine::Engine> eng_;
};

// The race scene loaded on such a screen.
class OffscreenRace : public OffscreenScreen {
 public:
  OffscreenRace(int w, int h, const std::string& tag, bool rated = false);
};

}  // namespace testing_support
