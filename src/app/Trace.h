#pragma once
#include <nlohmann/json.hpp>

namespace app {
// One row of the trace: the clock, whether the frame drew its picture (false when it was
// unchanged or not drawn at all), the game's state and every active object.
nlohmann::json TraceRow(nlohmann::json events, bool drawn = false);
}  // namespace app
