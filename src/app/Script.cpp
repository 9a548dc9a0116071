/*
 * Turns script text into a list of ScriptEvents ordered by time. LoadScript reads the file under a
 * size cap and hands it to ParseScript, which splits each line into words and offers it to the
 * pointer parser, then to the device parser. A parser that knows the verb checks the word count
 * before it reads any argument, then appends one or two events. The first bad line throws, so no
 * partial list is returned.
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

// stod stops at the first character it cannot use, so the whole word must have been consumed:
// "1.5x" uses 3 of 4 characters and is refused. A throw from stod leaves used at 0, which fails
// the same test since words are never empty. The isfinite check is needed because stod accepts
// "nan" and "inf".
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

constexpr std::string_view kButtons[] = {"a", "b", "x", "y", "back", "start", "dpup", "dpdown", "dpleft", "dpright"};
constexpr std::string_view kKeys[] = {"left", "right", "up", "down", "return", "space", "escape", "p"};

template <size_t N>
bool OneOf(const std::string& word, const std::string_view (&list)[N]) {
  return std::find(std::begin(list), std::end(list), word) != std::end(list);
}

}  // namespace

namespace {

// One line's words, and how a bad one is reported.
struct Line {
  std::vector<std::string> w;
  int number = 0;

  [[noreturn]] void Fail(const std::string& why) const {
    throw ScriptError{"script line " + std::to_string(number) + ": " + why};
  }
  // n counts the time and the verb too, hence the subtraction: Want(4) for a tap reports 2 values.
  // It reads w[1], so the line must already have two words.
  void Want(size_t n) const {
    if (w.size() != n) Fail("'" + w[1] + "' takes " + std::to_string(n - 2) + " value(s)");
  }
  double Number(size_t i, const char* what) const { return ParseNumber(w[i], number, what); }
  // Reads w[3], so Want(4) has to come first.
  void UpOrDown(ScriptEvent& e) const {
    if (w[3] != "down" && w[3] != "up") Fail("expected 'down' or 'up', not '" + w[3] + "'");
    e.down = w[3] == "down";
  }
};

// Pointer and app lines; false for a verb of another kind.
bool ParsePointerLine(const Line& l, ScriptEvent e, std::vector<ScriptEvent>& out) {
  const std::string& verb = l.w[1];
  auto point = [&] {
    e.x = static_cast<float>(l.Number(2, "x"));
    e.y = static_cast<float>(l.Number(3, "y"));
  };
  if (verb == "press" || verb == "release" || verb == "tap") {
    l.Want(4);
    point();
    e.kind = verb == "release" ? ScriptEvent::Kind::Release : ScriptEvent::Kind::Press;
    out.push_back(e);
    if (verb == "tap") {
      e.kind = ScriptEvent::Kind::Release;
      out.push_back(e);  // the one-change-per-frame rule moves it to the next frame
    }
  } else if (verb == "hold") {
    l.Want(5);
    point();
    double d = l.Number(4, "duration");
    // A negative duration would sort the release ahead of its own press.
    if (d < 0) l.Fail("duration must not be negative");
    e.kind = ScriptEvent::Kind::Press;
    out.push_back(e);
    e.kind = ScriptEvent::Kind::Release;
    // "2 hold 100 200 0.5" presses at 2 and releases at 2.5. The sort in ParseScript later moves
    // the release behind events of other lines that fall in between.
    e.time += d;
    out.push_back(e);
  } else if (verb == "tapobj") {
    l.Want(3);
    e.kind = ScriptEvent::Kind::TapObj;
    e.name = l.w[2];
    out.push_back(e);
  } else if (verb == "back") {
    l.Want(2);
    e.kind = ScriptEvent::Kind::Back;
    out.push_back(e);
  } else if (verb == "tilt") {
    l.Want(3);
    e.kind = ScriptEvent::Kind::Tilt;
    e.x = static_cast<float>(l.Number(2, "acceleration"));
    out.push_back(e);
  } else if (verb == "background" || verb == "foreground") {
    l.Want(2);
    e.kind = verb == "background" ? ScriptEvent::Kind::Background : ScriptEvent::Kind::Foreground;
    out.push_back(e);
  } else {
    return false;
  }
  return true;
}

// Controller and key lines; false for a verb of another kind.
bool ParseDeviceLine(const Line& l, ScriptEvent e, std::vector<ScriptEvent>& out) {
  const std::string& verb = l.w[1];
  const std::vector<std::string>& w = l.w;
  if (verb == "pad") {
    // Attach and detach are the three-word forms; anything else must be a button with its state,
    // four words.
    if (w.size() == 3 && (w[2] == "attach" || w[2] == "detach")) {
      e.name = w[2];
    } else {
      l.Want(4);
      if (!OneOf(w[2], kButtons)) l.Fail("unknown button '" + w[2] + "'");
      l.UpOrDown(e);
      e.name = w[2];
    }
    e.kind = ScriptEvent::Kind::Pad;
  } else if (verb == "axis") {
    l.Want(4);
    if (w[2] != "leftx" && w[2] != "lefty") l.Fail("unknown axis '" + w[2] + "'");
    double v = l.Number(3, "axis value");
    if (v < -1 || v > 1) l.Fail("axis value must be in -1..1");
    e.kind = ScriptEvent::Kind::Axis;
    e.name = w[2];
    e.x = static_cast<float>(v);
  } else if (verb == "key") {
    l.Want(4);
    if (!OneOf(w[2], kKeys)) l.Fail("unknown key '" + w[2] + "'");
    l.UpOrDown(e);
    e.kind = ScriptEvent::Kind::Key;
    e.name = w[2];
  } else {
    return false;
  }
  out.push_back(e);
  return true;
}

}  // namespace

std::vector<ScriptEvent> ParseScript(const std::string& text) {
  std::vector<ScriptEvent> out;
  // Editors on some desktops start a UTF-8 file with a byte-order mark.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  std::istringstream in(text.compare(0, kBom.size(), kBom) == 0 ? text.substr(kBom.size()) : text);
  std::string raw;
  Line l;
  while (std::getline(in, raw)) {
    // Counted before blank and comment lines are skipped, so messages give the line as an editor
    // shows it.
    ++l.number;
    auto hash = raw.find('#');
    if (hash != std::string::npos) raw.resize(hash);
    std::istringstream words(raw);
    l.w.clear();
    // Splitting on whitespace also drops the carriage return of files with CRLF line ends.
    for (std::string s; words >> s;) l.w.push_back(s);
    if (l.w.empty()) continue;
    if (l.w.size() < 2) l.Fail("expected 'TIME EVENT ...'");
    ScriptEvent e;
    e.line = l.number;
    e.time = l.Number(0, "time");
    if (e.time < 0) l.Fail("time must not be negative");
    // A parser that returns false has appended nothing, so the second one starts from the same
    // state.
    if (!ParsePointerLine(l, e, out) && !ParseDeviceLine(l, e, out)) l.Fail("unknown event '" + l.w[1] + "'");
  }
  // Stability matters for equal times: a tap's press and release share one time and must stay in
  // that order, and lines with the same time keep their order in the file.
  std::stable_sort(out.begin(), out.end(), [](const ScriptEvent& a, const ScriptEvent& b) { return a.time < b.time; });
  return out;
}

std::vector<ScriptEvent> LoadScript(const std::string& path) {
  std::error_code ec;
  // On some systems a folder opens like a file and fails only when read, so it is caught here by
  // name.
  if (std::filesystem::is_directory(path, ec)) throw ScriptError{"script '" + path + "' is a folder"};
  std::ifstream f(path, std::ios::binary);
  if (!f) throw ScriptError{"cannot read script '" + path + "'"};
  // Read one byte past the cap, so that a longer file (or an endless one) is caught without
  // holding more than the cap.
  std::string text(kMaxScriptBytes + 1, '\0');
  f.read(text.data(), static_cast<std::streamsize>(text.size()));
  // A file shorter than the buffer sets eofbit and failbit, which is the normal case; only badbit
  // means a read error.
  if (f.bad()) throw ScriptError{"cannot read script '" + path + "'"};
  // Cut to the bytes read. A file of exactly kMaxScriptBytes passes the next check, while one byte
  // more fails it.
  text.resize(static_cast<size_t>(f.gcount()));
  if (text.size() > kMaxScriptBytes) throw ScriptError{"script '" + path + "' is over 4 MiB"};
  return ParseScript(text);
}

}  // namespace app
