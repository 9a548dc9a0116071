#pragma once
// What happened in a frame, for the trace: game handlers and services report here.
#include <functional>

#include <nlohmann/json.hpp>

namespace engine {
namespace Events {
void Emit(nlohmann::json event);
void SetListener(std::function<void(const nlohmann::json&)> fn);
}  // namespace Events
}  // namespace engine
