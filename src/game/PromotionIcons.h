#pragma once
// What both scenes do with their row of promotion icons and their outside hooks; each scene's
// controller keeps its own icon objects and calls these.
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/Object.h"

namespace promotion {

// Shows each icon whose picture has arrived, and the row when any did; the row hides while
// promotion is off. Every refresh makes new sprites from the current pictures.
void RefreshIcons(const engine::Ref& group, const engine::Ref (&buttons)[3], const engine::Ref (&pictures)[3]);

// Opens the store page of promoted app 1, 2 or 3; nothing when the document names no package.
void OpenIcon(int index);

// A server response as a JSON tree, logged; none for empty or unreadable text.
std::optional<nlohmann::json> ProcessDataFromServer(const std::optional<std::string>& data);

}  // namespace promotion
