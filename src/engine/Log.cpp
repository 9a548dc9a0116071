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

std::string ValidUtf8(std::string_view text) {
  static constexpr char kReplacement[] = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  const size_t n = text.size();
  auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  while (i < n) {
    unsigned char b = at(i);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // The length of the sequence and the range its second byte must fall in, which rules out
    // overlong forms, surrogates and code points above U+10FFFF.
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    size_t good = len ? 1 : 0;  // bytes of the sequence that are well formed so far
    while (good > 0 && good < len && i + good < n) {
      unsigned char c = at(i + good);
      bool ok = good == 1 ? c >= lo && c <= hi : c >= 0x80 && c <= 0xBF;
      if (!ok) break;
      ++good;
    }
    if (len && good == len) {
      out.append(text.substr(i, len));
      i += len;
    } else {
      // One replacement for the longest start of a sequence, or for a byte that starts nothing.
      out += kReplacement;
      i += good ? good : 1;
    }
  }
  return out;
}

std::string Printable(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string valid = ValidUtf8(text);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size(); ++i) {
    const auto b = static_cast<unsigned char>(valid[i]);
    if ((b < 0x20 && b != '\t') || b == 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    } else if (b == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F) {
      // Valid UTF-8 here, so a C2 lead is followed by a continuation byte: U+0080..U+009F.
      const auto c = static_cast<unsigned char>(valid[++i]);
      out += "\\u{00";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      out += '}';
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

namespace Log {

void Write(LogLevel level, std::string_view text) {
  std::string line = Printable(text);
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
