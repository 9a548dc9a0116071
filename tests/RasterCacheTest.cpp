// The raster cache: what it gives back is what a fresh raster gives; anything damaged, cut short,
// foreign or another key's is rebuilt, never shown; a cache that cannot be written only costs
// time; two games filling one cache never see half an entry. And the worker pool behind it.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Headless.h"
#include "engine/RasterCache.h"
#include "engine/Workers.h"

namespace {

namespace fs = std::filesystem;
namespace RasterCache = engine::RasterCache;
using Bytes = std::vector<std::uint8_t>;
using testing_support::RunHeadless;
using testing_support::TempDir;

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(b.data()),
                                                             static_cast<std::streamsize>(b.size()));
}

std::map<std::string, Bytes> Entries(const fs::path& dir) {
  std::map<std::string, Bytes> out;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(dir, ec)) out[e.path().filename().string()] = ReadFile(e.path());
  return out;
}

// The first drawn frame's pixels (ARGB8888 rows) of a headless run with this cache folder.
struct Frame {
  int exitCode = -1;
  Bytes pixels;
  std::vector<std::string> warnings;
  std::vector<std::string> errors;
};
Frame FirstFrame(int scene, const std::string& cacheDir) {
  Frame f;
  std::string shot = TempDir("shot") + "/frame.png";
  auto run = RunHeadless({"--render", "--scene", std::to_string(scene), "--frames", "1", "--cache-dir", cacheDir,
                          "--screenshot", "0:" + shot});
  f.exitCode = run.exitCode;
  for (auto& r : run.rows)
    for (auto& e : r["events"])
      if (e.contains("log")) (e["log"] == "error" ? f.errors : f.warnings).push_back(e.value("text", ""));
  SDL_Surface* s = IMG_Load(shot.c_str());
  if (!s) return f;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(s);
  if (!argb) return f;
  for (int y = 0; y < argb->h; ++y) {
    auto* row = static_cast<const std::uint8_t*>(argb->pixels) + static_cast<ptrdiff_t>(y) * argb->pitch;
    f.pixels.insert(f.pixels.end(), row, row + argb->w * 4);
  }
  SDL_FreeSurface(argb);
  return f;
}

// Files in a cache folder that are not entries: temporary files left behind.
std::vector<std::string> Leftovers(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& [name, bytes] : Entries(dir))
    if (fs::path(name).extension() != ".raster") out.push_back(name);
  return out;
}

std::vector<std::string> Mentioning(const std::vector<std::string>& lines, const std::string& word) {
  std::vector<std::string> out;
  for (auto& l : lines)
    if (l.find(word) != std::string::npos) out.push_back(l);
  return out;
}

struct SurfaceFree {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

// A picture whose every pixel differs from its neighbours, so a wrong byte anywhere shows.
Surface Pattern(int w, int h, std::uint8_t seed) {
  Surface s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
  auto* px = static_cast<std::uint8_t*>(s->pixels);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w * 4; ++x)
      px[static_cast<ptrdiff_t>(y) * s->pitch + x] = static_cast<std::uint8_t>(x * 7 + y * 13 + seed);
  return s;
}

bool SamePixels(SDL_Surface* a, SDL_Surface* b) {
  if (!a || !b || a->w != b->w || a->h != b->h) return false;
  for (int y = 0; y < a->h; ++y)
    if (std::memcmp(static_cast<const std::uint8_t*>(a->pixels) + static_cast<ptrdiff_t>(y) * a->pitch,
                    static_cast<const std::uint8_t*>(b->pixels) + static_cast<ptrdiff_t>(y) * b->pitch,
                    static_cast<size_t>(a->w) * 4) != 0)
      return false;
  return true;
}

const Bytes kSvgA = {'<', 's', 'v', 'g', '/', '>'};
const Bytes kSvgB = {'<', 's', 'v', 'g', ' ', '/', '>'};

// Ways an entry file goes wrong: on a full disk, by another program, by another build.
struct Damage {
  const char* what;
  std::function<void(Bytes& entry, const Bytes& otherEntry)> apply;
};
const std::vector<Damage>& Damages() {
  static const std::vector<Damage> all = {
      {"a pixel byte flipped", [](Bytes& e, const Bytes&) { e.back() ^= 0x01; }},
      {"cut short by a byte", [](Bytes& e, const Bytes&) { e.pop_back(); }},
      {"cut inside its header", [](Bytes& e, const Bytes&) { e.resize(20); }},
      {"empty", [](Bytes& e, const Bytes&) { e.clear(); }},
      {"a byte too many", [](Bytes& e, const Bytes&) { e.push_back(0); }},
      {"another program's file", [](Bytes& e, const Bytes&) { std::memcpy(e.data(), "\x89PNG\r\n\x1a\n", 8); }},
      {"another art's entry under this name", [](Bytes& e, const Bytes& other) { e = other; }},
      {"an older format", [](Bytes& e, const Bytes&) { e[8] ^= 0x80; }},
      {"another build's", [](Bytes& e, const Bytes&) { e[40] ^= 0x01; }},
      {"a picture size past the limit", [](Bytes& e, const Bytes&) { e[23] = 0x7f; }},
  };
  return all;
}

