/*
 * Finds the folder holding art/, from the path given or else from the program's own folder; a path
 * given but wrong is an error, with no second try at the default.
 */
#include "app/AssetLookup.h"

namespace app {

namespace fs = std::filesystem;

AssetLookup FindAssets(const fs::path& given, const fs::path& base) {
  std::error_code ec;
  auto hasArt = [&ec](const fs::path& dir) { return fs::is_directory(dir / "art", ec); };
  if (!given.empty()) {
    if (hasArt(given)) return {given, {}};
    return {{}, "no art/ folder in '" + given.string() + "' (--assets)"};
  }
  if (base.empty()) return {{}, "cannot tell where the program is, so not where its art is: use --assets DIR"};
  // From /opt/game/bin this gives /opt/game/share/laneblaze.
  fs::path dir = (base / ".." / "share" / "laneblaze").lexically_normal();
  if (hasArt(dir)) return {dir, {}};
  return {{}, "the game's art is missing: no art/ folder in '" + dir.string() + "' (or give --assets DIR)"};
}

}  // namespace app
