#pragma once
#include <string>

namespace app {

// A run that cannot go as asked: the line that says why and the process exit code (2 for a
// bad argument, 1 when the machine cannot do it). Setting up throws it; one place prints it.
struct UsageError {
  std::string message;
  int exitCode = 2;
};

// One line on stderr, "laneblaze: " and the text; quoted arguments and file names in it may
// hold control or invalid bytes, which must not break the line nor the terminal.
void PrintError(const std::string& text);

}  // namespace app
