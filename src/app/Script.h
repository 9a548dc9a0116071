#pragma once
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

// Parses an input script. `tap` and `hold` turn into a press and a release. Throws ScriptError
// naming the line.
std::vector<ScriptEvent> ParseScript(const std::string& text);
std::vector<ScriptEvent> LoadScript(const std::string& path);

}  // namespace app
