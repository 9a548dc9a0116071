#pragma once
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace app {
// One row of the trace: the clock, whether the frame drew its picture (false when it was
// unchanged or not drawn at all), the game's state, the button the focus ring is on (null while
// it is hidden) and every active object.
nlohmann::json TraceRow(nlohmann::json events, bool drawn = false, const std::optional<std::string>& focus = std::nullopt);
}  // namespace app