TEST(RasterCache, AnEntryGivesBackThePixelsStoredForItsKey) {
  fs::path dir = TempDir("cache");
  Surface pic = Pattern(37, 21, 5);
  RasterCache::Key key = RasterCache::MakeKey(kSvgA, 40, 21);
  ASSERT_EQ(RasterCache::Store(dir, key, pic.get()), "");
  engine::SurfacePtr back = RasterCache::Load(dir, key);
  // The picture keeps its own size, which the art's aspect may make other than the one asked for.
  EXPECT_TRUE(SamePixels(back.get(), pic.get()));
  // Another size or other art is another key, with no entry yet.
  for (const RasterCache::Key& other :
       {RasterCache::MakeKey(kSvgA, 41, 21), RasterCache::MakeKey(kSvgA, 40, 22), RasterCache::MakeKey(kSvgB, 40, 21)})
    EXPECT_EQ(RasterCache::Load(dir, other), nullptr);
  EXPECT_TRUE(Leftovers(dir).empty());
}

TEST(RasterCache, ADamagedOrForeignEntryIsNeverTrusted) {
  fs::path dir = TempDir("cache");
  RasterCache::Key key = RasterCache::MakeKey(kSvgA, 30, 20), otherKey = RasterCache::MakeKey(kSvgB, 30, 20);
  Surface pic = Pattern(30, 20, 1), otherPic = Pattern(30, 20, 2);
  ASSERT_EQ(RasterCache::Store(dir, key, pic.get()), "");
  ASSERT_EQ(RasterCache::Store(dir, otherKey, otherPic.get()), "");
  const Bytes good = ReadFile(RasterCache::EntryPath(dir, key)), other = ReadFile(RasterCache::EntryPath(dir, otherKey));
  for (const Damage& d : Damages()) {
    Bytes bad = good;
    d.apply(bad, other);
    WriteFile(RasterCache::EntryPath(dir, key), bad);
    EXPECT_EQ(RasterCache::Load(dir, key), nullptr) << d.what;
  }
  // Stored again, it reads back.
  ASSERT_EQ(RasterCache::Store(dir, key, pic.get()), "");
  EXPECT_TRUE(SamePixels(RasterCache::Load(dir, key).get(), pic.get()));
}

TEST(RasterCache, TheDefaultFolderFollowsTheSystemsCacheHome) {
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  const auto xdg = saved("XDG_CACHE_HOME"), home = saved("HOME");
  struct Case {
    const char* what;
    const char* xdg;   // null: unset
    const char* home;  // null: unset
    fs::path want;
  } cases[] = {
      {"the cache home", "/tmp/xdg", "/tmp/me", "/tmp/xdg/laneblaze/raster"},
      {"an empty cache home", "", "/tmp/me", "/tmp/me/.cache/laneblaze/raster"},
      {"no cache home", nullptr, "/tmp/me", "/tmp/me/.cache/laneblaze/raster"},
      {"no home at all", nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    c.xdg ? setenv("XDG_CACHE_HOME", c.xdg, 1) : unsetenv("XDG_CACHE_HOME");
    c.home ? setenv("HOME", c.home, 1) : unsetenv("HOME");
    EXPECT_EQ(RasterCache::DefaultDir(), c.want) << c.what;
  }
  xdg ? setenv("XDG_CACHE_HOME", xdg->c_str(), 1) : unsetenv("XDG_CACHE_HOME");
  home ? setenv("HOME", home->c_str(), 1) : unsetenv("HOME");
}

// Two games at once fill one cache: once a process has stored an entry, every read it makes
// gets the whole entry, however the other process's writes fall.
TEST(RasterCache, TwoProcessesFillingOneCacheNeverReadHalfAnEntry) {
  fs::path dir = TempDir("cache");
  const RasterCache::Key key = RasterCache::MakeKey(kSvgA, 512, 512);
  std::vector<pid_t> children;
  for (int c = 0; c < 2; ++c) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Megabyte entries, so a write is slow enough for the other process to read in the middle.
      Surface pic = Pattern(512, 512, 9);
      int bad = 0;
      for (int i = 0; i < 60 && bad == 0; ++i) {
        if (!RasterCache::Store(dir, key, pic.get()).empty()) bad = 2;
        for (int r = 0; r < 3 && bad == 0; ++r)
          if (!SamePixels(RasterCache::Load(dir, key).get(), pic.get())) bad = 1;
      }
      _exit(bad);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a read found no whole entry, 2: a write failed";
  }
  EXPECT_TRUE(Leftovers(dir).empty());
}

