#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "app/UsageError.h"

namespace app {

struct ScriptEvent {
  // Pad: a controller's button (name, down), or its attach (name "attach") and detach
  // ("detach"); Axis: a stick's axis (name, x the value); Key: a key (name, down).
  enum class Kind { Press, Release, TapObj, Back, Tilt, Background, Foreground, Pad, Axis, Key };
  double time = 0;
  Kind kind = Kind::Back;
  float x = 0, y = 0;  // screen pixels; tilt: x is the acceleration in g
  std::string name;    // tapobj's object; a button, axis or key
  bool down = false;
  int line = 0;
  // Lines that go through SDL's controller and keyboard events.
  bool Device() const { return kind == Kind::Pad || kind == Kind::Axis || kind == Kind::Key; }
};

using ScriptError = UsageError;

constexpr size_t kMaxScriptBytes = 4 * 1024 * 1024;

// Parses an input script; a leading UTF-8 byte-order mark is skipped. `tap` and `hold` turn into a press and a release. Throws ScriptError
// naming the line.
std::vector<ScriptEvent> ParseScript(const std::string& text);
// Reads at most kMaxScriptBytes; a longer file, a folder or a read error is a ScriptError.
std::vector<ScriptEvent> LoadScript(const std::string& path);

}  // namespace app
