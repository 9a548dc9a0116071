#pragma once
#include <functional>
#include <string>
#include <vector>

#include "app/Options.h"

namespace app {

// Runs the game as the options say; returns the process exit code. A fresh run starts from a
// fresh process's state, so tests can run several in one process.
int RunGame(const Options& options);
// Parses the command line and runs; errors print one line and give exit code 2.
int Main(const std::vector<std::string>& args);

}  // namespace app
