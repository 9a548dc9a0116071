// Where the game looks for its art: the folder given with --assets, else the install's share
// folder beside the program's bin folder, and nowhere else, so a broken install shows at once.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "Headless.h"
#include "app/AssetLookup.h"

namespace {

namespace fs = std::filesystem;

// A folder holding art/ with one picture in it.
void MakeArt(const fs::path& dir) {
  fs::create_directories(dir / "art");
  std::ofstream(dir / "art" / "player_car.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";
}

TEST(AssetLookup, FindsTheArtOnlyWhereAnInstallPutsIt) {
  struct Case {
    const char* what;
    std::vector<std::string> artIn;  // folders under the root that hold art/
    std::string given;               // --assets, under the root; empty: not given
    std::string found;               // under the root; empty: not found
  } cases[] = {
      {"an install", {"share/laneblaze"}, "", "share/laneblaze"},
      {"an install whose share folder has no art", {}, "", ""},
      {"the old places beside the program", {"bin/assets", "assets", "../assets"}, "", ""},
      {"another game's share folder", {"share/othergame"}, "", ""},
      {"a folder given", {"mine"}, "mine", "mine"},
      {"a folder given wins over the install", {"mine", "share/laneblaze"}, "mine", "mine"},
      {"a folder given without art, the install there", {"share/laneblaze"}, "mine", ""},
  };
  for (const auto& c : cases) {
    const fs::path root = fs::path(testing_support::TempDir("lookup")) / "p";
    fs::create_directories(root / "bin");
    fs::create_directories(root / "share" / "laneblaze");
    for (const auto& d : c.artIn) MakeArt(root / d);
    const fs::path given = c.given.empty() ? fs::path() : root / c.given;
    // SDL's base path ends with a separator.
    app::AssetLookup art = app::FindAssets(given, (root / "bin").string() + "/");
    if (c.found.empty()) {
      EXPECT_TRUE(art.dir.empty()) << c.what << ": " << art.dir;
      EXPECT_FALSE(art.error.empty()) << c.what;
      EXPECT_EQ(art.error.find('\n'), std::string::npos) << c.what;
    } else {
      EXPECT_EQ(art.dir, root / c.found) << c.what;  // no "bin/.." left in it
      EXPECT_TRUE(art.error.empty()) << c.what << ": " << art.error;
    }
  }
}

TEST(AssetLookup, TheErrorSaysWhereItLooked) {
  const fs::path root = fs::path(testing_support::TempDir("lookup-error")) / "p";
  fs::create_directories(root / "bin");
  app::AssetLookup installed = app::FindAssets({}, root / "bin");
  EXPECT_NE(installed.error.find((root / "share" / "laneblaze").string()), std::string::npos) << installed.error;
  EXPECT_NE(installed.error.find("--assets"), std::string::npos) << installed.error;

  app::AssetLookup given = app::FindAssets(root / "mine", root / "bin");
  EXPECT_NE(given.error.find((root / "mine").string()), std::string::npos) << given.error;

  app::AssetLookup nowhere = app::FindAssets({}, {});
  EXPECT_TRUE(nowhere.dir.empty());
  EXPECT_NE(nowhere.error.find("--assets"), std::string::npos) << nowhere.error;
}

TEST(AssetLookup, ArtThatIsAFileIsNoArt) {
  const fs::path root = fs::path(testing_support::TempDir("lookup-file")) / "p";
  fs::create_directories(root / "bin");
  fs::create_directories(root / "share" / "laneblaze");
  std::ofstream(root / "share" / "laneblaze" / "art") << "not a folder";
  EXPECT_TRUE(app::FindAssets({}, root / "bin").dir.empty());
}

}  // namespace
