#pragma once
// All the app calls of the ad SDK while it runs: a frame tick, a hook for the work the SDK hands
// to the main thread and the close button of the ad that covers the game. A port to a phone's
// own SDK offers these same calls, so it replaces src/ads and nothing above it.
#include <functional>
#include <memory>

#include "engine/Object.h"

namespace ads {

class HouseAds;

// The SDK's part of one run: made before any ad can show, gone before the engine.
class Host {
 public:
  Host();
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Once a frame, after the engine's frame: the SDK's timers and callbacks, which go on while an
  // ad freezes the game, then the ad on screen, so a tap or back key that closes it never
  // reaches the game.
  void Frame();

  // Where work the SDK hands to the main thread goes instead of the engine's next frame; called
  // on the thread that posts. Null: the engine's next frame again.
  static void SetPostHook(std::function<void(std::function<void()>)> hook);

  // While a full-screen ad covers the game, its close button is all there is to press (null
  // while it has none).
  static bool Covering();
  static engine::GameObject* CloseButton();

 private:
  std::unique_ptr<HouseAds> house_;
};

}  // namespace ads
