#include "engine/Log.h"

#include <SDL.h>

#include <map>

namespace engine {

namespace {
std::map<int, Log::Listener>& Listeners() {
  static std::map<int, Log::Listener> listeners;
  return listeners;
}
int nextListenerId = 1;
bool quiet = false;
}  // namespace

const char* LogLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "info";
    case LogLevel::Warn: return "warn";
    case LogLevel::Error: return "error";
  }
  return "info";
}

namespace Log {

void Write(LogLevel level, std::string_view text) {
  std::string line(text);
  if (!quiet) {
    SDL_LogPriority prio = level == LogLevel::Info   ? SDL_LOG_PRIORITY_INFO
                           : level == LogLevel::Warn ? SDL_LOG_PRIORITY_WARN
                                                     : SDL_LOG_PRIORITY_ERROR;
    SDL_LogMessage(SDL_LOG_CATEGORY_APPLICATION, prio, "%s", line.c_str());
  }
  // Copy first: a listener may remove itself.
  auto listeners = Listeners();
  for (auto& [id, fn] : listeners) fn(level, line);
}

void Info(std::string_view text) { Write(LogLevel::Info, text); }
void Warn(std::string_view text) { Write(LogLevel::Warn, text); }
void Error(std::string_view text) { Write(LogLevel::Error, text); }

int AddListener(Listener listener) {
  int id = nextListenerId++;
  Listeners()[id] = std::move(listener);
  return id;
}

void RemoveListener(int id) { Listeners().erase(id); }
void SetQuiet(bool q) { quiet = q; }

}  // namespace Log
}  // namespace engine
