#pragma once
#include <filesystem>
#include <string>

namespace engine {
namespace Assets {
// The folder that holds art/; found next to the program, or set by the app.
void SetRoot(const std::filesystem::path& root);
const std::filesystem::path& Root();
std::filesystem::path Art(const std::string& name);  // assets/art/<name>.svg
// assets/raster: the art rasterised when the game was built, for its default screen, as entries
// of the raster cache. A package ships them; a source tree or a browser has none.
std::filesystem::path Rasters();
// A system font file for the style, or empty when none is installed.
std::string FontFile(int style);
}  // namespace Assets
}  // namespace engine
