/*
 * Turns the `--ads` text into Settings in one pass, driven by a table. ParseSettings splits the
 * text at commas, looks each name up in kKeys and writes the value through the member pointer of
 * the matching row. The first bad item ends the parse with an error and no settings, so a
 * half-applied set never reaches the caller.
 */
#include "ads/Settings.h"

#include <cmath>
#include <set>

#include "engine/Numbers.h"

namespace ads {

namespace {

enum class Kind { Seconds, Share, Flag, Amount };

// The kind decides which pointer is used: `flag` for Kind::Flag, `number` for the rest. The other
// one is null, so a new row must fill the right one.
struct Key {
  const char* name;
  Kind kind;
  double Settings::*number;
  bool Settings::*flag;
};

// Each key once: its name, what it takes and where it goes.
constexpr Key kKeys[] = {
    {"init", Kind::Seconds, &Settings::init, nullptr},
    {"latency", Kind::Seconds, &Settings::latency, nullptr},
    {"fill", Kind::Share, &Settings::fill, nullptr},
    {"length", Kind::Seconds, &Settings::length, nullptr},
    {"autoclose", Kind::Flag, nullptr, &Settings::autoclose},
    {"reward", Kind::Amount, &Settings::reward, nullptr},
    {"openfail", Kind::Flag, nullptr, &Settings::openfail},
};

const char* Expected(Kind k) {
  switch (k) {
    case Kind::Seconds: return "seconds, 0 or more";
    case Kind::Share: return "a number from 0 to 1";
    case Kind::Flag: return "0 or 1";
    case Kind::Amount: return "a number, 0 or more";
  }
  return "";
}

// Command-line text in a message: kept short and on one line.
std::string Quoted(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size() && i < 60; ++i) {
    // Unsigned, because where char is signed a UTF-8 byte would be negative and count as a control
    // character.
    unsigned char c = static_cast<unsigned char>(s[i]);
    out += (c < 0x20 || c == 0x7f) ? '?' : static_cast<char>(c);
  }
  if (s.size() > 60) out += "...";
  return out + "\"";
}

std::optional<double> Number(std::string_view v) {
  std::optional<double> d = engine::ParseDouble(v);
  // Infinity would pass the "0 or more" test in ParseSettings, so it is turned away here.
  if (d && !std::isfinite(*d)) return std::nullopt;
  return d;
}

}  // namespace

ParsedSettings ParseSettings(std::string_view text) {
  Settings s;
  std::set<std::string_view> seen;
  auto fail = [](std::string msg) { return ParsedSettings{std::nullopt, "--ads: " + std::move(msg)}; };
  // Without this, the loop would see one empty item and refuse it.
  if (text.empty()) return {s, ""};
  size_t start = 0;
  for (;;) {
    size_t comma = text.find(',', start);
    std::string_view item = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    size_t eq = item.find('=');
    if (eq == std::string_view::npos || eq == 0) return fail(Quoted(item) + " is not KEY=VALUE");
    std::string_view name = item.substr(0, eq), value = item.substr(eq + 1);
    const Key* key = nullptr;
    for (const Key& k : kKeys)
      if (name == k.name) key = &k;
    if (!key)
      return fail("unknown key " + Quoted(name) + " (keys: init, latency, fill, length, autoclose, reward, openfail)");
    if (!seen.insert(name).second) return fail(std::string(key->name) + " is given twice");
    bool ok = false;
    if (key->kind == Kind::Flag) {
      ok = value == "0" || value == "1";
      if (ok) s.*key->flag = value == "1";
    } else if (auto d = Number(value)) {
      ok = *d >= 0 && (key->kind != Kind::Share || *d <= 1);
      if (ok) s.*key->number = *d;
    }
    if (!ok) return fail(std::string(key->name) + "=" + Quoted(value) + ": expected " + Expected(key->kind));
    // A trailing comma is an error: "init=1," goes round again with an empty item, which has no
    // '='.
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return {s, ""};
}

}  // namespace ads
