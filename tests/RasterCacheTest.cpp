// The raster cache: what it gives back is what a fresh raster gives; anything damaged, cut short,
// foreign or another key's is rebuilt, never shown; a cache that cannot be written only costs
// time; two games filling one cache never see half an entry. And the worker pool behind it.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GameBinary.h"
#include "Headless.h"
#include "engine/RasterCache.h"
#include "engine/Tasks.h"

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
// A PNG's pixels as ARGB8888 rows; empty when it cannot be read.
Bytes PixelsOf(const std::string& png) {
  Bytes out;
  SDL_Surface* s = IMG_Load(png.c_str());
  if (!s) return out;
  SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(s);
  if (!argb) return out;
  for (int y = 0; y < argb->h; ++y) {
    auto* row = static_cast<const std::uint8_t*>(argb->pixels) + static_cast<ptrdiff_t>(y) * argb->pitch;
    out.insert(out.end(), row, row + argb->w * 4);
  }
  SDL_FreeSurface(argb);
  return out;
}

// The art comes from the sources, which ship no rasters, unless `assets` says otherwise.
Frame FirstFrame(int scene, const std::string& cacheDir, const std::string& assets = LB_ASSETS_DIR,
                 std::vector<std::string> more = {}) {
  Frame f;
  std::string shot = TempDir("shot") + "/frame.png";
  std::vector<std::string> args = {"--render", "--scene", std::to_string(scene), "--cache-dir", cacheDir,
                                   "--assets", assets, "--screenshot", "0:" + shot};
  if (std::find(more.begin(), more.end(), "--frames") == more.end()) more.insert(more.end(), {"--frames", "1"});
  args.insert(args.end(), more.begin(), more.end());
  auto run = RunHeadless(args);
  f.exitCode = run.exitCode;
  for (auto& r : run.rows)
    for (auto& e : r["events"])
      if (e.contains("log")) (e["log"] == "error" ? f.errors : f.warnings).push_back(e.value("text", ""));
  f.pixels = PixelsOf(shot);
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

// An entry read in place says whether every pixel is opaque, which lets it be copied without
// blending: one pixel short of full alpha anywhere, in the bulk or in the last few, says no.
TEST(RasterCache, AMappedEntryKnowsWhetherItIsOpaque) {
  struct Case {
    const char* what;
    int w, h;
    int x, y;  // the pixel given less alpha; -1: none
    std::uint8_t alpha;
    bool opaque;
  } cases[] = {
      {"all opaque", 37, 21, -1, -1, 0, true},
      {"one clear pixel in the bulk", 37, 21, 5, 3, 0, false},
      {"one pixel a step short of opaque", 37, 21, 20, 10, 0xfe, false},
      {"the last pixel, past the last whole stretch", 37, 21, 36, 20, 0x80, false},
      {"a single pixel", 1, 1, 0, 0, 0x7f, false},
      {"a single opaque pixel", 1, 1, -1, -1, 0, true},
  };
  for (const Case& c : cases) {
    fs::path dir = TempDir("cache");
    Surface pic = Pattern(c.w, c.h, 7);
    auto* px = static_cast<std::uint8_t*>(pic->pixels);
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x) px[static_cast<ptrdiff_t>(y) * pic->pitch + x * 4 + 3] = 0xff;
    if (c.x >= 0) px[static_cast<ptrdiff_t>(c.y) * pic->pitch + c.x * 4 + 3] = c.alpha;
    RasterCache::Key key = RasterCache::MakeKey(kSvgA, c.w, c.h);
    ASSERT_EQ(RasterCache::Store(dir, key, pic.get()), "") << c.what;
    std::unique_ptr<RasterCache::Mapped> entry = RasterCache::Map(dir, key);
    ASSERT_NE(entry, nullptr) << c.what;
    EXPECT_EQ(entry->opaque(), c.opaque) << c.what;
    EXPECT_TRUE(SamePixels(entry->surface(), pic.get())) << c.what;
  }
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

// The largest single allocation SDL makes while it lives (a surface's pixels go through SDL's
// malloc), the calls still reaching SDL's own functions.
class LargestSdlAllocation {
 public:
  LargestSdlAllocation() {
    SDL_GetMemoryFunctions(&malloc_, &calloc_, &realloc_, &free_);
    largest_ = 0;
    SDL_SetMemoryFunctions(Malloc, Calloc, Realloc, free_);
  }
  ~LargestSdlAllocation() { SDL_SetMemoryFunctions(malloc_, calloc_, realloc_, free_); }
  LargestSdlAllocation(const LargestSdlAllocation&) = delete;
  LargestSdlAllocation& operator=(const LargestSdlAllocation&) = delete;
  std::size_t Bytes() const { return largest_; }

 private:
  static void Note(std::size_t n) {
    for (std::size_t was = largest_; n > was && !largest_.compare_exchange_weak(was, n);) {
    }
  }
  static void* SDLCALL Malloc(size_t n) {
    Note(n);
    return malloc_(n);
  }
  static void* SDLCALL Calloc(size_t k, size_t n) {
    Note(k * n);
    return calloc_(k, n);
  }
  static void* SDLCALL Realloc(void* p, size_t n) {
    Note(n);
    return realloc_(p, n);
  }
  static inline SDL_malloc_func malloc_ = nullptr;
  static inline SDL_calloc_func calloc_ = nullptr;
  static inline SDL_realloc_func realloc_ = nullptr;
  static inline SDL_free_func free_ = nullptr;
  static inline std::atomic<std::size_t> largest_{0};
};

// Load on a thread of its own: a Load that blocks fails the test instead of hanging it. The
// FIFO it would wait on is opened once for writing, which lets it go.
engine::SurfacePtr LoadOrGiveUp(const fs::path& dir, const RasterCache::Key& key, bool& finished) {
  auto load = std::async(std::launch::async, [&] { return RasterCache::Load(dir, key); });
  finished = load.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  if (!finished) {
    int fd = ::open(RasterCache::EntryPath(dir, key).c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }
  return load.get();
}

// What may sit under an entry's name without being one: found as missing at once, before any
// memory is taken for a picture, and replaced by the next Store.
TEST(RasterCache, WhatIsNoEntryIsMissingWithoutBlockingOrAllocating) {
  const RasterCache::Key key = RasterCache::MakeKey(kSvgA, 4096, 4096);
  Surface pic = Pattern(40, 30, 3), tiny = Pattern(1, 1, 4);
  const fs::path elsewhere = TempDir("cache-elsewhere");
  ASSERT_EQ(RasterCache::Store(elsewhere, key, pic.get()), "");
  ASSERT_NE(RasterCache::Load(elsewhere, key), nullptr);
  // A header that passes every check and claims 4096x4096, with four bytes of pixels after it.
  const fs::path smallDir = TempDir("cache-small");
  ASSERT_EQ(RasterCache::Store(smallDir, key, tiny.get()), "");
  Bytes claimsBig = ReadFile(RasterCache::EntryPath(smallDir, key));
  ASSERT_EQ(claimsBig.size(), 64u + 4u);
  const std::uint32_t side = 4096;
  const std::uint64_t payload = std::uint64_t{side} * side * 4;
  std::memcpy(claimsBig.data() + 20, &side, 4);
  std::memcpy(claimsBig.data() + 24, &side, 4);
  std::memcpy(claimsBig.data() + 48, &payload, 8);

  struct Case {
    const char* what;
    std::function<void(const fs::path& entry)> make;
  } cases[] = {
      {"a FIFO", [](const fs::path& e) { ASSERT_EQ(::mkfifo(e.c_str(), 0600), 0) << std::strerror(errno); }},
      {"a link to a good entry elsewhere", [&](const fs::path& e) { fs::create_symlink(RasterCache::EntryPath(elsewhere, key), e); }},
      {"a folder", [](const fs::path& e) { fs::create_directory(e); }},
      {"a folder with a file in it",
       [](const fs::path& e) {
         fs::create_directory(e);
         WriteFile(e / "x", {'x'});
       }},
      {"a link to a device", [](const fs::path& e) { fs::create_symlink("/dev/zero", e); }},
      {"a short file whose header claims 4096x4096", [&](const fs::path& e) { WriteFile(e, claimsBig); }},
  };
  for (const Case& c : cases) {
    const fs::path dir = TempDir("cache-hostile");
    const fs::path entry = RasterCache::EntryPath(dir, key);
    c.make(entry);
    bool finished = false;
    std::size_t largest = 0;
    {
      LargestSdlAllocation watch;
      EXPECT_EQ(LoadOrGiveUp(dir, key, finished), nullptr) << c.what;
      largest = watch.Bytes();
    }
    EXPECT_TRUE(finished) << c.what << ": Load blocked";
    EXPECT_LT(largest, std::size_t{1} << 20) << c.what << ": memory taken for a picture that is not there";
    // Stored, the entry takes the name's place; a folder stays where it is, and only costs speed.
    std::string stored = RasterCache::Store(dir, key, pic.get());
    if (fs::is_directory(fs::symlink_status(entry))) {
      EXPECT_NE(stored, "") << c.what;
      EXPECT_EQ(RasterCache::Load(dir, key), nullptr) << c.what;
    } else {
      EXPECT_EQ(stored, "") << c.what;
      EXPECT_TRUE(SamePixels(RasterCache::Load(dir, key).get(), pic.get())) << c.what;
    }
    EXPECT_TRUE(SamePixels(RasterCache::Load(elsewhere, key).get(), pic.get())) << c.what << ": the link's target";
  }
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

// Every entry's name taken by something that is no entry: the game's own program starts, draws
// the same first frame, and puts entries where it can.
TEST_F(RasterCacheRun, FifosLinksAndFoldersUnderEntryNamesNeitherHangNorBreakARun) {
  auto entries = Entries(FreshDir());
  ASSERT_GE(entries.size(), 3u);
  const std::string dir = TempDir("hostile");
  enum Kind { Fifo, Link, Folder };
  std::map<std::string, Kind> kinds;
  int i = 0;
  for (auto& [name, bytes] : entries) {
    const fs::path at = fs::path(dir) / name;
    Kind k = static_cast<Kind>(i++ % 3);
    kinds[name] = k;
    if (k == Fifo) {
      ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
    } else if (k == Link) {
      fs::create_symlink(fs::path(FreshDir()) / name, at);
    } else {
      fs::create_directory(at);
    }
  }
  const std::string shot = TempDir("hostile-shot") + "/frame.png";
  auto run = testing_support::RunGameBinary({"--headless", "--scene", "0", "--frames", "1", "--cache-dir", dir,
                                             "--assets", LB_ASSETS_DIR, "--data-dir", TempDir("hostile-data"),
                                             "--screenshot", "0:" + shot},
                                            60);
  ASSERT_FALSE(run.hung) << "the run blocked on a FIFO";
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(PixelsOf(shot) == Fresh().pixels);
  // A folder in the way costs the one warning a cache that cannot be written costs.
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; at < run.err.size(); at = end + 1) {
    end = run.err.find('\n', at);
    if (end == std::string::npos) end = run.err.size();
    lines.push_back(run.err.substr(at, end - at));
  }
  EXPECT_LE(Mentioning(lines, "raster cache").size(), 1u) << run.err;
  for (auto& [name, bytes] : entries) {
    const fs::path at = fs::path(dir) / name;
    if (kinds[name] == Folder) {
      EXPECT_TRUE(fs::is_directory(fs::symlink_status(at))) << name;
      continue;
    }
    // Only once it is a regular file is it read: a FIFO left would hang the read.
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(at))) << name << " was not rebuilt";
    EXPECT_TRUE(ReadFile(at) == bytes) << name;
  }
  EXPECT_EQ(Entries(FreshDir()), entries) << "a link's target is left alone";
}

