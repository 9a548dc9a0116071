// What games killed in the middle of a save leave: their temporary files go at the next start,
// and nothing else does, least of all a temporary that a running game is about to rename or a
// crashed game's recording.
#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "GameBinary.h"
#include "Headless.h"
#include "app/WindowState.h"
#include "engine/Log.h"
#include "engine/RasterCache.h"
#include "engine/Settings.h"

namespace {

namespace fs = std::filesystem;
namespace RasterCache = engine::RasterCache;
using testing_support::TempDir;

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// A pid no process has: a child's, once it has exited and been waited for.
pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

void Touch(const fs::path& path, int minutesAgo) {
  std::ofstream(path, std::ios::binary) << "{}";
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - minutesAgo * 60;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << std::strerror(errno);
}

// One file of each kind in both folders, and whether a start should leave it.
struct Litter {
  enum Folder { Data, Cache };
  Folder folder;
  std::string name;
  int minutesAgo = 0;
  bool stays = true;
};

std::vector<Litter> LitterOf(pid_t dead, pid_t live) {
  const std::string d = std::to_string(dead), l = std::to_string(live);
  const std::string entry = "0123456789abcdef.raster";
  return {
      {Litter::Data, "settings.json.tmp-" + d + "-a1B2c3", 0, false},
      {Litter::Data, "settings.json.tmp-" + d + "-a1B2c4", 60, false},
      {Litter::Data, "settings.json.tmp-" + l + "-a1B2c3", 0, true},
      {Litter::Data, "settings.json.tmp-" + l + "-a1B2c4", 60, true},
      {Litter::Data, "settings.json.tmp-Qw3rTy", 0, true},  // an older build's, maybe saving now
      {Litter::Data, "settings.json.tmp-Qw3rTz", 11, false},
      {Litter::Data, "settings.json", 60, true},
      {Litter::Data, "window.json.tmp-" + d + "-a1B2c3", 0, false},
      {Litter::Data, "window.json.tmp-" + l + "-a1B2c3", 0, true},
      {Litter::Data, "window.json.tmp-Qw3rTz", 11, false},
      {Litter::Data, "window.json", 60, true},
      {Litter::Data, "settings.json.corrupt-1", 60, true},
      {Litter::Data, "last-run-123.lbrec", 60, true},
      {Litter::Data, "last-run-" + d + ".lbrec", 60, true},
      {Litter::Data, "last-run.lbrec", 60, true},
      {Litter::Data, "notes.tmp-" + d + "-a1B2c3", 60, true},
      {Litter::Data, "settings.json.tmp-0-a1B2c3", 0, true},  // no pid: kill(0) would be our group
      {Litter::Data, entry + "." + d + "-a1B2c3", 60, true},   // the cache's, in the wrong folder
      {Litter::Cache, entry + "." + d + "-a1B2c3", 0, false},
      {Litter::Cache, entry + "." + l + "-a1B2c3", 0, true},
      {Litter::Cache, entry + "." + l + "-a1B2c4", 60, true},
      {Litter::Cache, entry + ".Qw3rTy", 0, true},
      {Litter::Cache, entry + ".Qw3rTz", 11, false},
      {Litter::Cache, entry, 60, true},
      {Litter::Cache, "last-run-123.lbrec", 60, true},
      {Litter::Cache, "0123456789abcdeg.raster." + d + "-a1B2c3", 60, true},
      {Litter::Cache, "settings.json.tmp-" + d + "-a1B2c3", 60, true},  // the store's, in the wrong folder
  };
}

class LeftTempsInBothFolders : public testing::Test {
 protected:
  void SetUp() override {
    data_ = TempDir("litter-data");
    cache_ = TempDir("litter-cache");
    dead_ = DeadPid();
    litter_ = LitterOf(dead_, getpid());
    for (const Litter& l : litter_) Touch(Path(l), l.minutesAgo);
    // Of the right name but no file of ours: a folder stays.
    fs::create_directory(fs::path(data_) / ("settings.json.tmp-" + std::to_string(dead_) + "-dir123"));
    fs::create_directory(fs::path(cache_) / ("0123456789abcdef.raster." + std::to_string(dead_) + "-dir123"));
  }
  fs::path Path(const Litter& l) const { return fs::path(l.folder == Litter::Data ? data_ : cache_) / l.name; }
  void ExpectOnlyLitterGone() const {
    for (const Litter& l : litter_)
      EXPECT_EQ(fs::exists(fs::symlink_status(Path(l))), l.stays) << l.name << (l.folder == Litter::Data ? " (data)" : " (cache)");
    EXPECT_TRUE(fs::is_directory(fs::path(data_) / ("settings.json.tmp-" + std::to_string(dead_) + "-dir123")));
    EXPECT_TRUE(fs::is_directory(fs::path(cache_) / ("0123456789abcdef.raster." + std::to_string(dead_) + "-dir123")));
  }

