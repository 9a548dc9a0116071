/*
 * Turns input events into compact JSON and back, with one table driving both directions. Writing
 * finds the row by kind and reading finds it by name; the row's flags then decide which fields are
 * written or demanded. A new kind needs its row here to survive the round trip.
 */
#include "app/InputEvent.h"

#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace app {

namespace {

using Kind = InputEvent::Kind;

// Which fields each kind carries.
struct KindInfo {
  Kind kind;
  std::string_view name;
  bool x, y;  // numbers
  bool n;     // a name
  bool d;     // down or up
};

// Names and kinds must each stay unique, since both lookups take the first match. Renaming one
// makes recordings with the old name unreadable.
constexpr std::array kKinds = {
    KindInfo{Kind::Press, "press", true, true, false, false},
    KindInfo{Kind::Release, "release", true, true, false, false},
    KindInfo{Kind::Move, "move", true, true, false, false},
    KindInfo{Kind::Back, "back", false, false, false, false},
    KindInfo{Kind::Tilt, "tilt", true, false, false, false},
    KindInfo{Kind::Background, "background", false, false, false, false},
    KindInfo{Kind::Foreground, "foreground", false, false, false, false},
    KindInfo{Kind::Key, "key", false, false, true, true},
    KindInfo{Kind::PadButton, "button", true, false, true, true},
    KindInfo{Kind::PadAxis, "axis", true, true, true, false},
    KindInfo{Kind::PadAttach, "attach", true, false, false, false},
    KindInfo{Kind::PadDetach, "detach", true, false, false, false},
};

const KindInfo* Find(Kind k) {
  for (const auto& i : kKinds)
    if (i.kind == k) return &i;
  return nullptr;
}

// Sets out only on success. Integers count as numbers, so 3 reads as 3.0f.
bool Number(const nlohmann::json& j, const char* key, float& out) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_number()) return false;
  double v = it->get<double>();
  if (!std::isfinite(v)) return false;
  out = static_cast<float>(v);
  return true;
}

}  // namespace

nlohmann::json ToJson(const InputEvent& e) {
  const KindInfo* info = Find(e.kind);
  // A kind without a row becomes "?", which the reader rejects because no row has that name.
  nlohmann::json j = {{"k", info ? std::string(info->name) : std::string("?")}};
  if (!info) return j;
  if (info->x) j["x"] = e.x;
  if (info->y) j["y"] = e.y;
  if (info->n) j["n"] = e.name;
  if (info->d) j["d"] = e.down;
  return j;
}

std::optional<InputEvent> InputEventFromJson(const nlohmann::json& j) {
  if (!j.is_object()) return std::nullopt;
  auto k = j.find("k");
  if (k == j.end() || !k->is_string()) return std::nullopt;
  for (const auto& info : kKinds) {
    if (k->get_ref<const std::string&>() != info.name) continue;
    InputEvent e;
    e.kind = info.kind;
    // Only flagged fields are looked at: a tilt with x 0.2 and y 5 reads with y left at 0, while a
    // press without y is refused.
    if (info.x && !Number(j, "x", e.x)) return std::nullopt;
    if (info.y && !Number(j, "y", e.y)) return std::nullopt;
    if (info.n) {
      auto n = j.find("n");
      if (n == j.end() || !n->is_string()) return std::nullopt;
      e.name = n->get<std::string>();
    }
    if (info.d) {
      auto d = j.find("d");
      if (d == j.end() || !d->is_boolean()) return std::nullopt;
      e.down = d->get<bool>();
    }
    return e;
  }
  return std::nullopt;
}

}  // namespace app