// An assets folder as the package lays it out: the sources' art, and beside it `rasters` as
// the rasters made at build time.
std::string ShippedAssets(const std::map<std::string, Bytes>& rasters) {
  std::string root = TempDir("assets");
  fs::create_directory_symlink(fs::path(LB_ASSETS_DIR) / "art", fs::path(root) / "art");
  fs::create_directories(fs::path(root) / "raster");
  for (auto& [name, bytes] : rasters) WriteFile(fs::path(root) / "raster" / name, bytes);
  return root;
}

// A shipped raster draws what the art draws, and nothing is rasterised or written for it; the
// game never writes beside its art.
TEST_F(RasterCacheRun, AShippedRasterDrawsAsTheArtAndLeavesTheCacheAlone) {
  auto entries = Entries(FreshDir());
  ASSERT_FALSE(entries.empty());
  std::string assets = ShippedAssets(entries), cache = TempDir("cache") + "/raster";
  Frame f = FirstFrame(0, cache, assets);
  EXPECT_EQ(f.exitCode, 0);
  EXPECT_TRUE(f.pixels == Fresh().pixels);
  EXPECT_TRUE(f.errors.empty());
  EXPECT_TRUE(Entries(cache).empty()) << "art rasterised that was shipped";
  EXPECT_EQ(Entries(fs::path(assets) / "raster"), entries);

  // And it did draw the shipped one: a valid entry with other pixels shows.
  Bytes svg = ReadFile(fs::path(LB_ASSETS_DIR) / "art" / "home_bg.svg");
  Surface magenta(SDL_CreateRGBSurfaceWithFormat(0, 719, 1280, 32, SDL_PIXELFORMAT_RGBA32));
  SDL_FillRect(magenta.get(), nullptr, SDL_MapRGBA(magenta->format, 255, 0, 255, 255));
  ASSERT_EQ(RasterCache::Store(fs::path(assets) / "raster", RasterCache::MakeKey(svg, 719, 1280), magenta.get()), "");
  EXPECT_FALSE(FirstFrame(0, TempDir("cache"), assets).pixels == Fresh().pixels);
}

