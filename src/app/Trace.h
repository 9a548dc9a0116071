#pragma once
#include <nlohmann/json.hpp>

namespace app {
// One row of the trace: the clock, the game's state and every active object.
nlohmann::json TraceRow(nlohmann::json events);
}  // namespace app
