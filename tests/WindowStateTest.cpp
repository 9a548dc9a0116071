// window.json: what a game leaves for the next one's window, and what it makes of a file that is
// not what it wrote.
#include "app/WindowState.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Headless.h"

namespace {

namespace fs = std::filesystem;
using app::WindowState;

// Sorted, because directory_iterator gives entries in no set order and the callers compare the
// whole list with a literal one.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(WindowState, SavedWholeAndReadBack) {
  // The folder does not exist at the first Save, so Save has to make it.
  const fs::path dir = fs::path(testing_support::TempDir("window-state")) / "not yet made";
  // Both saves go to the same folder, so the second must replace the first file; the check after
  // the loop expects 720x1280 full screen, the last one written.
  for (const WindowState& s : {WindowState{450, 800, false}, WindowState{720, 1280, true}}) {
    ASSERT_TRUE(s.Save(dir));
    EXPECT_EQ(WindowState::Load(dir), s);
    EXPECT_EQ(Names(dir), std::vector<std::string>{"window.json"}) << "no temp file left behind";
  }
  // Parsed here without Load, which pins the names and types on disk: a key renamed in both Save
  // and Load would still pass the round trip above.
  std::ifstream in(dir / "window.json");
  EXPECT_EQ(nlohmann::json::parse(in), (nlohmann::json{{"width", 720}, {"height", 1280}, {"fullscreen", true}}));
}

TEST(WindowState, ADamagedOrForeignFileIsIgnored) {
  // Several rows hold values that a loose conversion would let through: 450.5 cut to 450, true
  // read as 1, and 4294967297, which is 2^32 + 1 and wraps to a height of 1 in 32 bits.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty", ""},
      {"not JSON", "width=450"},
      {"cut short", R"({"width": 450, "height": 8)"},
      {"an array", "[450, 800, false]"},
      {"the settings file", R"({"adjflakjdfadfjs.coin": 40, "adjflakjdfadfjs.best": 1200})"},
      {"no fullscreen", R"({"width": 450, "height": 800})"},
      {"width as text", R"({"width": "450", "height": 800, "fullscreen": false})"},
      {"width not whole", R"({"width": 450.5, "height": 800, "fullscreen": false})"},
      {"width as true", R"({"width": true, "height": 800, "fullscreen": false})"},
      {"height zero", R"({"width": 450, "height": 0, "fullscreen": false})"},
      {"height negative", R"({"width": 450, "height": -800, "fullscreen": false})"},
      {"height past 32 bits", R"({"width": 450, "height": 4294967297, "fullscreen": false})"},
      {"fullscreen as 1", R"({"width": 450, "height": 800, "fullscreen": 1})"},
      {"invalid UTF-8", "{\"width\": 450, \"height\": 800, \"fullscreen\": false, \"x\": \"\xff\"}"},
      {"too long", R"({"width": 450, "height": 800, "fullscreen": false, "pad": ")" + std::string(5000, ' ') + "\"}"},
      {"nested deep", std::string(3000, '[') + std::string(3000, ']')},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const fs::path dir = testing_support::TempDir("window-state");
    // The unnamed stream closes at the end of this statement, so the text is on disk before Load
    // opens the file.
    std::ofstream(dir / "window.json", std::ios::binary) << text;
    EXPECT_FALSE(WindowState::Load(dir).has_value());
  }
  // Not a file at all.
  const fs::path folder = testing_support::TempDir("window-state");
  fs::create_directory(folder / "window.json");
  EXPECT_FALSE(WindowState::Load(folder).has_value());
  const fs::path fifo = testing_support::TempDir("window-state");
  // Opening a FIFO for reading normally blocks until a writer comes, and none does here.
  ASSERT_EQ(::mkfifo((fifo / "window.json").c_str(), 0600), 0);
  EXPECT_FALSE(WindowState::Load(fifo).has_value()) << "and it did not hang";
}

TEST(WindowState, ASaveThatCannotBeWrittenFailsAndLeavesNoTempFile) {
  const fs::path dir = testing_support::TempDir("window-state");
  // A regular file cannot be a parent folder, so making the path fails even for root, which a
  // permission bit would not ensure.
  std::ofstream(dir / "blocker") << "a file where the folder should be";
  EXPECT_FALSE((WindowState{450, 800, false}.Save(dir / "blocker" / "data")));
  // A folder under the file's name: the rename fails, the temp file goes.
  fs::create_directories(dir / "taken" / "window.json" / "inside");
  EXPECT_FALSE((WindowState{450, 800, false}.Save(dir / "taken")));
  // Names lists the top level only, so a leftover temp file would show up beside the folder.
  EXPECT_EQ(Names(dir / "taken"), std::vector<std::string>{"window.json"});
}

TEST(WindowState, FitsADesktopWithRoomAndNoSmallerThanLegible) {
  // Both limits are inclusive: 1280x1024 fits a room of that size and 1281 wide does not; 270x480
  // passes and one pixel less either way fails. Full screen does not waive the check, as the
  // 450x1025 row shows.
  struct Case {
    WindowState s;
    int roomW, roomH;
    bool fits;
  } cases[] = {
      {{450, 800, false}, 1280, 1024, true},
      {{1280, 1024, false}, 1280, 1024, true},
      {{1281, 1024, false}, 1280, 1024, false},
      {{450, 1025, true}, 1280, 1024, false},
      {{270, 480, false}, 1280, 1024, true},
      {{269, 480, false}, 1280, 1024, false},
      {{270, 479, false}, 1280, 1024, false},
      {{450, 800, false}, 0, 0, false},  // no desktop known
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.s.Fits(c.roomW, c.roomH), c.fits) << c.s.width << "x" << c.s.height << " in " << c.roomW << "x" << c.roomH;
}

}  // namespace