// Every shipped raster damaged, each in one of the ways a cache entry can be: the art is drawn
// instead, and what it makes goes to the player's cache, not beside the art.
TEST_F(RasterCacheRun, ADamagedShippedRasterGivesWayToTheArt) {
  auto entries = Entries(FreshDir());
  ASSERT_GE(entries.size(), 2u);
  std::map<std::string, Bytes> damaged;
  size_t i = 0;
  for (auto it = entries.begin(); it != entries.end(); ++it, ++i) {
    Bytes e = it->second;
    const Bytes& other = std::next(it) != entries.end() ? std::next(it)->second : entries.begin()->second;
    Damages()[i % Damages().size()].apply(e, other);
    damaged[it->first] = e;
  }
  std::string assets = ShippedAssets(damaged), cache = TempDir("cache");
  Frame f = FirstFrame(0, cache, assets);
  EXPECT_EQ(f.exitCode, 0);
  EXPECT_TRUE(f.pixels == Fresh().pixels);
  EXPECT_TRUE(f.errors.empty());
  EXPECT_EQ(Entries(cache), entries) << "the art rasterised into the player's cache";
  EXPECT_EQ(Entries(fs::path(assets) / "raster"), damaged) << "the shipped folder is left as it is";
  // A raster missing from the folder is the art's too.
  std::string none = ShippedAssets({}), noneCache = TempDir("cache");
  EXPECT_TRUE(FirstFrame(0, noneCache, none).pixels == Fresh().pixels);
  EXPECT_EQ(Entries(noneCache), entries);
}

