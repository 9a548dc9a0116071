/*
 * Passes every emitted event to one replaceable listener; with none set, the event is dropped.
 */
#include "engine/Events.h"

namespace engine {
namespace Events {
namespace {
std::function<void(const nlohmann::json&)> listener;
}
void Emit(nlohmann::json event) {
  if (listener) listener(event);
}
void SetListener(std::function<void(const nlohmann::json&)> fn) { listener = std::move(fn); }
}  // namespace Events
}  // namespace engine
