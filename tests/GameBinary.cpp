/*
 * Starts the game's executable as a child process, waits for it under a time limit, and returns
 * its exit code and standard error. The plain form passes through the one that takes a launcher
 * command and environment overrides. The child's error output goes to a file that is read only
 * once the child has ended, so there is no pipe to fill up and block it.
 */
#include "GameBinary.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "Headless.h"

extern char** environ;

namespace testing_support {

namespace {

// A program named without a folder, looked up on PATH as a shell would (emscripten's libc, for
// the build under node, has posix_spawn but no posix_spawnp).
std::string OnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0) return dir + "/" + program;
  return program;
}

}  // namespace

ProcessRun RunGameBinary(const std::vector<std::string>& args, double watchdog) {
  return RunGameBinaryThrough({}, {}, args, watchdog);
}

ProcessRun RunGameBinaryThrough(const std::vector<std::string>& launcher, const std::vector<std::string>& env,
                                const std::vector<std::string>& args, double watchdog) {
  ProcessRun run;
  const std::string errFile = TempDir("binary") + "/stderr.txt";
  std::vector<std::string> all = WithOwnFolders(args);
  all.insert(all.begin(), LB_GAME_BINARY);
  // Inserted last so that it ends up first: a launcher of {"a", "-b"} gives a, -b, the game, then
  // its arguments.
  all.insert(all.begin(), launcher.begin(), launcher.end());
  std::vector<char*> argv;
  // These pointers reach into the strings of `all`, which must not change from here until the
  // spawn.
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  // "A=1" gives "A="; without a '=', npos + 1 wraps to 0 and the name is empty.
  auto name = [](const std::string& v) { return v.substr(0, v.find('=') + 1); };  // "NAME="
  std::vector<std::string> vars = env;
  // Inherited variables follow, except those the caller has set.
  for (char** e = environ; *e; ++e)
    if (std::none_of(env.begin(), env.end(), [&](const std::string& o) { return name(o) == name(*e); }))
      vars.emplace_back(*e);
  std::vector<char*> envp;
  for (auto& v : vars) envp.push_back(v.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const std::string program = OnPath(all.front());
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    run.err = "cannot start " + std::string(argv[0]);
    return run;
  }
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(watchdog);
  int status = 0;
  for (;;) {
    // WNOHANG returns 0 while the child still runs, which leads to the deadline check and a 10 ms
    // pause.
    pid_t got = waitpid(pid, &status, WNOHANG);
    if (got == pid) break;
    if (got < 0) return run;
    if (std::chrono::steady_clock::now() > giveUp) {
      run.hung = true;
      kill(pid, SIGKILL);
      // Reaps the killed child so that no zombie stays behind.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // After a kill or a death by signal, exitCode keeps its initial value.
  if (!run.hung && WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  std::ifstream in(errFile, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

}  // namespace testing_support