// The build's own rasters (src/bake) hold every picture the home and the race ask for as they
// load, keyed as the game looks them up: their first frames draw as from the art, and a second
// of each rasterises nothing. Rasters made for the default screen serve no other.
TEST(ShippedRasters, TheBuildsRastersHoldEveryPictureOfTheScenesForTheDefaultScreen) {
  if (!fs::is_directory(LB_BUILD_RASTERS)) GTEST_SKIP() << "this build made no rasters (a cross build)";
  const std::string assets = ShippedAssets(Entries(LB_BUILD_RASTERS));
  for (int scene : {0, 1}) {
    const std::string cache = TempDir("cache");
    Frame shipped = FirstFrame(scene, cache, assets, {"--frames", "60"});
    Frame art = FirstFrame(scene, TempDir("cache"));
    EXPECT_EQ(shipped.exitCode, 0) << scene;
    ASSERT_FALSE(art.pixels.empty()) << scene;
    EXPECT_TRUE(shipped.pixels == art.pixels) << "scene " << scene;
    EXPECT_TRUE(Entries(cache).empty()) << "scene " << scene << ": rasterised " << Entries(cache).size()
                                        << " pictures the build should have made";
  }
  const std::string cache = TempDir("cache");
  Frame other = FirstFrame(0, cache, assets, {"--size", "540x960"});
  EXPECT_TRUE(other.pixels == FirstFrame(0, TempDir("cache"), LB_ASSETS_DIR, {"--size", "540x960"}).pixels);
  EXPECT_FALSE(Entries(cache).empty()) << "another screen's art comes from the art";
}

TEST(ArtWorkers, ATaskWaitedForBeforeAWorkerTookItRunsOnTheWaiter) {
  // More blockers than there are workers, so the task behind them stays queued.
  std::atomic<bool> release{false};
  std::vector<engine::Tasks::TaskRef> blockers;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);  // never a hang
  for (int i = 0; i < 64; ++i)
    blockers.push_back(engine::Tasks::Submit([&] {
      while (!release && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
    }));
  std::thread::id ranOn;
  auto task = engine::Tasks::Submit([&] { ranOn = std::this_thread::get_id(); });
  task->Wait();
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  EXPECT_TRUE(task->Done());
  release = true;
  for (auto& b : blockers) b->Wait();
}

}  // namespace