// Whole runs: the first drawn frame is the same picture however its art came.
class RasterCacheRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    freshDir_ = new std::string(TempDir("fresh"));
    fresh_ = new Frame(FirstFrame(0, *freshDir_));
  }
  static void TearDownTestSuite() {
    delete fresh_;
    delete freshDir_;
  }
  static const Frame& Fresh() { return *fresh_; }
  static const std::string& FreshDir() { return *freshDir_; }

 private:
  static inline Frame* fresh_ = nullptr;
  static inline std::string* freshDir_ = nullptr;
};

TEST_F(RasterCacheRun, ACachedEntryDrawsAsAFreshRaster) {
  ASSERT_EQ(Fresh().exitCode, 0);
  ASSERT_FALSE(Fresh().pixels.empty());
  auto entries = Entries(FreshDir());
  ASSERT_FALSE(entries.empty()) << "a fresh run fills the cache";
  Frame warm = FirstFrame(0, FreshDir());
  EXPECT_EQ(warm.exitCode, 0);
  EXPECT_TRUE(warm.pixels == Fresh().pixels);
  EXPECT_EQ(Entries(FreshDir()), entries) << "a warm run leaves the cache as it was";

  // And the warm run did draw from the cache: a valid entry with other pixels shows.
  std::string forged = TempDir("forged");
  fs::copy(FreshDir(), forged, fs::copy_options::recursive);
  Bytes svg = ReadFile(fs::path(LB_ASSETS_DIR) / "art" / "home_bg.svg");
  Surface magenta(SDL_CreateRGBSurfaceWithFormat(0, 719, 1280, 32, SDL_PIXELFORMAT_RGBA32));
  SDL_FillRect(magenta.get(), nullptr, SDL_MapRGBA(magenta->format, 255, 0, 255, 255));
  ASSERT_EQ(RasterCache::Store(forged, RasterCache::MakeKey(svg, 719, 1280), magenta.get()), "");
  EXPECT_FALSE(FirstFrame(0, forged).pixels == Fresh().pixels);
}

TEST_F(RasterCacheRun, DamagedEntriesAreRebuilt) {
  auto entries = Entries(FreshDir());
  ASSERT_GE(entries.size(), 2u);
  std::string dir = TempDir("damaged");
  // Every entry damaged, each in one of the ways, the next entry's bytes standing for another art.
  size_t i = 0;
  for (auto it = entries.begin(); it != entries.end(); ++it, ++i) {
    Bytes e = it->second;
    const Bytes& other = std::next(it) != entries.end() ? std::next(it)->second : entries.begin()->second;
    Damages()[i % Damages().size()].apply(e, other);
    WriteFile(fs::path(dir) / it->first, e);
  }
  Frame f = FirstFrame(0, dir);
  EXPECT_EQ(f.exitCode, 0);
  EXPECT_TRUE(f.pixels == Fresh().pixels);
  EXPECT_TRUE(f.errors.empty());
  EXPECT_EQ(Entries(dir), entries) << "each damaged entry is written anew";
}

TEST_F(RasterCacheRun, ACacheThatCannotBeWrittenCostsOnlyTime) {
  std::string file = TempDir("plain") + "/file";
  WriteFile(file, {'x'});
  struct Case {
    const char* what;
    std::string dir;
  } cases[] = {
      {"a folder under a file", file + "/raster"},
      {"a file in place of the folder", file},
      {"a folder in a device", "/dev/null/raster"},
  };
  for (const auto& c : cases) {
    Frame f = FirstFrame(0, c.dir);
    EXPECT_EQ(f.exitCode, 0) << c.what;
    EXPECT_TRUE(f.pixels == Fresh().pixels) << c.what;
    EXPECT_TRUE(f.errors.empty()) << c.what;
    EXPECT_LE(Mentioning(f.warnings, "raster cache").size(), 1u) << c.what << ": one warning at most";
  }
}

TEST(ArtWorkers, ATaskWaitedForBeforeAWorkerTookItRunsOnTheWaiter) {
  // More blockers than there are workers, so the task behind them stays queued.
  std::atomic<bool> release{false};
  std::vector<engine::Workers::TaskRef> blockers;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);  // never a hang
  for (int i = 0; i < 64; ++i)
    blockers.push_back(engine::Workers::Submit([&] {
      while (!release && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    }));
  std::thread::id ranOn;
  auto task = engine::Workers::Submit([&] { ranOn = std::this_thread::get_id(); });
  task->Wait();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(task->Done());
  release = true;
  for (auto& b : blockers) b->Wait();
}

}  // namespace
