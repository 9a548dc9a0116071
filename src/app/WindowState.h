#pragma once
// The desktop window's size and full-screen state between games, in <data folder>/window.json:
// {"width": W, "height": H, "fullscreen": B}. Not among the saved settings: it belongs to this
// machine's desktop, not to the player's progress.
#include <filesystem>
#include <optional>

namespace app {

struct WindowState {
  // Below this the labels' text (0.19 units, 24 px at 720x1280) falls under 9 px and cannot be read.
  static constexpr int kMinWidth = 270;
  static constexpr int kMinHeight = 480;

  int width = 0;   // the windowed size, also while full screen: what leaving full screen gives back
  int height = 0;
  bool fullscreen = false;

  // What dir/window.json holds; none for a missing, damaged or foreign file (said in one line).
  static std::optional<WindowState> Load(const std::filesystem::path& dir);
  // Written whole: a temp file of its own, fsync, rename over the old one, fsync the folder.
  // False, with a warning, when it cannot be; the old file is then intact.
  bool Save(const std::filesystem::path& dir) const;
  // Removes the temp files of saves that a game killed mid-save left in dir (by the settings'
  // rule: only those whose writer is gone).
  static void RemoveLeftovers(const std::filesystem::path& dir);
  // Whether this size can open on a desktop with that much room, and is no smaller than legible.
  bool Fits(int roomWidth, int roomHeight) const;

  bool operator==(const WindowState&) const = default;
};

}  // namespace app
