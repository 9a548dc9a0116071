#pragma once
// The game's own program started as a process of its own, for what only a whole start shows
// (what it does to its folders before the first frame, a run that would hang).
#include <string>
#include <vector>

namespace testing_support {

struct ProcessRun {
  int exitCode = -1;  // -1: killed by a signal, or by the watchdog
  bool hung = false;  // still running after the watchdog's time, and killed
  std::string err;    // what it wrote on stderr
};

// Runs LB_GAME_BINARY with WithOwnFolders(args) and waits for it; one that has not ended after `watchdog`
// seconds is killed, so a regression that hangs fails its test instead of the suite.
ProcessRun RunGameBinary(const std::vector<std::string>& args, double watchdog = 120);

// The same, started through `launcher` (a program found on PATH and its arguments, such as
// xvfb-run), with `env` ("NAME=value") over the test's environment.
ProcessRun RunGameBinaryThrough(const std::vector<std::string>& launcher, const std::vector<std::string>& env,
                                const std::vector<std::string>& args, double watchdog = 120);

}  // namespace testing_support
