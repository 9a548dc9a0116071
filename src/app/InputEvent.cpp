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
  bool point;  // x and y
  bool value;  // x alone
  bool named;  // name and down
};

constexpr std::array kKinds = {
    KindInfo{Kind::Press, "press", true, false, false},
    KindInfo{Kind::Release, "release", true, false, false},
    KindInfo{Kind::Move, "move", true, false, false},
    KindInfo{Kind::Back, "back", false, false, false},
    KindInfo{Kind::Tilt, "tilt", false, true, false},
    KindInfo{Kind::Background, "background", false, false, false},
    KindInfo{Kind::Foreground, "foreground", false, false, false},
};

const KindInfo* Find(Kind k) {
  for (const auto& i : kKinds)
    if (i.kind == k) return &i;
  return nullptr;
}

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
  nlohmann::json j = {{"k", info ? std::string(info->name) : std::string("?")}};
  if (!info) return j;
  if (info->point || info->value) j["x"] = e.x;
  if (info->point) j["y"] = e.y;
  if (info->named) {
    j["n"] = e.name;
    j["d"] = e.down;
  }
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
    if ((info.point || info.value) && !Number(j, "x", e.x)) return std::nullopt;
    if (info.point && !Number(j, "y", e.y)) return std::nullopt;
    if (info.named) {
      auto n = j.find("n");
      auto d = j.find("d");
      if (n == j.end() || !n->is_string() || d == j.end() || !d->is_boolean()) return std::nullopt;
      e.name = n->get<std::string>();
      e.down = d->get<bool>();
    }
    return e;
  }
  return std::nullopt;
}

}  // namespace app
