// The test helpers' own promises: a test's folders go when its process ends, and a run of the
// game from a test never writes into the player's folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "GameBinary.h"
#include "Headless.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

constexpr const char* kReport = "LB_TEMPDIR_REPORT";

// Sets an environment variable for the scope, and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Run only as a process of its own by the test below, which names the report file: it makes a
// folder with a read-only one inside, lets a forked child end normally, and reports whether the
// folder outlived the child.
TEST(TempDirChild, DISABLED_MakesAFolderAndForksAChildThatEnds) {
  const char* report = std::getenv(kReport);
  if (!report) GTEST_SKIP() << "run by TempDirs.GoWithTheProcessThatMadeThemAndOnlyWithIt";
  const std::string mine = TempDir("child");
  fs::create_directories(mine + "/locked");
  std::ofstream(mine + "/locked/file") << "x";
  fs::permissions(mine + "/locked", fs::perms::owner_read | fs::perms::owner_exec);
  pid_t pid = ::fork();
  if (pid == 0) {
    TempDir("grandchild");
    std::exit(0);  // a normal end: the exit handlers run
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  std::ofstream(report) << mine << "\n" << (fs::exists(mine + "/locked/file") ? "kept" : "gone") << "\n";
}

TEST(TempDirs, GoWithTheProcessThatMadeThemAndOnlyWithIt) {
  const std::string report = TempDir("tempdir-report") + "/report.txt";
  std::vector<std::string> args = {"/proc/self/exe", "--gtest_filter=TempDirChild.*",
                                   "--gtest_also_run_disabled_tests"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.push_back(std::string(kReport) + "=" + report);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::vector<std::string> lines = Lines(report);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "kept") << "a forked child took its parent's folder";
  EXPECT_FALSE(fs::exists(lines[0])) << "left behind: " << lines[0];
}

// The player's folders under a fresh HOME for the test: a run that went there would fill them.
struct PlayersFolders {
  std::string root = TempDir("player");
  ScopedEnv cache{"XDG_CACHE_HOME", root + "/cache"};
  ScopedEnv data{"XDG_DATA_HOME", root + "/data"};
  std::vector<std::string> Files() const {
    std::vector<std::string> out;
    for (auto& f : fs::recursive_directory_iterator(root))
      if (!f.is_directory()) out.push_back(f.path().string());
    return out;
  }
};

TEST(RunsOfTheGame, LeaveThePlayersFoldersAlone) {
  PlayersFolders player;
  // Drawn, so the art is rasterised and cached.
  EXPECT_EQ(testing_support::RunGame({"--headless", "--scene", "0", "--frames", "2"}), 0);
  EXPECT_EQ(testing_support::RunHeadless({"--render", "--scene", "1", "--frames", "2"}).exitCode, 0);
  auto binary = testing_support::RunGameBinary({"--headless", "--scene", "0", "--frames", "2"});
  EXPECT_EQ(binary.exitCode, 0) << binary.err;
  EXPECT_EQ(player.Files(), std::vector<std::string>{});
}

}  // namespace