  std::string data_, cache_;
  pid_t dead_ = 0;
  std::vector<Litter> litter_;
};

TEST_F(LeftTempsInBothFolders, OnlyTheTemporariesOfGonePidsAndOldOnesAreRemoved) {
  engine::Settings::RemoveLeftovers(data_);
  app::WindowState::RemoveLeftovers(data_);
  RasterCache::RemoveLeftovers(cache_);
  ExpectOnlyLitterGone();
  // Nothing there, or no folder at all: nothing happens.
  engine::Settings::RemoveLeftovers(fs::path(data_) / "none");
  RasterCache::RemoveLeftovers("");
}

TEST_F(LeftTempsInBothFolders, TheGamesStartRemovesThem) {
  auto run = testing_support::RunGameBinary(
      {"--headless", "--no-render", "--frames", "2", "--data-dir", data_, "--cache-dir", cache_});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectOnlyLitterGone();
}

TEST(LeftTemps, AFailedRemovalIsOneWarning) {
  const std::string dir = TempDir("litter-readonly");
  for (const char* tail : {"-a1B2c3", "-a1B2c4"})
    Touch(fs::path(dir) / ("settings.json.tmp-" + std::to_string(DeadPid()) + tail), 0);
  const auto before = Names(dir);
  fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                           fs::perms::others_exec | fs::perms::group_read | fs::perms::group_exec);
  // In a child, which as root becomes nobody (root removes files from a read-only folder), from
  // inside the folder, as nobody may not pass the test's own folders.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(101);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(100);
    int lines = 0;
    int id = engine::Log::AddListener([&](engine::LogLevel l, const std::string&) { lines += l != engine::LogLevel::Info; });
    engine::Log::SetQuiet(true);
    engine::Settings::RemoveLeftovers(".");
    engine::Log::RemoveListener(id);
    _exit(lines);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  fs::permissions(dir, fs::perms::owner_all);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "warnings (100: cannot become another user, 101: no folder)";
  EXPECT_EQ(Names(dir), before);
}

// A game killed inside a save (here by its file-size limit, in the middle of the write) leaves a
// temporary named after it, which the next start removes.
TEST(LeftTemps, AGameKilledMidSaveLeavesATemporaryTheNextStartRemoves) {
  struct Case {
    const char* what;
    std::string stamp;  // what comes before the pid in the temporary's name
    std::function<void(const std::string& dir)> save;
    std::function<void(const std::string& dir)> removeLeftovers;
  } cases[] = {
      {"a settings save", "settings.json.tmp-",
       [](const std::string& dir) {
         engine::Settings s(dir);
         s.SetString("pad", std::string(64 * 1024, 'x'));
         s.Save();
       },
       [](const std::string& dir) { engine::Settings::RemoveLeftovers(dir); }},
      {"a raster cache entry", ".raster.",
       [](const std::string& dir) {
         SDL_Surface* pic = SDL_CreateRGBSurfaceWithFormat(0, 128, 128, 32, SDL_PIXELFORMAT_RGBA32);
         const std::uint8_t svg[] = {'<', 's', 'v', 'g', '/', '>'};
         RasterCache::Store(dir, RasterCache::MakeKey(svg, 128, 128), pic);
         SDL_FreeSurface(pic);
       },
       [](const std::string& dir) { RasterCache::RemoveLeftovers(dir); }},
  };
  for (const Case& c : cases) {
    const std::string dir = TempDir("litter-killed");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit none{0, 0}, small{4096, 4096};
      setrlimit(RLIMIT_CORE, &none);
      setrlimit(RLIMIT_FSIZE, &small);
      signal(SIGXFSZ, SIG_DFL);
      c.save(dir);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << c.what << ": the save was not cut";
    const auto left = Names(dir);
    ASSERT_EQ(left.size(), 1u) << c.what;
    EXPECT_NE(left[0].find(c.stamp + std::to_string(pid) + "-"), std::string::npos) << c.what << ": " << left[0];
    c.removeLeftovers(dir);
    EXPECT_TRUE(Names(dir).empty()) << c.what;
  }
}

}  // namespace
