#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace app {

struct ScriptEvent {
  enum class Kind { Press, Release, TapObj, Back, Tilt, Background, Foreground };
  double time = 0;
  Kind kind = Kind::Back;
  float x = 0, y = 0;  // screen pixels; tilt: x is the acceleration in g
  std::string name;    // tapobj
  int line = 0;
};

struct ScriptError {
  std::string message;
};

constexpr size_t kMaxScriptBytes = 4 * 1024 * 1024;

// Parses an input script; a leading UTF-8 byte-order mark is skipped. `tap` and `hold` turn into a press and a release. Throws ScriptError
// naming the line.
std::vector<ScriptEvent> ParseScript(const std::string& text);
// Reads at most kMaxScriptBytes; a longer file, a folder or a read error is a ScriptError.
std::vector<ScriptEvent> LoadScript(const std::string& path);

}  // namespace app
