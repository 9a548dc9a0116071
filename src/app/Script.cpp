/*
 * Turns the text of an input script into a list of timed events in time order. LoadScript reads
 * the file under a size cap and hands the text to ParseScript, which goes line by line: it cuts
 * the comment, splits the words, checks the time, then one branch per verb fills a ScriptEvent.
 * The first bad line throws out of the whole parse, so a caller gets the full list or none.
 */
#include "app/Script.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace app {

namespace {

// stod stops quietly at the first character it cannot use, so the count it used is compared with
// the word's length: "1.5s" uses 3 of 4 characters and is refused. It also accepts "inf" and
// "nan", which the finite check keeps out.
double ParseNumber(const std::string& word, int line, const char* what) {
  size_t used = 0;
  double v = 0;
  try {
    v = std::stod(word, &used);
  } catch (...) {
    used = 0;
  }
  if (used != word.size() || !std::isfinite(v))
    throw ScriptError{"script line " + std::to_string(line) + ": bad " + what + " '" + word + "'"};
  return v;
}

// VirtualPad drops names it does not know without a word, so a misspelt button or key is refused
// during parsing, while its line is still known.
constexpr std::string_view kButtons[] = {"a", "b", "x", "y", "back", "start", "dpup", "dpdown", "dpleft", "dpright"};
constexpr std::string_view kKeys[] = {"left", "right", "up", "down", "return", "space", "escape", "p"};

template <size_t N>
bool OneOf(const std::string& word, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

}  // namespace

std::vector<ScriptEvent> ParseScript(const std::string& text) {
  std::vector<ScriptEvent> out;
  // Editors on some desktops start a UTF-8 file with a byte-order mark.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  // Left in, the mark would stick to the first word and make its time unreadable.
  std::istringstream in(text.compare(0, kBom.size(), kBom) == 0 ? text.substr(kBom.size()) : text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    auto hash = raw.find('#');
    if (hash != std::string::npos) raw.resize(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    // Always throws. The code after each check relies on that: w[1] is read right after the size
    // check.
    auto fail = [&](const std::string& why) {
      throw ScriptError{"script line " + std::to_string(line) + ": " + why};
    };
    if (w.size() < 2) fail("expected 'TIME EVENT ...'");
    ScriptEvent e;
    e.line = line;
    e.time = ParseNumber(w[0], line, "time");
    if (e.time < 0) fail("time must not be negative");
    const std::string& verb = w[1];
    // n counts the time and the verb too: tap wants 4 words and its error speaks of 2 values.
    auto want = [&](size_t n) {
      if (w.size() != n) fail("'" + verb + "' takes " + std::to_string(n - 2) + " value(s)");
    };
    auto point = [&] {
      e.x = static_cast<float>(ParseNumber(w[2], line, "x"));
      e.y = static_cast<float>(ParseNumber(w[3], line, "y"));
    };
    if (verb == "press" || verb == "release" || verb == "tap") {
      want(4);
      point();
      e.kind = verb == "release" ? ScriptEvent::Kind::Release : ScriptEvent::Kind::Press;
      out.push_back(e);
      if (verb == "tap") {
        e.kind = ScriptEvent::Kind::Release;
        out.push_back(e);  // the one-change-per-frame rule moves it to the next frame
      }
    } else if (verb == "hold") {
      want(5);
      point();
      double d = ParseNumber(w[4], line, "duration");
      if (d < 0) fail("duration must not be negative");
      e.kind = ScriptEvent::Kind::Press;
      out.push_back(e);
      e.kind = ScriptEvent::Kind::Release;
      // A hold of 0.5 at time 1 is released at 1.5, so an event at 1.2 from a later line lands
      // between the two once the list is sorted.
      e.time += d;
      out.push_back(e);
    } else if (verb == "tapobj") {
      want(3);
      e.kind = ScriptEvent::Kind::TapObj;
      e.name = w[2];
      out.push_back(e);
    } else if (verb == "back") {
      want(2);
      e.kind = ScriptEvent::Kind::Back;
      out.push_back(e);
    } else if (verb == "tilt") {
      want(3);
      e.kind = ScriptEvent::Kind::Tilt;
      e.x = static_cast<float>(ParseNumber(w[2], line, "acceleration"));
      out.push_back(e);
    } else if (verb == "background" || verb == "foreground") {
      want(2);
      e.kind = verb == "background" ? ScriptEvent::Kind::Background : ScriptEvent::Kind::Foreground;
      out.push_back(e);
    } else if (verb == "pad") {
      if (w.size() == 3 && (w[2] == "attach" || w[2] == "detach")) {
        e.name = w[2];
      } else {
        want(4);
        if (!OneOf(w[2], kButtons)) fail("unknown button '" + w[2] + "'");
        if (w[3] != "down" && w[3] != "up") fail("expected 'down' or 'up', not '" + w[3] + "'");
        e.name = w[2];
        e.down = w[3] == "down";
      }
      e.kind = ScriptEvent::Kind::Pad;
      out.push_back(e);
    } else if (verb == "axis") {
      want(4);
      if (w[2] != "leftx" && w[2] != "lefty") fail("unknown axis '" + w[2] + "'");
      double v = ParseNumber(w[3], line, "axis value");
      if (v < -1 || v > 1) fail("axis value must be in -1..1");
      e.kind = ScriptEvent::Kind::Axis;
      e.name = w[2];
      e.x = static_cast<float>(v);
      out.push_back(e);
    } else if (verb == "key") {
      want(4);
      if (!OneOf(w[2], kKeys)) fail("unknown key '" + w[2] + "'");
      if (w[3] != "down" && w[3] != "up") fail("expected 'down' or 'up', not '" + w[3] + "'");
      e.kind = ScriptEvent::Kind::Key;
      e.name = w[2];
      e.down = w[3] == "down";
      out.push_back(e);
    } else {
      fail("unknown event '" + verb + "'");
    }
  }
  // Stable, so a tap's press stays ahead of its release at the same time, and lines with equal
  // times keep the script's order.
  std::stable_sort(out.begin(), out.end(), [](const ScriptEvent& a, const ScriptEvent& b) { return a.time < b.time; });
  return out;
}

std::vector<ScriptEvent> LoadScript(const std::string& path) {
  std::error_code ec;
  // Some systems open a folder as if it were a file, so it is refused before the open.
  if (std::filesystem::is_directory(path, ec)) throw ScriptError{"script '" + path + "' is a folder"};
  std::ifstream f(path, std::ios::binary);
  if (!f) throw ScriptError{"cannot read script '" + path + "'"};
  // Read one byte past the cap, so that a longer file (or an endless one) is caught without
  // holding more than the cap.
  std::string text(kMaxScriptBytes + 1, '\0');
  // A file shorter than the buffer sets the end and fail flags, which is normal here. Only bad()
  // means a read error, and gcount() tells how much arrived.
  f.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (f.bad()) throw ScriptError{"cannot read script '" + path + "'"};
  text.resize(static_cast<size_t>(f.gcount()));
  if (text.size() > kMaxScriptBytes) throw ScriptError{"script '" + path + "' is over 4 MiB"};
  return ParseScript(text);
}

}  // namespace app
