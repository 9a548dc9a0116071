#pragma once
// Where the game's art is. An installed game reads it from the share folder beside its bin
// folder, wherever the install went; the build tree is laid out the same way (build/bin and
// build/share/laneblaze, whose art/ links to the source's), so one rule serves both and a lookup that
// breaks shows at once instead of falling back on the source tree.
#include <filesystem>
#include <string>

namespace app {

struct AssetLookup {
  std::filesystem::path dir;  // holds art/; empty when the art was not found
  std::string error;          // one line saying where it looked, when not found
};

// `given` (from --assets) is used as it is and must hold art/; without it the folder is
// <base>/../share/laneblaze, base being the program's own folder (SDL_GetBasePath).
AssetLookup FindAssets(const std::filesystem::path& given, const std::filesystem::path& base);

}  // namespace app
