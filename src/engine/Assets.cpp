/*
 * Builds asset paths under one root shared by the whole process, and picks a system font. Art and
 * Rasters only join names without looking at the disk, while FontFile probes it on each call.
 */
#include "engine/Assets.h"

#include <array>

namespace engine {
namespace Assets {

namespace {
std::filesystem::path root = "assets";
}

void SetRoot(const std::filesystem::path& r) { root = r; }
// Refers to the shared root itself, so a reference kept by a caller shows the next SetRoot's
// folder.
const std::filesystem::path& Root() { return root; }
std::filesystem::path Art(const std::string& name) { return root / "art" / (name + ".svg"); }
std::filesystem::path Rasters() { return root / "raster"; }

std::string FontFile(int style) {
  // DejaVu comes with Debian's fonts-dejavu-core; Android has Roboto and Droid.
  static const std::array<std::array<const char*, 4>, 3> candidates{{
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", "/system/fonts/Roboto-Bold.ttf",
       "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf", "/system/fonts/DroidSans-Bold.ttf"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/system/fonts/Roboto-Regular.ttf",
       "/usr/share/fonts/dejavu/DejaVuSans.ttf", "/system/fonts/DroidSans.ttf"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf", "/system/fonts/DroidSansMono.ttf",
       "/usr/share/fonts/dejavu/DejaVuSansMono-Bold.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"},
  }};
  // An unknown style takes row 0, which also keeps the index in range.
  if (style < 0 || style > 2) style = 0;
  std::error_code ec;
  // The first existing file wins; with ec, a failed check counts as absent instead of throwing.
  for (const char* f : candidates[static_cast<size_t>(style)])
    if (std::filesystem::exists(f, ec)) return f;
  return {};
}

}  // namespace Assets
}  // namespace engine
