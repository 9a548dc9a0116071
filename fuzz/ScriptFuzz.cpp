// Any text as an input script: it parses or fails with a one-line error, never crashes.
#include <cstdint>
#include <string>

#include "app/Script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    auto events = app::ParseScript(std::string(reinterpret_cast<const char*>(data), size));
    (void)events;
  } catch (const app::ScriptError&) {
  }
  return 0;
}
